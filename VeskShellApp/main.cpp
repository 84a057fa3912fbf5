#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace {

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

} // namespace

int main(int argc, char* argv[])
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const bool platformChosen = !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty();
    if (!platformChosen && environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        std::fputs("VeskShellApp: no display to show the window on (DISPLAY is not set); start it in a desktop "
                   "session or under an X server such as Xvfb\n",
                   stderr);
        return EXIT_FAILURE;
    }
    qtHandler = qInstallMessageHandler(failWithoutAbort);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    std::puts("Vesk: the application window is not built yet; there is nothing to show.");
    return 0;
}
