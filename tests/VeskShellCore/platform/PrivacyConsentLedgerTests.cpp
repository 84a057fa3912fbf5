/*
 * Tests PrivacyConsentLedger: the JSON words it reads, the files it treats as empty, the ownership
 * and mode checks that decide whether it trusts a file, and how it writes. The fixture's ledger
 * path is two folders deep inside a temporary directory. store() writes a file there with mode
 * 0600 so it passes the trust checks. OwnershipOverride lets a test fake the owner and mode of one
 * path while everything else comes from the real file system. A ledger rereads its file on each
 * query, so tests rewrite the file under one ledger and query again.
 */
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

// The real file system, except that one path reports the owner and mode a test sets: a test
// running as root cannot make a file another account's.
class OwnershipOverride final : public FileAccess {
public:
    // Only the owner and mode of the one given path are replaced, and only if the real file system
    // finds that path. Every other field and path comes from the base FileAccess.
    OwnershipOverride(QString path, FileStatus status) : m_path(std::move(path)), m_status(status) {}
    std::optional<FileStatus> linkStatus(const QString& path) const override
    {
        std::optional<FileStatus> status = FileAccess::linkStatus(path);
        if (status && path == m_path) {
            status->ownerId = m_status.ownerId;
            status->mode = m_status.mode;
        }
        return status;
    }

private:
    QString m_path;
    FileStatus m_status;
};

// The stat result is not checked: a failed call leaves info zeroed and yields 0. The mask keeps
// only the permission bits, so 0100600 becomes 0600.
uint modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777u;
}

class LedgerFixture : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("config/vesk/privacy-consent.json")); }
    // The mode is set explicitly so the file is private whatever mode it was created with.
    void store(const QByteArray& json) const
    {
        writeTestFile(path(), json);
        ::chmod(QFile::encodeName(path()).constData(), 0600);
    }
    // A file that cannot be opened or parsed gives an empty object.
    QJsonObject stored() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir dir;
};

// Five words are understood. "granted" and the non-string true count as unknown, while
// screenRecording, absent from the file, is notDetermined.
TEST_F(LedgerFixture, ReadsEveryStoredWordAndCountsOthersAsUnknown)
{
    store(R"({"calendar":"authorized","reminders":"write_only","contacts":"denied","microphone":"restricted",
              "mail":"not_determined","messages":"granted","accessibility":true})");
    const PrivacyConsentLedger ledger(path());
    EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::authorized);
    EXPECT_EQ(ledger.consent(CapabilityKind::reminders), PrivacyConsent::writeOnly);
    EXPECT_EQ(ledger.consent(CapabilityKind::contacts), PrivacyConsent::denied);
    EXPECT_EQ(ledger.consent(CapabilityKind::microphone), PrivacyConsent::restricted);
    EXPECT_EQ(ledger.consent(CapabilityKind::mail), PrivacyConsent::notDetermined);
    EXPECT_EQ(ledger.consent(CapabilityKind::messages), PrivacyConsent::unknown);
    EXPECT_EQ(ledger.consent(CapabilityKind::accessibility), PrivacyConsent::unknown);
    EXPECT_EQ(ledger.consent(CapabilityKind::screenRecording), PrivacyConsent::notDetermined);
}

// Garbage, a JSON array and an empty file all read as no answers, as does a folder sitting at the
// file's path.
TEST_F(LedgerFixture, MissingUnreadableOrMalformedFilesAreEmpty)
{
    const PrivacyConsentLedger ledger(path());
    EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::notDetermined);
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray(R"(["calendar"])"), QByteArray()}) {
        store(bytes);
        EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::notDetermined) << bytes.constData();
    }
    QFile::remove(path());
    QDir().mkpath(path()); // a folder where the file should be
    EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::notDetermined);
}

