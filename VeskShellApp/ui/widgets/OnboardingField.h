#pragma once

#include <QWidget>

#include <optional>

namespace vesk {

class ShellLabel;

// A labelled form field: the label, the field, and a hint below it when there is one.
class OnboardingField : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `field`.
    OnboardingField(const QString& label, std::optional<QString> hint, QWidget* field, QWidget* parent = nullptr);

    // Gives keyboard focus to the field of the first form field that shows in `form`.
    static void focusFirstIn(const QWidget& form);

    QWidget* field() const { return m_field; }
    void setLabel(const QString& label);
    // Puts `field` where the current one is, in the Tab order too; the old field is hidden and
    // deleted later.
    void replaceField(QWidget* field);
    // A hint that is absent or empty shows no line.
    void setHint(const std::optional<QString>& hint);
    QString hintText() const;
    bool showsHint() const;

private:
    ShellLabel* m_label;
    QWidget* m_field;
    ShellLabel* m_hint;
};

} // namespace vesk
