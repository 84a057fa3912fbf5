#pragma once

#include <QLineEdit>

namespace vesk {

// A single-line entry at the large control size, bound two-way to a model value: the owner
// writes the model on textEdited (the user's typing only) and shows the model's value with
// showText, which leaves the field alone when it already holds that text, so the cursor
// and any selection survive the model's echo.
class ShellTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ShellTextField(const QString& placeholder, QWidget* parent = nullptr);

    void showText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