// The file must belong to the effective user and have no group or world write bit. So 0644 is
// trusted, while 0620, 0602 and a file owned by another uid are not.
TEST_F(LedgerFixture, AFileOthersControlCountsAsEmpty)
{
    store(R"({"calendar":"authorized"})");
    const struct {
        uint owner;
        uint mode;
        PrivacyConsent expected;
    } cases[] = {
        {::geteuid(), 0600, PrivacyConsent::authorized},        {::geteuid(), 0644, PrivacyConsent::authorized},
        {::geteuid() + 1, 0600, PrivacyConsent::notDetermined}, {::geteuid(), 0620, PrivacyConsent::notDetermined},
        {::geteuid(), 0602, PrivacyConsent::notDetermined},
    };
    for (const auto& c : cases) {
        const PrivacyConsentLedger ledger(path(),
                                          std::make_shared<OwnershipOverride>(path(), FileStatus{c.owner, c.mode}));
        EXPECT_EQ(ledger.consent(CapabilityKind::calendar), c.expected) << c.owner << " " << std::oct << c.mode;
    }
}

// Each case starts from a private file holding the answers, then setUp makes it untrustworthy. The
// ledger must then report distrust, read nothing, refuse to record, and leave the file's bytes
// unchanged.
TEST_F(LedgerFixture, NeverWritesOverALedgerItDoesNotTrust)
{
    const QByteArray answers = R"({"calendar":"authorized","contacts":"denied"})";
    const QString folder = QFileInfo(path()).path();
    const QString outside = dir.filePath(QStringLiteral("outside.json"));
    const struct {
        const char* name;
        std::function<std::shared_ptr<FileAccess>()> setUp;
    } cases[] = {
        {"another account's file",
         [&] {
             return std::make_shared<OwnershipOverride>(path(), FileStatus{::geteuid() + 1, 0600});
         }},
        {"a group-writable file",
         [&] {
             return std::make_shared<OwnershipOverride>(path(), FileStatus{::geteuid(), 0620});
         }},
        {"a world-writable file",
         [&] {
             return std::make_shared<OwnershipOverride>(path(), FileStatus{::geteuid(), 0602});
         }},
        {"another account's folder",
         [&] {
             return std::make_shared<OwnershipOverride>(folder, FileStatus{::geteuid() + 1, 0700});
         }},
        {"a folder others may change",
         [&] {
             return std::make_shared<OwnershipOverride>(folder, FileStatus{::geteuid(), 0777});
         }},
        {"a link to a file of ours",
         [&] {
             // Even a symbolic link to a file this user owns is distrusted.
             QFile::remove(path());
             writeTestFile(outside, answers);
             QFile::link(outside, path());
             return std::make_shared<FileAccess>();
         }},
        {"a file that does not parse",
         [&] {
             store("{\"calendar\":");
             return std::make_shared<FileAccess>();
         }},
    };
    for (const auto& c : cases) {
        // outside is removed first so the link case always links to a newly written file.
        QFile::remove(outside);
        QFile::remove(path());
        store(answers);
        const PrivacyConsentLedger ledger(path(), c.setUp());
        const QByteArray before = [&] {
            QFile file(path());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        ASSERT_TRUE(ledger.distrust()) << c.name;
        EXPECT_TRUE(ledger.distrust()->startsWith("Vesk does not trust the privacy consent file")) << c.name;
        EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::notDetermined) << c.name;
        EXPECT_THROW(ledger.record(CapabilityKind::mail, PrivacyConsent::authorized), Error) << c.name;
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(file.readAll(), before) << c.name;
    }
    // The same answers in a file of ours are trusted.
    store(answers);
    EXPECT_FALSE(PrivacyConsentLedger(path()).distrust());
}

