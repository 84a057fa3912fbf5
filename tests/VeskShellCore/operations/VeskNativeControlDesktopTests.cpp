#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "VeskShellCore/platform/AtspiAccessibility.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/AccessibilityTarget.h"
#include "tests/support/EventLoop.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace vesk {
namespace {

using vesk::testing::AccessibilityTarget;
using vesk::testing::awaitResult;

// A test window of one toolkit, and what that toolkit tells of its fields.
struct TargetProgram {
    const char* toolkit;
    QString executable;
    // The name it goes by among the running applications.
    QString application;
    // The name field's title: GTK relates a field to its label without naming the field.
    std::optional<QString> title;
    // Where the toolkit tells the name field's placeholder.
    std::optional<QString> placeholderValue;
    std::optional<QString> elementDescription;
};

void PrintTo(const TargetProgram& program, std::ostream* out)
{
    *out << program.toolkit;
}

class NativeControlDesktop : public ::testing::TestWithParam<TargetProgram> {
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

// Brings the target forward and waits until its first field has the focus and its
// accessibility tree is on the bus.
void bringForward(const VeskNativeControlOperations& operations, AccessibilityTarget& target,
                  const TargetProgram& program, const QString& focusLine = QStringLiteral("focus name"))
{
    ASSERT_TRUE(target.waitFor(QStringLiteral("ready"))) << target.said().join(u'\n').toStdString();
    const CapabilityAppActivationResponse activation = awaitResult(operations.activateApp(program.application));
    EXPECT_TRUE(activation.activated) << activation.detail.toStdString();
    EXPECT_EQ(activation.processIdentifier, target.pid());
    EXPECT_EQ(awaitResult(operations.activeApp()).processIdentifier, target.pid());
    ASSERT_TRUE(target.waitFor(focusLine));

    // The window registers with the accessibility bus on its own time.
    AtspiAccessibility accessibility([] { return true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accessibility.applicationElement(target.pid()).isNull(); }, 10000));
}

TEST_P(NativeControlDesktop, DrivesAWindowThroughAccessibilityAndTheKeyboard)
{
    ledger->record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    AccessibilityTarget target(GetParam().executable);
    bringForward(operations, target, GetParam());
    if (HasFatalFailure()) {
        return;
    }

    const QString accented = QStringLiteral("Zo\u00eb caf\u00e9");
    EXPECT_EQ(awaitResult(operations.typeText(accented)).textLength, 8);
    ASSERT_TRUE(target.waitFor(QStringLiteral("text name ") + accented)) << target.said().join(u'\n').toStdString();
    const CapabilityFocusedElementResponse name = awaitResult(operations.focusedElement());
    EXPECT_EQ(name.processIdentifier, target.pid());
    EXPECT_EQ(name.role, QStringLiteral("AXTextField"));
    EXPECT_EQ(name.valuePreview, accented);
    EXPECT_EQ(name.title, GetParam().title);
    EXPECT_EQ(name.placeholderValue, GetParam().placeholderValue);
    EXPECT_EQ(name.elementDescription, GetParam().elementDescription);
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

// A program that stops answering (here: stopped by a signal) is one whose element cannot be
// read, and the read still comes back; once it runs again it answers as before.
TEST_P(NativeControlDesktop, AWindowThatDoesNotAnswerIsNotFoundUntilItAnswersAgain)
{
    ledger->record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    AccessibilityTarget target(GetParam().executable);
    bringForward(operations, target, GetParam());
    if (HasFatalFailure()) {
        return;
    }

    ASSERT_EQ(::kill(target.pid(), SIGSTOP), 0);
    try {
        awaitResult(operations.focusedElement());
        ADD_FAILURE() << "read the focused element of a stopped program";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), 91);
    }
    EXPECT_EQ(awaitResult(operations.typeText(QStringLiteral("Bo"))).textLength, 2);
    ASSERT_EQ(::kill(target.pid(), SIGCONT), 0);

    ASSERT_TRUE(target.waitFor(QStringLiteral("text name Bo"))) << target.said().join(u'\n').toStdString();
    std::optional<CapabilityFocusedElementResponse> name;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            try {
                name = awaitResult(operations.focusedElement());
            } catch (const PlatformError&) {
            }
            return name.has_value();
        },
        10000));
    EXPECT_EQ(name->valuePreview, QStringLiteral("Bo"));
}

// Forms of a thousand fields are common: the field holding the focus is named wherever it
// sits, the first, the last or one in the middle, with most of them scrolled out of sight.
TEST_P(NativeControlDesktop, NamesTheFocusedFieldOfAThousand)
{
    ledger->record(CapabilityKind::accessibility, PrivacyConsent::authorized);
    AccessibilityTarget target(GetParam().executable, {QStringLiteral("1000")});
    bringForward(operations, target, GetParam(), QStringLiteral("focus entry 0"));
    if (HasFatalFailure()) {
        return;
    }

    for (const int index : {0, 999, 500}) {
        const QString name = QStringLiteral("entry %1").arg(index);
        target.tell(QStringLiteral("focus %1").arg(index));
        if (index != 0) {
            ASSERT_TRUE(target.waitFor(QStringLiteral("focus ") + name)) << target.said().join(u'\n').toStdString();
        }
        // The toolkit tells the accessibility bus of the new focus a moment after the program
        // says it moved it; on a busy machine the first look can come before.
        CapabilityFocusedElementResponse field;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                field = awaitResult(operations.focusedElement());
                return field.detail == QStringLiteral("Reported the currently focused editable element.");
            },
            10000))
            << field.detail.toStdString();
        EXPECT_EQ(field.valuePreview, name);
        EXPECT_EQ(field.focused, true) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, NativeControlDesktop,
    ::testing::Values(
        // Qt tells a field's placeholder as its description, not as a placeholder.
        TargetProgram{"Qt", QStringLiteral(VESK_BINARY_DIR "/tests/vesk-accessibility-target"),
                      QStringLiteral("VeskAccessibilityTarget"), QStringLiteral("Name"), std::nullopt,
                      QStringLiteral("Your name")},
        TargetProgram{"GTK", QStringLiteral(VESK_BINARY_DIR "/tests/vesk-gtk-accessibility-target"),
                      QStringLiteral("VeskGtkAccessibilityTarget"), std::nullopt, QStringLiteral("Your name"),
                      std::nullopt}),
    [](const ::testing::TestParamInfo<TargetProgram>& info) { return std::string(info.param.toolkit); });

} // namespace
} // namespace vesk
