/*
 * Stacks a label, a field supplied by the caller and a hint in one margin-free column, and hides
 * the hint line whenever its text is empty. replaceField swaps the field in place and chains the
 * Tab order from the old field before hiding it.
 */
#include "OnboardingField.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"

#include <QVBoxLayout>

namespace vesk {

OnboardingField::OnboardingField(const QString& label, std::optional<QString> hint, QWidget* field, QWidget* parent)
    : QWidget(parent),
      m_label(new ShellLabel(label, shellFont(13, QFont::Medium), ShellForeground::primary)),
      m_field(field),
      m_hint(new ShellLabel(QString(), shellFont(11), ShellForeground::secondary))
{
    m_label->setWrapping(true);
    m_hint->setWrapping(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_label);
    column->addWidget(m_field);
    column->addWidget(m_hint);
    setHint(hint);
}

void OnboardingField::focusFirstIn(const QWidget& form)
{
    // The first form field visible within `form` gets focus; if none is visible, focus does not
    // change.
    for (OnboardingField* field : form.findChildren<OnboardingField*>()) {
        if (field->isVisibleTo(&form)) {
            field->m_field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void OnboardingField::setLabel(const QString& label)
{
    m_label->showText(label);
}

void OnboardingField::replaceField(QWidget* field)
{
    QWidget* old = m_field;
    m_field = field;
    // replaceWidget returns the old widget's layout item, which is deleted here; the old widget
    // itself is not.
    delete layout()->replaceWidget(old, field);
    // This puts the new field right after the old one in the Tab chain before the old field is
    // hidden.
    QWidget::setTabOrder(old, field);
    old->hide();
    old->deleteLater();
}

void OnboardingField::setHint(const std::optional<QString>& hint)
{
    const QString text = hint.value_or(QString());
    m_hint->showText(text);
    setShown(*m_hint, !text.isEmpty());
}

QString OnboardingField::hintText() const
{
    return m_hint->text();
}

bool OnboardingField::showsHint() const
{
    // Reflects only this label's own hidden flag, not whether its ancestors are showing.
    return !m_hint->isHidden();
}

} // namespace vesk
