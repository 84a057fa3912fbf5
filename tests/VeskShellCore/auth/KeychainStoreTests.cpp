/*
 * Tests KeychainStore, which keeps secret text per service and account in a keychain backend. One
 * group uses InMemoryKeychain, which counts calls and can fail chosen kinds. It checks trimming of
 * accounts and secrets, upserts that update and fall back to add, tolerant deletes, the 1 MiB cap,
 * and the message and status of each failure. The other group runs against the session's Secret
 * Service through SecretServiceKeychain. It checks round trips, items shared with the secret-tool
 * command, decode failures, a bus that never answers, and names holding NUL. keychainFailure turns
 * each expected throw into the KeychainError it carries.
 */
#include "VeskShellCore/auth/KeychainStore.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/platform/SecretServiceKeychain.h"
#include "tests/support/InMemoryKeychain.h"

#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vesk;
using vesk::testing::InMemoryKeychain;

namespace {

// Service name for the in-memory tests; the Secret Service tests use a unique one instead.
const QString service = QStringLiteral("Vesk");

// Runs call and returns the KeychainError it throws. Another shell error, or no throw at all,
// records a test failure and returns a default-constructed error.
VeskShellError::KeychainError keychainFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const VeskShellError& error) {
        if (const auto* keychain = error.as<VeskShellError::KeychainError>())
            return *keychain;
        ADD_FAILURE() << "another shell error: " << error.description().toStdString();
        return {};
    }
    ADD_FAILURE() << "no error was thrown";
    return {};
}

class KeychainStoreLogic : public ::testing::Test {
protected:
    // The store and the test share one in-memory backend, so tests can inspect stored bytes and
    // call counts directly.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    KeychainStore store{service, keychain};
};

TEST_F(KeychainStoreLogic, AccountIsTrimmedForTheItemAndForMessages)
{
    // The leading space and trailing newline are dropped, so the item is keyed under GRANT.
    store.upsert(QStringLiteral(" GRANT\n"), QStringLiteral("first"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("GRANT")), QByteArray("first"));
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), QStringLiteral("first"));

    // Copy calls are made to fail with the given status, so the read throws.
    keychain->failCalls(InMemoryKeychain::Call::copy, -25293);
    const auto failure = keychainFailure([&] { store.read(QStringLiteral("\t GRANT \n")); });
    // The message names the trimmed account, not the padded text passed in.
    EXPECT_EQ(failure.message, QStringLiteral("Unable to read Keychain item for GRANT."));
}

TEST_F(KeychainStoreLogic, BlankAccountNeverReachesTheKeychain)
{
    // An empty or whitespace-only account makes upsert and delete do nothing and read return
    // nothing.
    for (const QString& blank : {QString(), QStringLiteral(" \n\t")}) {
        store.upsert(blank, QStringLiteral("secret"));
        EXPECT_EQ(store.read(blank), std::nullopt);
        store.deleteItem(blank);
    }
    // None of those operations reached the backend with any kind of call.
    for (const auto call : {InMemoryKeychain::Call::update, InMemoryKeychain::Call::add, InMemoryKeychain::Call::copy,
                            InMemoryKeychain::Call::remove})
        EXPECT_EQ(keychain->callCount(call), 0);
}

TEST_F(KeychainStoreLogic, UpsertAddsThenReplacesTrimmedSecret)
{
    // The first upsert adds the trimmed secret, and the second replaces it in place, so add is
    // called only once.
    store.upsert(QStringLiteral("A"), QStringLiteral("  grant-1 \n"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("A")), QByteArray("grant-1"));
    store.upsert(QStringLiteral("A"), QStringLiteral("grant-2"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("A")), QByteArray("grant-2"));
    EXPECT_EQ(keychain->callCount(InMemoryKeychain::Call::add), 1);

    // A whitespace-only secret trims to empty and is stored as an empty item, not deleted, so one
    // item remains.
    store.upsert(QStringLiteral("A"), QStringLiteral(" \n"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("A")), QByteArray(""));
    EXPECT_EQ(store.read(QStringLiteral("A")), QString(""));
    EXPECT_EQ(keychain->itemCount(), 1);
}

