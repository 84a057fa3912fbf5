#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#if defined(VESK_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(VESK_TEST_RENDERING)
#include "VeskShellCore/operations/VeskPDFOperations.h"

#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// Components post work through the Qt event queue, so every test program owns the
// application object for its whole run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VESK_TEST_RENDERING
    // The browser engine needs this before the application object, as in the programs. It
    // renders offscreen, so listing and running the tests needs no display.
    vesk::VeskPDFOperations::prepareRenderingHost();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#ifdef VESK_TEST_WIDGETS
    // Widgets are measured and drawn at one fixed resolution, whatever the machine.
    qputenv("QT_FONT_DPI", "96");
#endif
    TestApplication app(argc, argv);
    // The debug log follows this variable; without it any component that logs during a
    // test would write into the real home folder.
    QTemporaryDir supportFolder;
    qputenv("VESK_APP_SUPPORT_DIR", supportFolder.path().toUtf8());
    const int status = RUN_ALL_TESTS();
    // Lines still queued would otherwise recreate the folder after it is removed.
    vesk::ShellDebugLogger::waitUntilWritten();
    return status;
}
