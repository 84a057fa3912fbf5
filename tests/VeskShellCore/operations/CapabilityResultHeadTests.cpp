/*
 * Checks which broker name and bundle path CapabilityResultHead reports, both for a result made
 * for an operation and for one made from an executable's arguments, including the fallbacks used
 * when no app bundle is found.
 */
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
        // Only a folder ending in ".app" with that exact case is reported as the bundle path, and
        // a trailing slash is dropped. Other folders still name the broker after their last path
        // part, an executable in the root folder names itself, and an empty bundle falls back to
        // "Vesk.app".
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

TEST(CapabilityResultHead, ExecutableHeadNamesTheExecutableOrWhatStandsForIt)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("Vesk.app"));
    const QString helper = app + QStringLiteral("/Contents/Helpers/VeskCapabilityBroker");
    // Creates the helper as an empty file, so containingExecutable is given the path of a file
    // that exists.
    writeTestFile(helper, QByteArray());
    const QStringList arguments{QStringLiteral("./vesk-broker"), QStringLiteral("status")};
    // The cases expect the executable path itself inside an app bundle, the first argument outside
    // one, and the fixed helper name when an app bundle comes with no arguments.
    const struct {
        Bundle bundle;
        QStringList arguments;
        QString brokerPath;
        std::optional<QString> bundlePath;
    } cases[] = {
        {Bundle::containingExecutable(helper), arguments, helper, app},
        {Bundle(dir.filePath(QStringLiteral("build"))), arguments, QStringLiteral("./vesk-broker"), std::nullopt},
        {Bundle(app), {}, QStringLiteral("VeskCapabilityBroker"), app},
    };
    for (const auto& c : cases) {
        const CapabilityResultHead head = CapabilityResultHead::ofExecutable(c.bundle, c.arguments);
        EXPECT_EQ(head.brokerPath, c.brokerPath) << c.bundle.bundlePath().toStdString();
        EXPECT_EQ(head.bundlePath, c.bundlePath) << c.bundle.bundlePath().toStdString();
    }
}

} // namespace