TEST_F(KeychainStoreLogic, ReadReturnsStoredTextUnchanged)
{
    // Whatever another writer left, trimmed or not, comes back as it is.
    keychain->setItem(service, QStringLiteral("A"), QByteArray("\xef\xbb\xbf caf\xc3\xa9\n"));
    // Read decodes UTF-8 but trims nothing, so the byte-order mark, inner space and newline all
    // survive.
    EXPECT_EQ(store.read(QStringLiteral("A")), QStringLiteral("\uFEFF caf\u00e9\n"));
    EXPECT_EQ(store.read(QStringLiteral("B")), std::nullopt);
}

TEST_F(KeychainStoreLogic, DeleteRemovesAndToleratesAbsentItem)
{
    keychain->setItem(service, QStringLiteral("A"), "x");
    keychain->setItem(QStringLiteral("Other"), QStringLiteral("A"), "y");
    // Delete touches only this store's service: the same account under Other survives. Repeating
    // the delete on the now absent item does not throw.
    store.deleteItem(QStringLiteral("A"));
    store.deleteItem(QStringLiteral("A"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("A")), std::nullopt);
    EXPECT_EQ(keychain->item(QStringLiteral("Other"), QStringLiteral("A")), QByteArray("y"));
}

// One failure scenario: arrange prepares the backend, act calls the store, and message and status
// are what the thrown KeychainError must carry. PrintTo makes gtest print the case name instead of
// the raw value.
struct FailureCase {
    const char* name;
    std::function<void(InMemoryKeychain&)> arrange;
    std::function<void(const KeychainStore&)> act;
    const char* message;
    qint32 status;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class KeychainStoreFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KeychainStoreFailures, ThrowsKeychainErrorWithMessageAndStatus)
{
    const auto& c = GetParam();
    auto keychain = std::make_shared<InMemoryKeychain>();
    // The pre-existing item lets the checks below prove that a failed call changed nothing.
    keychain->setItem(service, QStringLiteral("PRESENT"), "before");
    c.arrange(*keychain);
    const KeychainStore store(service, keychain);

    const auto failure = keychainFailure([&] { c.act(store); });
    EXPECT_EQ(failure.message, QString::fromUtf8(c.message));
    EXPECT_EQ(failure.status, c.status);
    // A failed write never leaves a changed or half-made item behind.
    EXPECT_EQ(keychain->item(service, QStringLiteral("PRESENT")), QByteArray("before"));
    EXPECT_EQ(keychain->item(service, QStringLiteral("ABSENT")), std::nullopt);
}

// Accounts padded on one side check that failure messages still name the trimmed account.
const auto upsertPresent = [](const KeychainStore& s) { s.upsert(QStringLiteral(" PRESENT"), QStringLiteral("new")); };
const auto upsertAbsent = [](const KeychainStore& s) { s.upsert(QStringLiteral("ABSENT "), QStringLiteral("new")); };
const auto readPresent = [](const KeychainStore& s) { s.read(QStringLiteral("PRESENT")); };
const auto deletePresent = [](const KeychainStore& s) { s.deleteItem(QStringLiteral("PRESENT")); };
// Builds an arrange step that makes backend calls of one kind fail with the given status.
const auto fail = [](InMemoryKeychain::Call call, qint32 status) {
    return [=](InMemoryKeychain& k) { k.failCalls(call, status); };
};

