#pragma once

#include "VeskShellApp/ui/SidebarColumn.h"

#include <QSplitter>

namespace vesk {

class ContentColumn;
class ShellCapabilityManaging;
class ShellViewModelInterface;

// The dashboard: the sidebar beside the detail column. The sidebar keeps between 200 and
// 240 wide, 200 at first, and cannot be collapsed; resizing the window widens the detail.
class MainShell : public QSplitter {
    Q_OBJECT

public:
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarMaximumWidth = 240;

    MainShell(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities, SidebarColumn::URLOpener openURL,
              QWidget* parent = nullptr);

    SidebarColumn* sidebar() const { return m_sidebar; }
    ContentColumn* detail() const { return m_detail; }

private:
    SidebarColumn* m_sidebar;
    ContentColumn* m_detail;
};

} // namespace vesk
