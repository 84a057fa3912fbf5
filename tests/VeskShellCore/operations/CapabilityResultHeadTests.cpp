#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

TEST(CapabilityResultHead, OperationHeadNamesTheBundleOrWhatStandsForIt)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("Vesk.app"));
    const QString plain = dir.filePath(QStringLiteral("build"));
    const struct {
        Bundle bundle;
        QString brokerPath;
        std::optional<QString> bundlePath;
    } cases[] = {
        {Bundle(app), QStringLiteral("Vesk.app"), app},
        {Bundle(app + u'/'), QStringLiteral("Vesk.app"), app},
        {Bundle(dir.filePath(QStringLiteral("Vesk.APP"))), QStringLiteral("Vesk.APP"), std::nullopt},
        {Bundle(plain), QStringLiteral("build"), std::nullopt},
        // A program lying in the root folder: its bundle folder has no name.
        {Bundle::containingExecutable(QStringLiteral("/vesk-helper")), QStringLiteral("/vesk-helper"), std::nullopt},
        {Bundle(QString()), QStringLiteral("Vesk.app"), std::nullopt},
    };
    for (const auto& c : cases) {
        const CapabilityResultHead head = CapabilityResultHead::ofOperation(c.bundle);
        EXPECT_EQ(head.brokerPath, c.brokerPath) << c.bundle.bundlePath().toStdString();
        EXPECT_EQ(head.bundlePath, c.bundlePath) << c.bundle.bundlePath().toStdString();
    }
}

TEST(CapabilityResultHead, ExecutableHeadNamesTheProgramOrWhatStandsForIt)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("Vesk.app"));
    const CapabilityResultHead helper = CapabilityResultHead::ofExecutable(
        Bundle::containingExecutable(app + QStringLiteral("/Contents/Helpers/VeskCapabilityBroker")));
    EXPECT_EQ(helper.brokerPath, app + QStringLiteral("/Contents/Helpers/VeskCapabilityBroker"));
    EXPECT_EQ(helper.bundlePath, app);
    // A bundle without an executable: the running program's first argument.
    const CapabilityResultHead bare = CapabilityResultHead::ofExecutable(Bundle(dir.path()));
    EXPECT_EQ(bare.brokerPath, QCoreApplication::arguments().value(0));
    EXPECT_EQ(bare.bundlePath, std::nullopt);
}

} // namespace