// Eight threads held at a latch start recording different subjects together, so a lost update
// would leave fewer than eight keys. The file is removed each round, so the writers also race to
// create it, over 30 rounds.
TEST_F(LedgerFixture, WritersRunningTogetherLoseNoAnswer)
{
    const QList<CapabilityKind> subjects{CapabilityKind::screenRecording, CapabilityKind::microphone,
                                         CapabilityKind::accessibility,   CapabilityKind::calendar,
                                         CapabilityKind::reminders,       CapabilityKind::contacts,
                                         CapabilityKind::messages,        CapabilityKind::mail};
    const PrivacyConsentLedger ledger(path());
    for (int round = 0; round < 30; ++round) {
        QFile::remove(path());
        std::latch ready(subjects.size());
        std::vector<std::thread> writers;
        for (const CapabilityKind subject : subjects) {
            writers.emplace_back([&, subject] {
                ready.arrive_and_wait();
                ledger.record(subject, PrivacyConsent::denied);
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        ASSERT_EQ(stored().size(), subjects.size()) << "round " << round;
    }
}

TEST_F(LedgerFixture, RecordingKeepsOtherKeysAndWritesPrivately)
{
    const PrivacyConsentLedger ledger(path());
    // The first record creates the folder as 0700 and the file as 0600.
    ledger.record(CapabilityKind::contacts, PrivacyConsent::authorized);
    EXPECT_EQ(modeOf(QFileInfo(path()).path()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);

    // future_subject, a key the ledger does not know, survives later records untouched.
    QJsonObject edited = stored();
    edited.insert(QStringLiteral("future_subject"), QStringLiteral("whatever"));
    store(QJsonDocument(edited).toJson());
    ledger.record(CapabilityKind::calendar, PrivacyConsent::writeOnly);
    ledger.record(CapabilityKind::contacts, PrivacyConsent::denied);
    EXPECT_EQ(stored(), (QJsonObject{{QStringLiteral("calendar"), QStringLiteral("write_only")},
                                     {QStringLiteral("contacts"), QStringLiteral("denied")},
                                     {QStringLiteral("future_subject"), QStringLiteral("whatever")}}));
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(ledger.consent(CapabilityKind::calendar), PrivacyConsent::writeOnly);
    // Nothing but the ledger is left in its folder.
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("privacy-consent.json")});
}

TEST_F(LedgerFixture, AnOpenFolderIsClosedOnTheNextWrite)
{
    // A folder that already exists with mode 0755 is tightened to 0700 by the next record. Unlike
    // 0777, 0755 lets no one else change the folder, so the write goes ahead.
    QDir().mkpath(QFileInfo(path()).path());
    ::chmod(QFile::encodeName(QFileInfo(path()).path()).constData(), 0755);
    PrivacyConsentLedger(path()).record(CapabilityKind::mail, PrivacyConsent::denied);
    EXPECT_EQ(modeOf(QFileInfo(path()).path()), 0700u);
}

TEST_F(LedgerFixture, RefusesWhatItCannotRecord)
{
    const PrivacyConsentLedger ledger(path());
    // fullDiskAccess and iCloud cannot be recorded, and unknown is no answer. All three throw, and
    // no file is written.
    EXPECT_THROW(ledger.record(CapabilityKind::fullDiskAccess, PrivacyConsent::authorized), Error);
    EXPECT_THROW(ledger.record(CapabilityKind::iCloud, PrivacyConsent::authorized), Error);
    EXPECT_THROW(ledger.record(CapabilityKind::calendar, PrivacyConsent::unknown), Error);
    EXPECT_FALSE(QFileInfo::exists(path()));

    // A file where the ledger's folder must be makes the write fail with Error.
    writeTestFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    const PrivacyConsentLedger blocked(dir.filePath(QStringLiteral("blocked/vesk/privacy-consent.json")));
    EXPECT_THROW(blocked.record(CapabilityKind::calendar, PrivacyConsent::authorized), Error);
}

TEST(PrivacyConsentLedgerPath, FollowsAnAbsoluteConfigHomeOnly)
{
    QProcessEnvironment environment;
    // An absolute XDG_CONFIG_HOME is used without doubling its trailing slash. A relative one is
    // ignored like an unset one, falling back to .config under the home folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/cfg/"));
    EXPECT_EQ(PrivacyConsentLedger::defaultPath(environment), QStringLiteral("/tmp/cfg/vesk/privacy-consent.json"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative/cfg"));
    EXPECT_TRUE(PrivacyConsentLedger::defaultPath(environment).endsWith(u"/.config/vesk/privacy-consent.json"));
    EXPECT_TRUE(
        PrivacyConsentLedger::defaultPath(QProcessEnvironment()).endsWith(u"/.config/vesk/privacy-consent.json"));
    EXPECT_TRUE(QDir::isAbsolutePath(PrivacyConsentLedger::defaultPath(QProcessEnvironment())));
}

} // namespace
