/*
 * Exercises VeskAuthSessionStore against a real INI file in a temporary folder, with its clock
 * pinned to fixedNow so timestamps are predictable. Each test writes through the store and then
 * checks what was persisted. It does so either by reading the raw QSettings values or by opening a
 * second store over the same path. The cases cover the installation ID, sign-in preparation,
 * record encoding, which stored values read back as absent, and the file's owner-only permissions
 * and lock handling.
 */
#include "VeskShellCore/auth/VeskAuthPKCE.h"
#include "VeskShellCore/auth/VeskAuthSessionStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Carries a 250 ms fraction, so the encoding test can see whether sub-second precision survives
// storage.
const QDateTime fixedNow = QDateTime::fromMSecsSinceEpoch(1765560615250, Qt::UTC);

// Gives each test one store and one QSettings over the same file, so a test can write through
// either and inspect through the other.
class VeskAuthSessionStoreTest : public ::testing::Test {
protected:
    // Keys arrive as Latin-1 C strings, the form of the key constants the store exposes.
    QString key(const char* name) const { return QString::fromLatin1(name); }
    // Reads the setting directly, bypassing the store's decoding, so tests can check the exact
    // stored type and bytes.
    QVariant raw(const char* name) const { return defaults->value(key(name)); }
    void setRaw(const char* name, const QVariant& value) { defaults->setValue(key(name), value); }

    // Members initialise in declaration order: folder must exist before path is derived from it,
    // and defaults must be open before store takes its share.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Preferences/ai.velbrin.vesk.ini"));
    // Shared with store, so raw reads and writes here see the same settings object the store uses.
    std::shared_ptr<QSettings> defaults = std::make_shared<QSettings>(path, QSettings::IniFormat);
    // The injected clock replaces the store's time source; the other stores built in these tests
    // are given only settings.
    VeskAuthSessionStore store{defaults, [] { return fixedNow; }};
};

TEST_F(VeskAuthSessionStoreTest, InstallationIDIsCreatedOnceAsLowerCaseText)
{
    const QString id = store.installationID();
    // Expects the canonical 8-4-4-4-12 hexadecimal form, lower case only.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    // A second call returns the stored value instead of generating a new one.
    EXPECT_EQ(store.installationID(), id);
    // The ID is kept as text, not as data.
    EXPECT_EQ(raw(VeskAuthSessionStore::installationIDKey).typeId(), QMetaType::QString);
    // A store over a fresh look at the same file sees the same id.
    EXPECT_EQ(VeskAuthSessionStore(std::make_shared<QSettings>(path, QSettings::IniFormat)).installationID(), id);
}

TEST_F(VeskAuthSessionStoreTest, StoredInstallationIDIsTrimmedOrReplacedWhenBlank)
{
    setRaw(VeskAuthSessionStore::installationIDKey, QStringLiteral("  ABC-Install\n"));
    EXPECT_EQ(store.installationID(), QStringLiteral("ABC-Install"));
    // The trimmed form is returned without being written back; the raw value keeps its spaces and
    // newline.
    EXPECT_EQ(raw(VeskAuthSessionStore::installationIDKey).toString(), QStringLiteral("  ABC-Install\n"));

    // Whitespace-only text and a byte array are both unusable, and each is replaced by a fresh ID.
    for (const QVariant& unusable : {QVariant(QStringLiteral(" \n ")), QVariant(QByteArray("data-not-text"))}) {
        setRaw(VeskAuthSessionStore::installationIDKey, unusable);
        const QString replaced = store.installationID();
        // 36 characters is the length of the UUID form checked in the first test.
        EXPECT_EQ(replaced.size(), 36);
        // The replacement is written back, so later reads return it.
        EXPECT_EQ(raw(VeskAuthSessionStore::installationIDKey).toString(), replaced);
    }
}

