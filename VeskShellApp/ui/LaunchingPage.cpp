/*
 * Builds a fixed loading screen: the mark, a spinner and a "Loading Vesk" label, each centred in
 * one column. Equal stretches above and below hold them in the vertical middle, and nothing on the
 * page follows the model.
 */
#include "LaunchingPage.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/VeskMark.h"

#include <QVBoxLayout>

namespace vesk {

LaunchingPage::LaunchingPage(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new VeskMark(36), 0, Qt::AlignHCenter);
    column->addWidget(new ShellSpinner, 0, Qt::AlignHCenter);
    column->addWidget(
        new ShellLabel(tr("Loading Vesk"), shellFont(ShellTextStyle::callout), ShellForeground::secondary), 0,
        Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace vesk
