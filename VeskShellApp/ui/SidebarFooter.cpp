/*
 * Shows the assistant's presence at the foot of the sidebar: a dot, an elided status line, and a
 * tooltip from the model. refresh picks the dot's colour, and marks the dot active only while
 * liveness is running. It also shows the full status label, which statusLine reads back. refresh
 * runs once at construction and again on every changed signal.
 */
#include "SidebarFooter.h"

#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/ShellElidedLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>

namespace vesk {

SidebarFooter::SidebarFooter(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_dot(new PresenceDot(8, ShellTheme::accent(), false, true)),
      m_status(new ShellElidedLabel(QString(), shellFont(12), ShellForeground::secondary))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(m_dot);
    row->addWidget(m_status, 1);
    connect(&m_model, &ShellViewModelInterface::changed, this, &SidebarFooter::refresh);
    refresh();
}

QString SidebarFooter::statusLine() const
{
    return m_status->fullText();
}

void SidebarFooter::refresh()
{
    // Work under way outranks a repair waiting for the user.
    QColor color = ShellTheme::warn();
    // Activity gives blue even when a recovery action is waiting. With no activity and no recovery
    // action the dot is accent. With no activity but a recovery action, it keeps warn.
    if (m_model.assistantActivity())
        color = ShellTheme::systemBlue();
    else if (!m_model.assistantRecoveryAction())
        color = ShellTheme::accent();
    m_dot->setColor(color);
    m_dot->setActive(m_model.assistantLiveness() == VeskAssistantLiveness::running);
    m_status->showFullText(m_model.assistantStatusLabel());
    setToolTip(m_model.assistantPresenceTooltip());
}

} // namespace vesk
