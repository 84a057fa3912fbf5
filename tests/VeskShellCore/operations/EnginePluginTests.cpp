/*
 * Checks that the media plug-in is found in the bundle's PlugIns folder only for the engine type
 * it provides, and that the two shipped programs carry no dynamic dependency on the browser, PDF
 * or media libraries, read from each binary's dynamic section by readelf.
 */
#include "VeskShellCore/operations/EnginePlugin.h"
#include "VeskShellCore/operations/MediaEngine.h"
#include "VeskShellCore/operations/PDFEngine.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace vesk {
namespace {

// Built from the build tree, so the tests read the freshly built bundle.
const QString plugins = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns");

TEST(EnginePlugin, TheBundleOffersBothEngines)
{
    EXPECT_EQ(EnginePlugin::folderOf(Bundle(QStringLiteral("/opt/Vesk.app"))), u"/opt/Vesk.app/Contents/PlugIns");
    // The same plug-in name yields a MediaEngine but no PDFEngine, and an unknown name yields
    // nothing.
    EXPECT_NE(EnginePlugin::engine<MediaEngine>(plugins, QStringLiteral("vesk-media")), nullptr);
    EXPECT_EQ(EnginePlugin::engine<PDFEngine>(plugins, QStringLiteral("vesk-media")), nullptr);
    EXPECT_EQ(EnginePlugin::engine<MediaEngine>(plugins, QStringLiteral("vesk-none")), nullptr);
}

// Starting a program must not map the browser engine or FFmpeg: only the plug-ins need them.
TEST(EnginePlugin, NeitherProgramLinksAnEngine)
{
    const QRegularExpression engines(QStringLiteral("libQt6WebEngine|libQt6Pdf|libav|libsw|libheif|libx264"));
    for (const char* program :
         {"/Vesk.app/Contents/MacOS/VeskShellApp", "/Vesk.app/Contents/Helpers/VeskCapabilityBroker"}) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"),
                      {QStringLiteral("--dynamic"), QStringLiteral(VESK_BINARY_DIR) + QLatin1String(program)});
        ASSERT_TRUE(readelf.waitForFinished());
        const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
        // Proves readelf really read the binary, since an empty output would otherwise pass the
        // next check.
        EXPECT_TRUE(dynamic.contains(u"libQt6Core")) << program;
        EXPECT_FALSE(dynamic.contains(engines)) << program << dynamic.toStdString();
    }
}

} // namespace
} // namespace vesk
