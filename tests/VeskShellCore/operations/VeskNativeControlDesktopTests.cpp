#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "VeskShellCore/platform/AtspiAccessibility.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/EventLoop.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using vesk::testing::awaitResult;

// The test window, started under the session's X server with its accessibility on.
class AccessibilityTarget {
public:
    AccessibilityTarget()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VESK_BINARY_DIR "/tests/vesk-accessibility-target"), {});
    }

    ~AccessibilityTarget()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    qint32 pid() const { return qint32(m_process.processId()); }

    // Reads what the window says until it says `line`; false when it never does.
    bool waitFor(const QString& line)
    {
        for (int reads = 0; reads < 200; ++reads) {
            while (m_process.canReadLine()) {
                const QString said = QString::fromUtf8(m_process.readLine()).chopped(1);
                m_said.append(said);
                if (said == line) {
                    return true;
                }
            }
            if (!m_process.waitForReadyRead(10000)) {
                return false;
            }
        }
        return false;
    }

    // Closes its input, so it reports both fields and quits.
    bool reports(const QString& report)
    {
        m_process.closeWriteChannel();
        return waitFor(QStringLiteral("report ") + report);
    }

    const QStringList& said() const { return m_said; }

private:
    QProcess m_process;
    QStringList m_said;
};

class NativeControlDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs the test session's X server and accessibility bus";
        }
    }

    QTemporaryDir folder;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(folder.filePath(QStringLiteral("privacy-consent.json")));
    VeskNativeControlOperations operations{
        VeskNativeControlOperations::defaultPlatform(std::make_shared<PrivacyConsentAuthority>(ledger))};
};

TEST_F(NativeControlDesktop, DrivesAWindowThroughAccessibilityAndTheKeyboard)
{
    ledger->record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    AccessibilityTarget target;
    ASSERT_TRUE(target.waitFor(QStringLiteral("ready"))) << target.said().join(u'\n').toStdString();

    const CapabilityAppActivationResponse activation
        = awaitResult(operations.activateApp(QStringLiteral("VeskAccessibilityTarget")));
    EXPECT_TRUE(activation.activated) << activation.detail.toStdString();
    EXPECT_EQ(activation.processIdentifier, target.pid());
    EXPECT_EQ(awaitResult(operations.activeApp()).processIdentifier, target.pid());
    ASSERT_TRUE(target.waitFor(QStringLiteral("focus name")));

    // The window registers with the accessibility bus on its own time.
    AtspiAccessibility accessibility([] { return true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accessibility.applicationElement(target.pid()).isNull(); }, 10000));

    const QString accented = QStringLiteral("Zo\u00eb caf\u00e9");
    EXPECT_EQ(awaitResult(operations.typeText(accented)).textLength, 8);
    ASSERT_TRUE(target.waitFor(QStringLiteral("text name ") + accented)) << target.said().join(u'\n').toStdString();
    const CapabilityFocusedElementResponse name = awaitResult(operations.focusedElement());
    EXPECT_EQ(name.processIdentifier, target.pid());
    EXPECT_EQ(name.role, QStringLiteral("AXTextField"));
    EXPECT_EQ(name.valuePreview, accented);
    EXPECT_EQ(name.title, QStringLiteral("Name"));
    // This toolkit tells a field's placeholder as its description, not as a placeholder.
    EXPECT_EQ(name.elementDescription, QStringLiteral("Your name"));
    EXPECT_EQ(name.valueSettable, true);
    EXPECT_EQ(name.editable, true);
    EXPECT_EQ(name.focused, true);
    EXPECT_GT(name.frameWidth.value_or(0), 20);
    EXPECT_GT(name.frameHeight.value_or(0), 0);
    EXPECT_EQ(name.detail, QStringLiteral("Reported the currently focused editable element."));

    awaitResult(operations.pressKey(QStringLiteral("tab"), {}));
    ASSERT_TRUE(target.waitFor(QStringLiteral("focus password")));
    awaitResult(operations.typeText(QStringLiteral("s3cret!")));
    ASSERT_TRUE(target.waitFor(QStringLiteral("text password s3cret!")));
    const CapabilityFocusedElementResponse password = awaitResult(operations.focusedElement());
    EXPECT_EQ(password.role, QStringLiteral("AXTextField"));
    EXPECT_EQ(password.subrole, QStringLiteral("AXSecureTextField"));
    EXPECT_EQ(password.valuePreview, std::nullopt);
    EXPECT_EQ(password.selectedTextPreview, std::nullopt);

    awaitResult(operations.pressKey(QStringLiteral("tab"), {CapabilityKeyModifier::shift}));
    ASSERT_TRUE(target.waitFor(QStringLiteral("focus name")));
    EXPECT_EQ(awaitResult(operations.setFocusedValue(QStringLiteral("Ada"))).detail,
              QStringLiteral("Updated the focused field value through macOS Accessibility."));
    ASSERT_TRUE(target.waitFor(QStringLiteral("text name Ada")));

    ledger->record(CapabilityKind::accessibility, PrivacyConsent::denied);
    try {
        awaitResult(operations.focusedElement());
        ADD_FAILURE() << "read the focused element without consent";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 85);
    }

    EXPECT_TRUE(target.reports(QStringLiteral("Ada|s3cret!"))) << target.said().join(u'\n').toStdString();
}

} // namespace
} // namespace vesk
