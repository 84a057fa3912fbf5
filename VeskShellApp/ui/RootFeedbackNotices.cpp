/*
 * Keeps two notices in step with the view model: a warning holding the last error and a ready
 * notice holding the model's notice. Both are rerun on each `changed` signal. The ready notice
 * shows only if the caller allowed it at construction.
 */
#include "RootFeedbackNotices.h"

#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QVBoxLayout>

namespace vesk {

RootFeedbackNotices::RootFeedbackNotices(ShellViewModelInterface& model, bool showNotice, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_showNotice(showNotice),
      m_error(new ShellNotice(ShellNoticeKind::warning, tr("Needs attention"), QString())),
      m_notice(new ShellNotice(ShellNoticeKind::ready, tr("Updated"), QString()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_error);
    column->addWidget(m_notice);
    connect(&m_model, &ShellViewModelInterface::changed, this, &RootFeedbackNotices::refresh);
    refresh();
}

QList<const ShellNotice*> RootFeedbackNotices::shownNotices() const
{
    QList<const ShellNotice*> shown;
    // Listed error first, then notice, the same order as in the layout.
    for (const ShellNotice* notice : {m_error, m_notice}) {
        if (!notice->isHidden())
            shown.append(notice);
    }
    return shown;
}

void RootFeedbackNotices::refresh()
{
    const std::optional<QString>& error = m_model.lastError();
    const std::optional<QString>& notice = m_model.notice();
    // With showNotice false and a model notice present, showsNotice is false. The notice's message
    // is then cleared and it stays hidden, while an error can still show.
    const bool showsNotice = m_showNotice && notice.has_value();
    m_error->setMessage(error.value_or(QString()));
    setShown(*m_error, error.has_value());
    m_notice->setMessage(showsNotice ? *notice : QString());
    setShown(*m_notice, showsNotice);
}

} // namespace vesk
