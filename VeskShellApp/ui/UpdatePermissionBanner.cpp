/*
 * Shows the update permission question as a banner: a title, an optional detail, and Allow and Not
 * now buttons. It paints the control background with a divider along its top edge. Allow calls the
 * model's primary update action. Not now answers the updater's permission request with false, and
 * does nothing when the model has no updater. refresh copies the model's update title and detail
 * on every changed signal.
 */
#include "UpdatePermissionBanner.h"

#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

UpdatePermissionBanner::UpdatePermissionBanner(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new ShellLabel(QString(), shellFont(13, QFont::DemiBold), ShellForeground::primary)),
      m_detail(new ShellLabel(QString(), shellFont(12), ShellForeground::secondary)),
      m_allow(new PrimaryButton(tr("Allow"))),
      m_notNow(new QPushButton(tr("Not now")))
{
    m_detail->setWrapping(true);
    // In a dialog, an auto-default button becomes the default while it has focus; turning this off
    // keeps Enter from answering "Not now".
    m_notNow->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Vertical centring lines up the two buttons of different classes along one centre line.
    buttons->addWidget(m_allow, 0, Qt::AlignVCenter);
    buttons->addWidget(m_notNow, 0, Qt::AlignVCenter);
    buttons->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    column->addLayout(buttons);

    connect(m_allow, &QAbstractButton::clicked, this, [this] { m_model.performAppUpdatePrimaryAction(); });
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        // appUpdater() may return null, and then the click does nothing.
        if (ShellAppUpdating* updater = m_model.appUpdater())
            updater->respondToPermission(false);
    });
    connect(&m_model, &ShellViewModelInterface::changed, this, &UpdatePermissionBanner::refresh);
    refresh();
}

void UpdatePermissionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ShellTheme::controlBackground());
    // The divider is the top row of pixels (y = 0), above the 12 margin, and separates the banner
    // from the page above it.
    painter.fillRect(QRect(0, 0, width(), 1), ShellTheme::divider());
}

void UpdatePermissionBanner::refresh()
{
    m_title->showText(m_model.appUpdateTitle());
    const QString detail = m_model.appUpdateDetail();
    m_detail->showText(detail);
    // An empty detail is hidden, so the column leaves no blank line or extra 8 spacing beneath the
    // title.
    setShown(*m_detail, !detail.isEmpty());
}

} // namespace vesk
