#include "VeskShellApp/app/ShellCaretBlinkTimeout.h"
#include "VeskShellApp/app/ShellLaunchArguments.h"
#include "VeskShellApp/app/ShellQuitSignals.h"
#include "VeskShellApp/app/ShellSingleInstance.h"
#include "VeskShellApp/app/VeskShellApplication.h"
#include "VeskShellApp/ui/widgets/ShellButtonPaddingStyle.h"
#include "VeskShellApp/ui/widgets/ShellDeferredIconStyle.h"
#include "VeskShellApp/update/GlintRelaunch.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellCore/base/UnstructuredTask.h"
#include "VeskShellCore/operations/VeskPDFOperations.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ProcessLiveness.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

constexpr int usageExitStatus = 64;

QtMessageHandler qtHandler = nullptr;

// Qt ends a program that cannot open its display with an abort and advice to reinstall;
// someone starting the application from a terminal gets one clear line and an ordinary
// failure status instead.
void failWithoutAbort(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        qtHandler(type, context, message);
        return;
    }
    std::fputs("VeskShellApp: cannot open the display to show the window on; check DISPLAY\n", stderr);
    std::_Exit(EXIT_FAILURE);
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

// The application from its display to the end of its event loop; every window, socket and
// thread of it is gone when this returns, but for work still running on threads of its own
// past the quit's bound, which `workRunning` reports.
int runApplication(int argc, char* argv[], const vesk::ShellLaunchArguments& launch,
                   const vesk::GlintInstallRoot& installRoot, const QString& bundlePath, bool* workRunning)
{
    using namespace vesk;

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const bool platformChosen = !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty();
    if (!platformChosen && environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        std::fputs("VeskShellApp: no display to show the window on (DISPLAY is not set); start it in a desktop "
                   "session or under an X server such as Xvfb\n",
                   stderr);
        return EXIT_FAILURE;
    }
    VeskPDFOperations::prepareRenderingHost();
    qtHandler = qInstallMessageHandler(failWithoutAbort);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // Up as far as a display and every library: the release this one replaces may quit now,
    // and says when it has let go of its single-instance socket. Started by hand with the
    // argument, this one waits for that process to end instead.
    if (!GlintRelaunch::confirmStarted() && launch.relaunchAfterPid) {
        ShellLaunchArguments::waitForRelaunchingProcess(
            *launch.relaunchAfterPid, &processIsAlive,
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); });
    }
    // Over the style the desktop or the user chose.
    QApplication::setStyle(new ShellButtonPaddingStyle(
        new ShellDeferredIconStyle(QStyleFactory::create(QApplication::style()->name()))));
    // Fields and plain buttons, which take the application's font, in the body text the pages
    // are laid out for; the palette stays the desktop's, so a dark desktop gives a dark window.
    QApplication::setFont(shellFont(ShellTextStyle::body));
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    // Closing the window leaves the application running; Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    const ShellCaretBlinkTimeout caretBlink;

    // Settled before anything else is made: a launch that hands its links on must not start
    // a second bridge or touch the keychain.
    ShellSingleInstance instance(ShellSingleInstance::defaultFolder(ShellSingleInstance::systemAccess().ownUid),
                                 ShellSingleInstance::systemAccess(), &ShellDebugLogger::log);
    const ShellSingleInstance::Outcome settled = instance.settle(launch.urls);
    if (const std::optional<QString> failure = ShellSingleInstance::failureLine(settled)) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return EXIT_FAILURE;
    }
    if (settled == ShellSingleInstance::Outcome::HandedOff)
        return EXIT_SUCCESS;

    VeskShellApplication shell;
    QObject::connect(&instance, &ShellSingleInstance::urlsReceived, &shell, [&shell](const QStringList& urls) {
        if (urls.isEmpty())
            shell.delegate().applicationShouldHandleReopen();
        else
            shell.delegate().openURLs(urls);
    });
    ShellQuitSignals quitSignals;
    QObject::connect(&quitSignals, &ShellQuitSignals::quitRequested, &app, &QCoreApplication::quit);
    shell.launch(launch.urls);
    // Its window up and its event loop turning for a while: this release runs sound, and an
    // update that made it current is done. A quit the user asked for before then is no crash:
    // the release stays just the same.
    const auto keepRelease = [&installRoot, &bundlePath] {
        installRoot.endTrial(bundlePath);
        GlintRelaunch::confirmSoundRun();
    };
    QTimer::singleShot(GlintRelaunch::soundRunDuration(), &app, keepRelease);
    app.exec();
    *workRunning = !shell.finishForQuit();
    keepRelease();
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace vesk;

    setUnawaitedTaskErrorLog(&ShellDebugLogger::log);
    const std::optional<ShellLaunchArguments> launch = ShellLaunchArguments::parse(argumentsOf(argc, argv));
    if (!launch) {
        std::fprintf(stderr, "%s\n", qPrintable(ShellLaunchArguments::usage));
        return usageExitStatus;
    }
    const QString bundlePath = Bundle::main().bundlePath();
    const GlintInstallRoot installRoot(GlintInstallRoot::rootOfBundle(bundlePath));
    const UniqueFd trial
        = GlintRelaunch::beginTrial(installRoot, bundlePath, AppUpdateActivationRecordStore::defaultFileURL(), argv);

    bool workRunning = false;
    const int status = runApplication(argc, argv, *launch, installRoot, bundlePath, &workRunning);
    // A release this one handed over to that did not run sound is gone again: this release goes
    // on, started afresh, and its launch finds the update not installed and says so. Asked to
    // quit meanwhile, it only ends.
    if (GlintRelaunch::finishHandOver() == GlintRelaunch::Ending::undone) {
        ShellDebugLogger::waitUntilWritten();
        char* const again[] = {argv[0], nullptr};
        ::execv("/proc/self/exe", again);
    }
    if (workRunning) {
        // Threads still at work would use the static objects that returning destroys.
        ShellDebugLogger::waitUntilWritten();
        std::_Exit(status);
    }
    return status;
}
