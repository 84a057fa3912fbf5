#include "VeskShellApp/app/VeskShellApplication.h"

#include "VeskShellApp/app/ShellBridgeWindows.h"
#include "VeskShellApp/app/ShellContentFactory.h"
#include "VeskShellCore/auth/KeychainStore.h"
#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

#include <chrono>

namespace vesk {

namespace {

QCoro::Task<void> handleIncomingURL(CancelToken, QPointer<ShellViewModel> model, QString url)
{
    if (model)
        co_await model->handleIncomingURL(QUrl(url));
}

ShellViewModel::Dependencies modelDependencies(std::shared_ptr<VeskAuthSessionStore> sessionStore,
                                               VeskServiceTransactionGate gate, NativeBridgeServices& services)
{
    ShellViewModel::Dependencies dependencies(
        std::move(sessionStore), VeskAuthRecoveryStore(KeychainStore(QStringLiteral("Vesk"))), std::move(gate));
    dependencies.capabilityManager = services.capabilityManager();
    return dependencies;
}

} // namespace

VeskShellApplication::VeskShellApplication(QObject* parent)
    : QObject(parent),
      // The delegate's bridge first, as the delegate is made before everything
      // else.
      m_services(std::make_unique<NativeBridgeServices>(shellBridgeWindows())),
      m_sessionStore(std::make_shared<VeskAuthSessionStore>()),
      m_model(std::make_unique<ShellViewModel>(modelDependencies(m_sessionStore, m_gate, *m_services))),
      m_router(std::make_shared<SystemClock>()),
      m_window(std::make_unique<ShellMainWindow>())
{
    m_delegate
        = new ShellApplicationDelegate(m_router, m_window.get(), ShellApplicationDelegate::bridgeOf(*m_services), this);
    m_scenePhase = new WindowScenePhaseSource(m_window.get(), this);
    m_shortcuts = new ShellShortcutActions(*m_model, this);
    m_menus = new ShellMenuCommands(
        *m_window->menuBar(), *m_model, [this] { return static_cast<ShellAppUpdating*>(m_appUpdater.get()); },
        *m_shortcuts, {[this] { showAbout(); }, [] { QCoreApplication::quit(); }}, this);

    // Links reach the view model only while the content is on screen and has
    // started.
    connect(m_window.get(), &ShellMainWindow::contentStarted, this, [this] {
        m_router.setHandler([this](const QString& url) { handleURL(url); });
        m_router.flushPendingURLs();
    });
    connect(m_window.get(), &ShellMainWindow::contentLeft, this, [this] { m_router.clearHandler(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_delegate->applicationWillTerminate(); });
}

VeskShellApplication::~VeskShellApplication()
{
    // The window's content reads the view model and the driver: it goes first.
    m_window.reset();
}

ShellAppUpdater& VeskShellApplication::appUpdater()
{
    if (!m_appUpdater) {
        m_appUpdater = std::make_unique<ShellAppUpdater>(
            m_gate, m_model->activationCoordinator(), [store = m_sessionStore]() -> std::optional<bool> {
                if (const std::optional<VeskAuthAssistantResumeIntent> desired = store->assistantDesiredState())
                    return desired->wasRunning;
                return std::nullopt;
            });
        m_menus->watchUpdater(m_appUpdater.get());
    }
    return *m_appUpdater;
}

void VeskShellApplication::launch(const QStringList& urls)
{
    m_window->setContent(
        makeShellContent(*m_model, &appUpdater(), *m_scenePhase, *m_shortcuts, *m_services->capabilityManager()));
    m_window->show();
    m_delegate->applicationDidFinishLaunching();
    if (!urls.isEmpty())
        m_delegate->openURLs(urls);
}

bool VeskShellApplication::finishForQuit()
{
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    m_model->finishRecordingBeforeQuit(std::chrono::milliseconds(deadline.remainingTime()));
    if (detachedTaskThreads().waitForDone(int(deadline.remainingTime())))
        return true;
    ShellDebugLogger::log(QStringLiteral("shell-app event=quit detached_work_unfinished"));
    return false;
}

void VeskShellApplication::handleURL(const QString& url)
{
    startTask(&handleIncomingURL, QPointer<ShellViewModel>(m_model.get()), url);
}

void VeskShellApplication::showAbout()
{
    QMessageBox::about(m_window.get(), QStringLiteral("About Vesk"),
                       QStringLiteral("Vesk\n") + m_model->sidebarVersionLabel());
}

} // namespace vesk
