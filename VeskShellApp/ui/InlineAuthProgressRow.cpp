/*
 * Keeps a spinner row in step with the view model's inline sign-in progress. Each `changed` signal
 * reruns refresh, which copies the progress title and detail into the two labels and hides the
 * whole row while the model has no progress.
 */
#include "InlineAuthProgressRow.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

InlineAuthProgressRow::InlineAuthProgressRow(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new ShellLabel(QString(), shellFont(12, QFont::Medium), ShellForeground::primary)),
      m_detail(new ShellLabel(QString(), shellFont(ShellTextStyle::callout), ShellForeground::secondary))
{
    m_detail->setWrapping(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The spinner is held by no member and is never switched on its own, so it shows and hides
    // only with the row.
    row->addWidget(new ShellSpinner, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    connect(&m_model, &ShellViewModelInterface::changed, this, &InlineAuthProgressRow::refresh);
    // Run once here so that a row made while progress is already under way shows it at once,
    // without waiting for the next change signal.
    refresh();
}

QString InlineAuthProgressRow::title() const
{
    return m_title->text();
}

QString InlineAuthProgressRow::detail() const
{
    return m_detail->text();
}

void InlineAuthProgressRow::refresh()
{
    const std::optional<AuthProgressState> progress = m_model.inlineAuthProgress();
    // The texts are cleared rather than kept when progress ends, so title() and detail() read
    // empty once the row is hidden.
    m_title->showText(progress ? progress->title : QString());
    m_detail->showText(progress ? progress->detail : QString());
    setShown(*this, progress.has_value());
}

} // namespace vesk
