/*
 * Tests the store that keeps a redeem grant in the keychain under one fixed service and account,
 * and withRecoverableAuthGrant, which saves the trimmed grant before running an operation and
 * clears it only after success. An in-memory keychain can be told to fail a chosen call, and the
 * operation returns what the keychain held while it ran, which proves the save happened first.
 * Cases cover success, a failed clear that is reported in the result instead of thrown, an
 * operation error that keeps the grant, a blank grant refused before anything runs, and a refused
 * save.
 */
#include "VeskShellCore/auth/VeskAuthError.h"
#include "VeskShellCore/auth/VeskAuthRecoveryStore.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/InMemoryKeychain.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::InMemoryKeychain;

namespace {

const QString service = QStringLiteral("Vesk");
const QString account = QStringLiteral("VESK_AUTH_REDEEM_GRANT");

// A distinct exception type so the test can check the operation's own error passes through
// unchanged.
struct OperationFailed {
    int code;
};

enum class Operation { returns, suspendsThenReturns, throws };

// What the operation saw in the keychain while it ran, so the grant is known to be stored
// before the redeem and not after it.
QCoro::Task<QString> runOperation(Operation kind, std::shared_ptr<InMemoryKeychain> keychain)
{
    // A zero-length sleep still suspends the coroutine once, checking that the grant stays saved
    // across a resume.
    if (kind == Operation::suspendsThenReturns)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (kind == Operation::throws)
        throw OperationFailed{7};
    // Success cases expect "grant-1", the trimmed form of grants given with spaces or newlines, so
    // the value was stored trimmed before the operation started.
    co_return QString::fromUtf8(keychain->item(service, account).value_or("<none>"));
}

struct CommitCase {
    const char* name;
    const char* grant;
    Operation operation;
    std::optional<InMemoryKeychain::Call> failingCall;
    // Expected outcome.
    enum { commits, authError, keychainError, operationError } outcome;
    // Expected recoveryGrantCleared of a committed result.
    bool cleared;
    // What the keychain holds afterwards; nullopt means no item.
    std::optional<QByteArray> grantLeft;
    friend void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }
};

class WithRecoverableAuthGrant : public ::testing::TestWithParam<CommitCase> {
protected:
    // Shared so the test keeps a handle to inspect the keychain and make its calls fail.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    VeskAuthRecoveryStore store{KeychainStore(service, keychain)};
};

TEST_P(WithRecoverableAuthGrant, KeepsTheGrantUntilTheOperationHasSucceeded)
{
    const auto& c = GetParam();
    if (c.failingCall)
        keychain->failCalls(*c.failingCall, keychainStatus::interactionNotAllowed);
    bool ran = false;
    const auto kind = c.operation;
    // The shared pointer is copied into the operation so it holds its own handle to the keychain.
    const auto backend = keychain;
    auto run = [&] {
        return awaitResult(withRecoverableAuthGrant(QString::fromUtf8(c.grant), store, [&ran, kind, backend] {
            ran = true;
            return runOperation(kind, backend);
        }));
    };

    switch (c.outcome) {
    case CommitCase::commits: {
        const auto commit = run();
        EXPECT_EQ(commit.value, QStringLiteral("grant-1"));
        EXPECT_EQ(commit.recoveryGrantCleared, c.cleared);
        break;
    }
    case CommitCase::authError:
        try {
            run();
            FAIL() << "no error";
        } catch (const VeskAuthError& error) {
            EXPECT_NE(error.as<VeskAuthError::InvalidResponse>(), nullptr);
        }
        break;
    case CommitCase::keychainError: EXPECT_THROW(run(), VeskShellError); break;
    case CommitCase::operationError:
        try {
            run();
            FAIL() << "no error";
        } catch (const OperationFailed& error) {
            EXPECT_EQ(error.code, 7);
        }
        break;
    }
    // The operation runs only once the grant is saved: it never runs for a blank grant or a
    // refused save.
    EXPECT_EQ(ran, c.outcome == CommitCase::commits || c.outcome == CommitCase::operationError);
    EXPECT_EQ(keychain->item(service, account), c.grantLeft);
    if (c.grantLeft && !c.failingCall) {
        // The store reads back the same trimmed grant the keychain holds.
        EXPECT_EQ(store.pendingGrant(), QString::fromUtf8(*c.grantLeft));
    }
}

// A failed remove still commits, with cleared false and the grant left in place for recovery; a
// thrown operation also leaves it in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithRecoverableAuthGrant,
    ::testing::Values(CommitCase{"success-clears", " grant-1\n", Operation::returns, std::nullopt, CommitCase::commits,
                                 true, std::nullopt},
                      CommitCase{"suspending-success-clears", "grant-1", Operation::suspendsThenReturns, std::nullopt,
                                 CommitCase::commits, true, std::nullopt},
                      CommitCase{"failed-delete-is-reported-not-thrown", "grant-1", Operation::returns,
                                 InMemoryKeychain::Call::remove, CommitCase::commits, false, "grant-1"},
                      CommitCase{"operation-error-keeps-grant", "\tgrant-1 ", Operation::throws, std::nullopt,
                                 CommitCase::operationError, false, "grant-1"},
                      CommitCase{"blank-grant-refused", " \n", Operation::returns, std::nullopt, CommitCase::authError,
                                 false, std::nullopt},
                      CommitCase{"keychain-refuses-save", "grant-1", Operation::returns, InMemoryKeychain::Call::add,
                                 CommitCase::keychainError, false, std::nullopt}));

// pendingGrant trims what it reads and treats blank as no grant, persist stores the trimmed value,
// clear removes the item, and a failing read throws VeskShellError instead of reporting no grant.
TEST(VeskAuthRecoveryStore, PendingGrantIsTrimmedAndBlankMeansNone)
{
    const auto keychain = std::make_shared<InMemoryKeychain>();
    const VeskAuthRecoveryStore store(KeychainStore(service, keychain));
    EXPECT_EQ(store.pendingGrant(), std::nullopt);

    store.persist(QStringLiteral(" grant-2\n"));
    EXPECT_EQ(keychain->item(service, account), QByteArray("grant-2"));
    EXPECT_EQ(store.pendingGrant(), QStringLiteral("grant-2"));

    keychain->setItem(service, account, "  \n");
    EXPECT_EQ(store.pendingGrant(), std::nullopt);
    keychain->setItem(service, account, " grant-3 ");
    EXPECT_EQ(store.pendingGrant(), QStringLiteral("grant-3"));

    store.clear();
    EXPECT_EQ(keychain->itemCount(), 0);

    keychain->failCalls(InMemoryKeychain::Call::copy, keychainStatus::interactionNotAllowed);
    EXPECT_THROW(store.pendingGrant(), VeskShellError);
}

// The store also accepts three callables for read, write and remove; persist trims before calling
// write, so " grant-4" arrives without its newline or space.
TEST(VeskAuthRecoveryStore, AnyThreeOperationsServe)
{
    std::optional<QString> saved;
    const VeskAuthRecoveryStore store([&] { return saved; }, [&](const QString& grant) { saved = grant; },
                                      [&] { saved.reset(); });
    store.persist(QStringLiteral("\ngrant-4 "));
    EXPECT_EQ(saved, QStringLiteral("grant-4"));
    store.clear();
    EXPECT_EQ(store.pendingGrant(), std::nullopt);
}

} // namespace