TEST_F(VeskAuthSessionStoreTest, PrepareSignInStoresTheSessionItReturns)
{
    // Leading and trailing whitespace plus mixed case: the email comes back trimmed and
    // lower-cased.
    const VeskPreparedAuthRequest prepared = store.prepareSignIn(QStringLiteral("  Ada.Lovelace@Example.ORG\n"));
    const VeskPendingAuthSession& session = prepared.pendingSession;
    EXPECT_EQ(session.email, QStringLiteral("ada.lovelace@example.org"));
    // createdAt comes from the injected clock, not from system time.
    EXPECT_EQ(session.createdAt, fixedNow);
    // Verifier and state are each two upper-case UUIDs run together, 72 characters in all.
    const QRegularExpression twoUuids(
        QStringLiteral("^([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}){2}$"));
    EXPECT_TRUE(twoUuids.match(session.codeVerifier).hasMatch()) << session.codeVerifier.toStdString();
    EXPECT_TRUE(twoUuids.match(session.clientState).hasMatch()) << session.clientState.toStdString();
    EXPECT_NE(session.codeVerifier, session.clientState);
    // The challenge is the S256 transform of the stored verifier, computed by VeskAuthPKCE.
    EXPECT_EQ(prepared.codeChallenge, VeskAuthPKCE::s256CodeChallenge(session.codeVerifier));
    EXPECT_EQ(prepared.installationID, store.installationID());
    // The returned session is also persisted and reads back equal.
    EXPECT_EQ(store.pendingSession(), session);

    // A second sign-in replaces the pending session with fresh secrets but keeps the installation
    // ID.
    const VeskPreparedAuthRequest second = store.prepareSignIn(QStringLiteral("ada@example.org"));
    EXPECT_NE(second.pendingSession.codeVerifier, session.codeVerifier);
    EXPECT_NE(second.pendingSession.clientState, session.clientState);
    EXPECT_NE(second.codeChallenge, prepared.codeChallenge);
    EXPECT_EQ(second.installationID, prepared.installationID);
    EXPECT_EQ(store.pendingSession(), second.pendingSession);
}

TEST_F(VeskAuthSessionStoreTest, RecordsAreStoredAsCompactJsonData)
{
    store.prepareSignIn(QStringLiteral("ada@example.org"));
    const QVariant stored = raw(VeskAuthSessionStore::pendingSessionKey);
    // Records are stored as a byte array rather than text; the undecodable cases show text is
    // refused.
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    // No newline, so the JSON is written in compact form.
    EXPECT_FALSE(stored.toByteArray().contains('\n'));
    const QJsonObject json = QJsonDocument::fromJson(stored.toByteArray()).object();
    // fixedNow is 1765560615250 ms; the record holds seconds as a double with the .25 fraction
    // intact, counted from a different origin than the milliseconds-since-epoch value.
    EXPECT_DOUBLE_EQ(json.value(u"createdAt").toDouble(), 787253415.25);
    // With neither a sign-out nor a desired state, the intent is left out, not null.
    EXPECT_FALSE(json.contains(u"assistantResumeIntent"));
}

// One combination of a stored sign-out transaction and desired state, with the intent
// prepareSignIn should copy into the pending session.
struct ResumeIntentCase {
    const char* name;
    std::optional<VeskAuthSignOutTransaction> transaction;
    std::optional<VeskAuthAssistantResumeIntent> desiredState;
    std::optional<VeskAuthAssistantResumeIntent> expected;
    // Lets gtest print a failing case by its name instead of its raw bytes.
    friend void PrintTo(const ResumeIntentCase& c, std::ostream* os) { *os << c.name; }
};

class PrepareSignInResumeIntent : public VeskAuthSessionStoreTest,
                                  public ::testing::WithParamInterface<ResumeIntentCase> {};

TEST_P(PrepareSignInResumeIntent, PrefersTheSignOutTransaction)
{
    const auto& c = GetParam();
    if (c.transaction)
        store.persistSignOutTransaction(*c.transaction);
    if (c.desiredState)
        store.persistAssistantDesiredState(*c.desiredState);
    // When both are stored, the transaction's intent wins over the desired state.
    EXPECT_EQ(store.prepareSignIn(QStringLiteral("a@b.c")).pendingSession.assistantResumeIntent, c.expected);
    EXPECT_EQ(store.pendingSession()->assistantResumeIntent, c.expected);
    // Preparing leaves both where they were.
    EXPECT_EQ(store.signOutTransaction(), c.transaction);
    EXPECT_EQ(store.assistantDesiredState(), c.desiredState);
}

// A completed sign-out whose intent differs from the desired state in the "both" case, so that
// case shows which source is chosen.
const VeskAuthSignOutTransaction stoppedWhileRunning{VeskAuthAssistantResumeIntent(true, true),
                                                     VeskAuthSignOutPhase::signedOut};