// For refused backend calls the error carries the backend's own status unchanged. Encode and
// decode failures carry fixed codes of their own, including a copy that succeeds but returns no
// data.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeychainStoreFailures,
    ::testing::Values(
        FailureCase{"lone surrogate secret", [](InMemoryKeychain&) {},
                    [](const KeychainStore& s) { s.upsert(QStringLiteral("ABSENT"), QString(QChar(0xD800))); },
                    "Unable to encode secret for ABSENT.", -50},
        FailureCase{"update refused", fail(InMemoryKeychain::Call::update, -25308), upsertPresent,
                    "Unable to update Keychain item for PRESENT.", -25308},
        FailureCase{"add refused after no item", fail(InMemoryKeychain::Call::add, -25299), upsertAbsent,
                    "Unable to add Keychain item for ABSENT.", -25299},
        FailureCase{"read refused", fail(InMemoryKeychain::Call::copy, -25291), readPresent,
                    "Unable to read Keychain item for PRESENT.", -25291},
        FailureCase{"read of bytes that are not UTF-8",
                    [](InMemoryKeychain& k) { k.setItem(service, QStringLiteral("BAD"), "ok\xc3"); },
                    [](const KeychainStore& s) { s.read(QStringLiteral("BAD")); },
                    "Unable to decode Keychain item for BAD.", -26275},
        FailureCase{"read answered without data", [](InMemoryKeychain& k) { k.answerCopyWithoutData(true); },
                    readPresent, "Unable to decode Keychain item for PRESENT.", -26275},
        FailureCase{"delete refused", fail(InMemoryKeychain::Call::remove, -25293), deletePresent,
                    "Unable to delete Keychain item for PRESENT.", -25293}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes an underscore; for example, "update refused" becomes update_refused.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST_F(KeychainStoreLogic, SecretOverTheCapNeverReachesTheKeychain)
{
    // maximumKeychainSecretSize ASCII characters are exactly that many UTF-8 bytes, so this secret
    // is stored.
    store.upsert(QStringLiteral("GRANT"), QString(maximumKeychainSecretSize, u'a'));
    EXPECT_EQ(keychain->item(service, QStringLiteral("GRANT"))->size(), maximumKeychainSecretSize);

    // Counted in UTF-8 bytes: one two-byte character more than fits.
    const auto failure = keychainFailure([&] {
        store.upsert(QStringLiteral("GRANT"), QString(maximumKeychainSecretSize - 1, u'a') + QStringLiteral("\u00e9"));
    });
    EXPECT_EQ(failure.message, QStringLiteral("Unable to store a secret larger than 1 MiB for GRANT."));
    EXPECT_EQ(failure.status, keychainStatus::parameterError);
    // The counts are unchanged since the first upsert, so the oversized secret was refused before
    // any backend call.
    EXPECT_EQ(keychain->callCount(InMemoryKeychain::Call::update), 1);
    EXPECT_EQ(keychain->callCount(InMemoryKeychain::Call::add), 1);
}

// Against the session's real Secret Service (the test session runs an unlocked gnome-keyring).
class KeychainStoreSecretService : public ::testing::Test {
protected:
    // Test programs share one keyring and run in parallel, so each test has its own service.
    const QString serviceName = QStringLiteral("vesk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainStore store{serviceName};

    // Removes the one account these tests write; since deleting an absent item is tolerated, this
    // is safe after every test.
    void TearDown() override { store.deleteItem(QStringLiteral("GRANT")); }

    struct ToolRun {
        int exitCode;
        QByteArray output;
        QByteArray errors;
    };

    // Runs the secret-tool command and writes input to its stdin. It closes stdin so the tool sees
    // end of input, then waits with no time limit.
    static ToolRun secretTool(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.start(QStringLiteral("secret-tool"), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(-1);
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

TEST_F(KeychainStoreSecretService, StoresReplacesAndDeletes)
{
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), std::nullopt);
    store.upsert(QStringLiteral("GRANT"), QStringLiteral(" grant-\u00e9-1\n"));
    // The secret was trimmed on write, and the padded account is trimmed on read.
    EXPECT_EQ(store.read(QStringLiteral(" GRANT")), QStringLiteral("grant-\u00e9-1"));
    store.upsert(QStringLiteral("GRANT"), QStringLiteral("grant-2"));
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), QStringLiteral("grant-2"));
    // A service name differing by one character sees no item.
    EXPECT_EQ(KeychainStore(serviceName + u'x').read(QStringLiteral("GRANT")), std::nullopt);

    store.deleteItem(QStringLiteral("GRANT"));
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), std::nullopt);
    // The second delete finds nothing and must not throw.
    store.deleteItem(QStringLiteral("GRANT"));
}

TEST_F(KeychainStoreSecretService, OtherSecretServiceClientsShareTheItem)
{
    store.upsert(QStringLiteral("GRANT"), QStringLiteral("grant-1"));
    // The store keys items by service and account attributes, so a lookup with those attributes
    // finds its secret.
    auto lookup = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), serviceName,
                              QStringLiteral("account"), QStringLiteral("GRANT")});
    EXPECT_EQ(lookup.exitCode, 0) << lookup.errors.toStdString();
    EXPECT_EQ(lookup.output, QByteArray("grant-1"));

    // An item written by the tool under the same attributes is what the store reads afterwards.
    auto stored = secretTool({QStringLiteral("store"), QStringLiteral("--label=other"), QStringLiteral("service"),
                              serviceName, QStringLiteral("account"), QStringLiteral("GRANT")},
                             "from-elsewhere");
    EXPECT_EQ(stored.exitCode, 0) << stored.errors.toStdString();
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), QStringLiteral("from-elsewhere"));
    store.deleteItem(QStringLiteral("GRANT"));
    // After the store's delete, the tool's lookup prints nothing.
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), serviceName, QStringLiteral("account"),
                          QStringLiteral("GRANT")})
                  .output,
              QByteArray());
}

