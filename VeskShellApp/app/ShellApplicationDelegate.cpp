#include "VeskShellApp/app/ShellApplicationDelegate.h"

#include "VeskShellApp/bridge/NativeBridgeServices.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QUrl>

namespace vesk {

namespace {

QCoro::Task<void> startBridge(CancelToken, NativeCapabilityAppBridge* bridge)
{
    co_await bridge->start();
}

} // namespace

ShellApplicationDelegate::Bridge ShellApplicationDelegate::bridgeOf(NativeBridgeServices& services)
{
    return {
        [&services] { startTask(&startBridge, &services.bridge()); },
        [&services] { services.stopForQuit(); },
        [&services](const QString& anchor) { services.privacyWindow().showPrivacyPane(anchor); },
    };
}

ShellApplicationDelegate::ShellApplicationDelegate(ShellIncomingURLRouter& router, QWidget* mainWindow, Bridge bridge,
                                                   QObject* parent)
    : QObject(parent), m_router(router), m_mainWindow(mainWindow), m_bridge(std::move(bridge))
{}

void ShellApplicationDelegate::applicationDidFinishLaunching()
{
    focusMainWindow();
    m_bridge.start();
}

void ShellApplicationDelegate::openURLs(const QStringList& urls)
{
    bool routed = false;
    for (const QString& url : urls) {
        if (isSettingsPaneURL(url)) {
            m_bridge.showPrivacyPane(QUrl(url).query());
        } else {
            m_router.submit(url);
            routed = true;
        }
    }
    // A settings link alone shows the Privacy window, which the main window must not cover.
    if (routed || urls.isEmpty())
        focusMainWindow();
}

bool ShellApplicationDelegate::applicationShouldHandleReopen()
{
    focusMainWindow();
    return true;
}

void ShellApplicationDelegate::applicationWillTerminate()
{
    m_bridge.stopForQuit();
}

bool ShellApplicationDelegate::isSettingsPaneURL(const QString& url)
{
    return url.startsWith(QStringLiteral("x-apple.systempreferences:"), Qt::CaseInsensitive);
}

void ShellApplicationDelegate::focusMainWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget* window = m_mainWindow;
            if (!window)
                return;
            if (window->isMinimized())
                window->showNormal();
            else
                window->show();
            window->raise();
            window->activateWindow();
        },
        Qt::QueuedConnection);
}

} // namespace vesk
