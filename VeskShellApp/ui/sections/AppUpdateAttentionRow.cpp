/*
 * Shows the app update lifecycle as a dashboard row: a status symbol and title, an optional
 * detail, and, while work runs, a spinner or a progress bar. Below them appears either the Allow
 * and Not now pair or a single primary action button. refresh derives every part from the model's
 * lifecycle stage, progress and texts; it runs once at construction and again on every changed
 * signal. The static statusSymbol and shouldShowPrimaryAction map a stage to a symbol name and to
 * whether the primary button shows. Allow and the primary button both call
 * performAppUpdatePrimaryAction, and Not now declines the updater's permission request.
 */
#include "AppUpdateAttentionRow.h"

#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellFlowLayout.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellProgressAccessibility.h"
#include "VeskShellApp/ui/widgets/ShellProgressBar.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellWrappingButton.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

namespace {

// True for the stages in which work is under way; only these get a spinner or a bar. Permission
// waits on the user, so it counts as not in progress.
bool isInProgress(AppUpdateLifecycleStage stage)
{
    using Stage = AppUpdateLifecycleStage;
    switch (stage) {
    case Stage::checking:
    case Stage::downloading:
    case Stage::preparing:
    case Stage::stoppingAssistant:
    case Stage::installing:
    case Stage::startingAssistant:
    case Stage::finishing: return true;
    case Stage::idle:
    case Stage::permission:
    case Stage::available:
    case Stage::complete:
    case Stage::cancelled:
    case Stage::failed: return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// The flow layout's box takes ownership of the widgets and wraps them onto a new line when they
// don't fit side by side.
QWidget* row(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget;
    // Buttons that do not fit beside each other go on the next line.
    auto* layout = new ShellFlowLayout(box);
    layout->setSpacing(8);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return box;
}

} // namespace

AppUpdateAttentionRow::AppUpdateAttentionRow(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_symbol(new ShellSymbolLabel(statusSymbol(AppUpdateLifecycleStage::idle), 13, ShellForeground::secondary)),
      m_title(new ShellLabel(QString(), shellFont(13, QFont::Medium), ShellForeground::primary)),
      m_detail(new ShellLabel(QString(), shellFont(12), ShellForeground::secondary)),
      m_spinner(new ShellSpinner),
      m_bar(new ShellProgressBar),
      m_allow(new PrimaryButton(tr("Allow"))),
      m_notNow(new ShellWrappingButton(tr("Not now"))),
      m_primary(new PrimaryButton(QString()))
{
    m_title->setWrapping(true);
    m_detail->setWrapping(true);
    // With auto-default off, a focused "Not now" does not become the default button that Enter
    // presses.
    m_notNow->setAutoDefault(false);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    // Baseline alignment puts the symbol and the title on one text line.
    header->addWidget(m_symbol, 0, Qt::AlignBaseline);
    header->addWidget(m_title, 0, Qt::AlignBaseline);
    header->addStretch(1);

    m_permissionRow = row({m_allow, m_notNow});
    m_primaryRow = row({m_primary});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(m_detail);
    // Left alignment keeps the spinner at its own size instead of stretching it across the column.
    column->addWidget(m_spinner, 0, Qt::AlignLeft);
    column->addWidget(m_bar);
    column->addWidget(m_permissionRow);
    column->addWidget(m_primaryRow);

    connect(m_allow, &QAbstractButton::clicked, this, [this] { m_model.performAppUpdatePrimaryAction(); });
    connect(m_notNow, &QAbstractButton::clicked, this, &AppUpdateAttentionRow::answerNotNow);
    connect(m_primary, &QAbstractButton::clicked, this, [this] { m_model.performAppUpdatePrimaryAction(); });
    connect(&m_model, &ShellViewModelInterface::changed, this, &AppUpdateAttentionRow::refresh);
    refresh();
}

// Idle and available share one symbol, cancelled and failed share another, and permission shares
// the working stages' symbol. An unlisted value gives an empty name.
QString AppUpdateAttentionRow::statusSymbol(AppUpdateLifecycleStage stage)
{
    using Stage = AppUpdateLifecycleStage;
    switch (stage) {
    case Stage::idle:
    case Stage::available: return QStringLiteral("arrow.down.circle.fill");
    case Stage::complete: return QStringLiteral("checkmark.circle.fill");
    case Stage::cancelled:
    case Stage::failed: return QStringLiteral("exclamationmark.triangle.fill");
    case Stage::permission:
    case Stage::checking:
    case Stage::downloading:
    case Stage::preparing:
    case Stage::stoppingAssistant:
    case Stage::installing:
    case Stage::startingAssistant:
    case Stage::finishing: return QStringLiteral("arrow.triangle.2.circlepath.circle.fill");
    }
    return {};
}

// Available, cancelled and failed always show the button; checking and downloading show it only
// when lifecycle.canCancel is set. Idle shows it only when the release check state holds
// Available. Every other stage hides it.
bool AppUpdateAttentionRow::shouldShowPrimaryAction(const ShellViewModelInterface& model)
{
    using Stage = AppUpdateLifecycleStage;
    const AppUpdateLifecycle& lifecycle = model.appUpdateLifecycle();
    switch (lifecycle.stage) {
    case Stage::available:
    case Stage::cancelled:
    case Stage::failed: return true;
    case Stage::checking:
    case Stage::downloading: return lifecycle.canCancel;
    case Stage::idle: return model.appReleaseState().is<AppReleaseCheckState::Available>();
    case Stage::permission:
    case Stage::preparing:
    case Stage::stoppingAssistant:
    case Stage::installing:
    case Stage::startingAssistant:
    case Stage::finishing:
    case Stage::complete: return false;
    }
    return false;
}

// isHidden reflects explicit hiding, so the answer holds even while the row itself is off screen.
// The spinner is checked first, and the result is nullptr when neither indicator shows.
QWidget* AppUpdateAttentionRow::progressIndicator() const
{
    if (!m_spinner->isHidden())
        return m_spinner;
    if (!m_bar->isHidden())
        return m_bar;
    return nullptr;
}

void AppUpdateAttentionRow::refresh()
{
    const AppUpdateLifecycle& lifecycle = m_model.appUpdateLifecycle();
    const QString title = m_model.appUpdateTitle();
    const QString detail = m_model.appUpdateDetail();
    m_symbol->setSymbol(statusSymbol(lifecycle.stage));
    m_symbol->setForeground(ShellTheme::toneForeground(m_model.appUpdateTone()));
    m_title->showText(title);
    m_detail->showText(detail);
    setShown(*m_detail, !detail.isEmpty());

    const bool inProgress = isInProgress(lifecycle.stage);
    // At most one indicator shows. While in progress, known progress gives the bar and unknown
    // progress gives the spinner; for example, downloading with progress 0.4 shows the bar.
    setShown(*m_spinner, inProgress && !lifecycle.progress);
    setShown(*m_bar, inProgress && lifecycle.progress.has_value());
    m_spinner->setAccessibleName(title);
    m_bar->setAccessibleName(title);
    // The bar reads progress as a fraction of 1.0. Without progress, its last value and value text
    // stay as they were while it is hidden.
    if (lifecycle.progress) {
        m_bar->setProgress(*lifecycle.progress, 1.0);
        ShellProgressAccessibility::setValueText(*m_bar,
                                                 ShellProgressAccessibility::truncatedPercent(*lifecycle.progress));
    }

    const bool asksPermission = lifecycle.stage == AppUpdateLifecycleStage::permission;
    // The two action rows never show together: the permission stage shows only Allow and Not now.
    setShown(*m_permissionRow, asksPermission);
    setShown(*m_primaryRow, !asksPermission && shouldShowPrimaryAction(m_model));
    // The title and disabled state are set even while the row is hidden, so the button is current
    // when it next appears.
    m_primary->showTitle(m_model.appUpdateActionTitle());
    m_primary->setDisabled(m_model.appUpdatePrimaryActionDisabled());
}

void AppUpdateAttentionRow::answerNotNow()
{
    // Declines through the updater; nothing happens when the model has none.
    if (ShellAppUpdating* updater = m_model.appUpdater())
        updater->respondToPermission(false);
}

} // namespace vesk
