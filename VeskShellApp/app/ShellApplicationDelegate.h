#pragma once

#include "VeskShellApp/app/ShellIncomingURLRouter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace vesk {

class NativeBridgeServices;

// The application's answers to the desktop: launch finished, links opened,
// reopened, about to quit. It brings the main window forward, feeds links to
// the router (settings-pane links go straight to the Privacy window) and starts
// and stops the capability bridge. Main thread only.
class ShellApplicationDelegate final : public QObject {
    Q_OBJECT

public:
    // What the delegate does with the capability bridge; tests record the calls.
    struct Bridge {
        std::function<void()> start;
        // Bounded: ends the questions the quit would wait on, and returns after the
        // bridge's final state is written or its limit has passed.
        std::function<void()> stopForQuit;
        // An anchor such as "Privacy_Calendars"; unknown or empty: the first page.
        std::function<void(const QString& anchor)> showPrivacyPane;
    };

    static Bridge bridgeOf(NativeBridgeServices& services);

    ShellApplicationDelegate(ShellIncomingURLRouter& router, QWidget* mainWindow, Bridge bridge,
                             QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    // Links in the order given; settings-pane links skip the router.
    void openURLs(const QStringList& urls);
    // The user launched the application again: the window comes back, also after
    // closing.
    bool applicationShouldHandleReopen();
    // Called as the event loop ends: a task started now would never run.
    void applicationWillTerminate();

    // Whether a link opens a settings pane rather than something of ours.
    static bool isSettingsPaneURL(const QString& url);

private:
    // On the next turn of the event loop: shows (restores), raises and activates
    // the window.
    void focusMainWindow();

    ShellIncomingURLRouter& m_router;
    QPointer<QWidget> m_mainWindow;
    Bridge m_bridge;
};

} // namespace vesk
