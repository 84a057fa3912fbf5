#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

#include <QList>
#include <QString>

class QWidget;

namespace vesk {

class ShellCapabilityManaging;
class ShellViewModelInterface;

// The dashboard's sections as the shell shows them: the sidebar's rows, each section's
// symbol and the view built for it.
namespace DashboardSections {

// The sections with a sidebar row, top to bottom; Setup has none.
QList<ShellSection> sidebarSections();
QString symbol(ShellSection section);
// A new view of `section` over `model`, for the caller to own; the Permissions section opens
// privacy panes through `capabilities`.
QWidget* makeView(ShellSection section, ShellViewModelInterface& model, ShellCapabilityManaging& capabilities);

} // namespace DashboardSections

} // namespace vesk
