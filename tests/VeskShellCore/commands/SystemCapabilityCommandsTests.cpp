/*
 * Checks that the system capability commands, built as the application builds them, send each
 * contacts and iCloud action to its own operation. The fixture puts the consent ledger, HOME and
 * the bundle in one temporary folder, and gives the consent authority a fake prompt that refuses.
 * Each case awaits an action and expects a PlatformError with that operation's domain and code.
 * Afterwards the prompt must have been asked about contacts and nothing else.
 */
#include "VeskShellCore/commands/SystemCapabilityCommands.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeConsentPrompt.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// The production set of commands, built as the application builds it: every command must
// reach an operation of its own, not one the set forgot to make.
class SystemCapabilityCommandsTest : public ::testing::Test {
protected:
    SystemCapabilityCommandsTest()
    {
        const auto ledger = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
        const auto authority = std::make_shared<PrivacyConsentAuthority>(ledger, prompt);
        const auto never = [] { return false; };
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), folder.path());
        // The bundle names a Vesk.app inside the temporary folder, where the test puts nothing.
        const Bundle bundle(folder.path() + "/Vesk.app");
        operations = std::make_unique<SystemCapabilityCommands>(
            std::make_shared<PrivacyPlatform>(authority, PrivacyPlatform::Probes{never, never}), bundle,
            CapabilityResultHead::ofOperation(bundle), environment, SystemCapabilityCommands::onThreadOf(&guiContext));
    }

    // Members are destroyed in reverse order of declaration, so operations is destroyed before
    // guiContext and folder.
    QTemporaryDir folder;
    // Refuses every request; the test keeps its own handle to read which kinds were asked.
    std::shared_ptr<vesk::testing::FakeConsentPrompt> prompt
        = std::make_shared<vesk::testing::FakeConsentPrompt>(ConsentAnswer::refused);
    QObject guiContext;
    std::unique_ptr<SystemCapabilityCommands> operations;
};

TEST_F(SystemCapabilityCommandsTest, ContactsAndICloudActionsReachTheirOperations)
{
    // One row per action: a trace label, a call that starts the action, and the error domain and
    // code it must end in.
    struct Case {
        const char* name;
        std::function<QCoro::Task<QJsonObject>(SystemCapabilityCommands&)> run;
        const char* domain;
        qint64 code;
    };
    const Case cases[] = {
        {"contacts search", [](auto& o) { return o.searchContacts(QStringLiteral("Ada")); },
         VeskContactsOperations::errorDomain, 403},
        // A nameless contact is refused before anyone is asked.
        {"contacts save", [](auto& o) { return o.saveContact(CapabilityContactSaveRequest{}); },
         VeskContactsOperations::errorDomain, 400},
        {"iCloud root", [](auto& o) { return o.icloudRoot(CapabilityICloudScope::drive); },
         VeskICloudOperations::errorDomain, 400},
        // The listing races a timer on the set's clock.
        {"iCloud list", [](auto& o) { return o.icloudList(std::nullopt, CapabilityICloudScope::drive); },
         VeskICloudOperations::errorDomain, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            awaitResult(c.run(*operations));
            ADD_FAILURE() << "answered without the user's consent or the build's iCloud configuration";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), QString::fromLatin1(c.domain));
            EXPECT_EQ(error.code(), c.code);
        }
    }
    // Exactly one entry: contacts search asked and was refused, the nameless save failed before
    // asking, and neither iCloud action asked.
    EXPECT_EQ(prompt->asked(), QList<CapabilityKind>{CapabilityKind::contacts});
}

} // namespace