TEST_F(KeychainStoreSecretService, ItemThatIsNotTextFailsToDecode)
{
    // Writing through the backend directly skips the store's encoding and leaves bytes that are
    // not valid UTF-8.
    SecretServiceKeychain backend;
    ASSERT_EQ(backend.addItem(serviceName, QStringLiteral("GRANT"), "\xc3\x28"), keychainStatus::success);
    const auto failure = keychainFailure([&] { store.read(QStringLiteral("GRANT")); });
    EXPECT_EQ(failure.status, keychainStatus::decodeError);
}

// A bus that accepts the connection and then never says a word: the call must give up.
TEST(KeychainStoreWithoutAnswer, GivesUpWithKeychainError)
{
    // Threadsafe death tests re-run the test binary for the child, so the socket and the bus
    // override below exist only there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code reports the outcome. It exits 3 if the socket cannot be set up, 2 if
    // the read did not throw, 1 for a different error and 0 when the expected error came back.
    EXPECT_EXIT(
        {
            const QByteArray socketPath = QByteArray("/tmp/vesk-silent-bus-") + QByteArray::number(getpid());
            const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path));
            unlink(address.sun_path);
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0)
                std::_Exit(3);
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).constData(), 1);

            const KeychainStore silent(QStringLiteral("Vesk"),
                                       std::make_shared<SecretServiceKeychain>(std::chrono::milliseconds(200)));
            int outcome = 2;
            try {
                // Connecting to a listening socket succeeds even if nobody accepts, so the read
                // reaches a bus that stays silent.
                silent.read(QStringLiteral("GRANT"));
            } catch (const VeskShellError& error) {
                const auto* keychain = error.as<VeskShellError::KeychainError>();
                // The silent bus must surface as notAvailable, with the usual read message.
                outcome = keychain && keychain->status == keychainStatus::notAvailable
                                  && keychain->message == QStringLiteral("Unable to read Keychain item for GRANT.")
                              ? 0
                              : 1;
            }
            unlink(address.sun_path);
            std::_Exit(outcome);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KeychainStoreSecretService, OversizedSecretIsRefusedAndTheKeychainKeepsWorking)
{
    // A secret of 64 MiB, once sent, broke the process's bus connection for good.
    const auto failure
        = keychainFailure([&] { store.upsert(QStringLiteral("GRANT"), QString(maximumKeychainSecretSize + 1, u'a')); });
    EXPECT_EQ(failure.message, QStringLiteral("Unable to store a secret larger than 1 MiB for GRANT."));
    EXPECT_EQ(failure.status, keychainStatus::parameterError);
    // The backend enforces the cap too: given the bytes directly, addItem refuses them with the
    // same status.
    EXPECT_EQ(SecretServiceKeychain().addItem(serviceName, QStringLiteral("GRANT"),
                                              QByteArray(maximumKeychainSecretSize + 1, 'a')),
              keychainStatus::parameterError);

    // A normal write afterwards shows the keychain still works after the refusal.
    store.upsert(QStringLiteral("GRANT"), QStringLiteral("grant-1"));
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), QStringLiteral("grant-1"));
}

TEST_F(KeychainStoreSecretService, NamesHoldingNulReachNoOtherItem)
{
    store.upsert(QStringLiteral("GRANT"), QStringLiteral("grant-1"));
    const QString withNul = QStringLiteral("GRANT") + QChar(0) + QStringLiteral("x");

    // Any NUL in the account or the service name is refused with parameterError, for read, upsert
    // and delete alike.
    EXPECT_EQ(keychainFailure([&] { store.read(withNul); }).status, keychainStatus::parameterError);
    EXPECT_EQ(keychainFailure([&] { store.upsert(withNul, QStringLiteral("other")); }).status,
              keychainStatus::parameterError);
    EXPECT_EQ(keychainFailure([&] { store.deleteItem(withNul); }).status, keychainStatus::parameterError);
    const KeychainStore nulService(serviceName + QChar(0) + QStringLiteral("x"));
    EXPECT_EQ(keychainFailure([&] { nulService.read(QStringLiteral("GRANT")); }).status,
              keychainStatus::parameterError);

    // GRANT still holds its first secret, so the upsert with the NUL name did not reach it.
    EXPECT_EQ(store.read(QStringLiteral("GRANT")), QStringLiteral("grant-1"));
}

} // namespace