// The "neither" case yields no intent at all, matching the field being left out of the JSON.
INSTANTIATE_TEST_SUITE_P(
    Sources, PrepareSignInResumeIntent,
    ::testing::Values(ResumeIntentCase{"both", stoppedWhileRunning, VeskAuthAssistantResumeIntent(true, false),
                                       VeskAuthAssistantResumeIntent(true, true)},
                      ResumeIntentCase{"desired-only", std::nullopt, VeskAuthAssistantResumeIntent(true, false),
                                       VeskAuthAssistantResumeIntent(true, false)},
                      ResumeIntentCase{"transaction-only", stoppedWhileRunning, std::nullopt,
                                       VeskAuthAssistantResumeIntent(true, true)},
                      ResumeIntentCase{"neither", std::nullopt, std::nullopt, std::nullopt}));

TEST_F(VeskAuthSessionStoreTest, RecordsRoundTripAndClear)
{
    // Hand-built values rather than prepareSignIn output, so each field's round trip is checked
    // exactly.
    const VeskPendingAuthSession session{QStringLiteral("ada@example.org"), QStringLiteral("VERIFIER"),
                                         QStringLiteral("STATE"), fixedNow,
                                         VeskAuthAssistantResumeIntent(false, false)};
    const VeskAuthSignOutTransaction transaction{VeskAuthAssistantResumeIntent(true, false),
                                                 VeskAuthSignOutPhase::assistantStopped};
    store.persistPendingSession(session);
    store.persistSignOutTransaction(transaction);
    store.persistAssistantDesiredState(VeskAuthAssistantResumeIntent(false, true));

    // A new QSettings on the same path reads from the file, not from store's in-memory state.
    const VeskAuthSessionStore reopened(std::make_shared<QSettings>(path, QSettings::IniFormat));
    EXPECT_EQ(reopened.pendingSession(), session);
    EXPECT_EQ(reopened.signOutTransaction(), transaction);
    // The desired state written as (false, true) reads back equal to (true, true).
    EXPECT_EQ(reopened.assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));

    // Clearing covers only the session and the transaction; the desired state remains.
    store.clearPendingSession();
    store.clearSignOutTransaction();
    EXPECT_EQ(store.pendingSession(), std::nullopt);
    EXPECT_EQ(store.signOutTransaction(), std::nullopt);
    // The key is removed, not set to an empty value.
    EXPECT_FALSE(defaults->contains(key(VeskAuthSessionStore::pendingSessionKey)));
    EXPECT_TRUE(store.assistantDesiredState().has_value());
}

// One bad value under one key, to show that a decoding failure reads as absence.
struct UndecodableCase {
    const char* name;
    const char* key;
    QVariant stored;
    friend void PrintTo(const UndecodableCase& c, std::ostream* os) { *os << c.name; }
};

class UndecodableStoredRecord : public VeskAuthSessionStoreTest,
                                public ::testing::WithParamInterface<UndecodableCase> {};

TEST_P(UndecodableStoredRecord, ReadsAsAbsentAndStays)
{
    const auto& c = GetParam();
    setRaw(c.key, c.stored);
    // The other two keys are unset, so all three getters return nothing; only the getter for c.key
    // exercises a failed decode.
    EXPECT_FALSE(store.pendingSession().has_value());
    EXPECT_FALSE(store.signOutTransaction().has_value());
    EXPECT_FALSE(store.assistantDesiredState().has_value());
    // Reading neither repairs nor deletes the bad value.
    EXPECT_EQ(raw(c.key), c.stored);
}

// Has email, verifier and createdAt but no clientState, so a required field is missing.
const QByteArray sessionWithoutClientState = R"({"email":"a@b.c","codeVerifier":"V","createdAt":1})";

// The same JSON stored as text is refused because records must be byte arrays; an unknown phase
// name and a plain number are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableStoredRecord,
    ::testing::Values(
        UndecodableCase{"session-without-client-state", VeskAuthSessionStore::pendingSessionKey,
                        QVariant(sessionWithoutClientState)},
        UndecodableCase{
            "session-as-text-not-data", VeskAuthSessionStore::pendingSessionKey,
            QVariant(QString::fromUtf8(R"({"email":"a@b.c","codeVerifier":"V","clientState":"S","createdAt":1})"))},
        UndecodableCase{"session-not-json", VeskAuthSessionStore::pendingSessionKey, QVariant(QByteArray("{oops"))},
        UndecodableCase{
            "transaction-unknown-phase", VeskAuthSessionStore::signOutTransactionKey,
            QVariant(QByteArray(R"({"resumeIntent":{"wasInstalled":true,"wasRunning":true},"phase":"paused"})"))},
        UndecodableCase{"desired-state-as-number", VeskAuthSessionStore::assistantDesiredStateKey, QVariant(7)}));

