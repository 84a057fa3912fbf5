#pragma once

#include <QWidget>

namespace vesk {

class ShellLabel;
class ShellViewModelInterface;

// The sign-in progress shown inside the sign-in pages: a spinner beside its title and
// detail, present only while the view model has an inline sign-in progress.
class InlineAuthProgressRow : public QWidget {
    Q_OBJECT

public:
    explicit InlineAuthProgressRow(ShellViewModelInterface& model, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;

private:
    void refresh();

    ShellViewModelInterface& m_model;
    ShellLabel* m_title;
    ShellLabel* m_detail;
};

} // namespace vesk
