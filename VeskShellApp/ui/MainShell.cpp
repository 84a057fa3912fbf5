/*
 * Lays out the dashboard as a horizontal splitter. The sidebar sits at index 0, held between its
 * minimum and maximum width, and the detail column sits at index 1, taking all the extra width
 * since only it has a stretch factor.
 */
#include "MainShell.h"

#include "VeskShellApp/ui/ContentColumn.h"

namespace vesk {

MainShell::MainShell(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities,
                     SidebarColumn::URLOpener openURL, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      m_sidebar(new SidebarColumn(model, std::move(openURL))),
      m_detail(new ContentColumn(model, capabilities))
{
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    addWidget(m_sidebar);
    addWidget(m_detail);
    setCollapsible(0, false);
    setCollapsible(1, false);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setChildrenCollapsible(false);
    setHandleWidth(1);
    // 1 << 20 is 1,048,576, far wider than any window. Nearly all the width therefore goes to the
    // detail column, and the sidebar starts at its minimum.
    setSizes({sidebarMinimumWidth, 1 << 20});
}

} // namespace vesk