TEST_F(VeskAuthSessionStoreTest, SeedStoresOnlyWhenNothingIsStored)
{
    // Nothing is stored yet, so the seed is written and returned; seeding (false, true) gives a
    // value equal to (true, true).
    EXPECT_EQ(store.seedAssistantDesiredStateIfAbsent(false, true), VeskAuthAssistantResumeIntent(true, true));
    EXPECT_EQ(store.assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));

    // A hand-written record with wasRunning set but wasInstalled clear.
    setRaw(VeskAuthSessionStore::assistantDesiredStateKey, QByteArray(R"({"wasInstalled":false,"wasRunning":true})"));
    const QVariant before = raw(VeskAuthSessionStore::assistantDesiredStateKey);
    // A record already exists, so the seed arguments are ignored and the stored record comes back
    // field for field.
    const auto seeded = store.seedAssistantDesiredStateIfAbsent(false, false);
    EXPECT_FALSE(seeded.wasInstalled);
    EXPECT_TRUE(seeded.wasRunning);
    // The stored bytes are not rewritten.
    EXPECT_EQ(raw(VeskAuthSessionStore::assistantDesiredStateKey), before);
}

TEST_F(VeskAuthSessionStoreTest, DefaultsFileIsOwnerOnlyAfterEveryWrite)
{
    // A file another program made with the usual umask.
    {
        // Written with plain QSettings, not the store, so the file gets the process's default
        // permissions.
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QStringLiteral("unrelated"), 1);
    }
    ASSERT_TRUE(QFile::exists(path));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Masks to the nine owner, group and other bits; QFile::permissions also reports the current
    // user's bits, which would skew the comparison.
    const auto accessBits = [&] {
        return QFile::permissions(path)
               & (ownerOnly | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                  | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    };
    store.prepareSignIn(QStringLiteral("ada@example.org"));
    // The file ends up exactly owner read and write: group and other bits are stripped and no
    // execute bit is added.
    EXPECT_EQ(accessBits(), ownerOnly);
    store.clearPendingSession();
    // Removing a key is also a write, and it leaves the same bits.
    EXPECT_EQ(accessBits(), ownerOnly);

    // A store over a file that does not exist yet creates it owner-only.
    const QString fresh = folder.filePath(QStringLiteral("new/defaults.ini"));
    // The folder "new" does not exist yet; installationID() writes a new ID, so the store creates
    // both folder and file.
    VeskAuthSessionStore(std::make_shared<QSettings>(fresh, QSettings::IniFormat)).installationID();
    // Only group and other read and write bits are checked for the new file.
    EXPECT_EQ(QFile::permissions(fresh) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(VeskAuthSessionStoreTest, WriterKilledWhileLockingCostsTheNextWriterNoWait)
{
    // Creates the defaults file first, so the abandoned lock sits next to an existing file.
    store.installationID();
    // What a writer killed right after creating the lock leaves: an empty lock file that
    // nobody holds. QSettings waits 30 s for such a file to age.
    const QString lockFile = path + QStringLiteral(".lock");
    QFile abandoned(lockFile);
    // Opening for writing and closing at once leaves an empty lock file with no holder.
    ASSERT_TRUE(abandoned.open(QIODevice::WriteOnly));
    abandoned.close();

    QElapsedTimer timer;
    timer.start();
    store.persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, false));
    // Well under the 30 s stale-lock wait, so the store does not sit out the abandoned lock.
    EXPECT_LT(timer.elapsed(), 10000);
    // The abandoned lock file is gone after the write.
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(VeskAuthSessionStore(std::make_shared<QSettings>(path, QSettings::IniFormat)).assistantDesiredState(),
              VeskAuthAssistantResumeIntent(true, false));
    // A write that went past the stale lock still leaves the file closed to group and others.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

} // namespace
