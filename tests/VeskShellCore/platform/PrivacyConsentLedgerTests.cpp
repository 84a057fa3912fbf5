#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

// The real file system, except that the ledger file reports the owner and mode a test sets:
// a test running as root cannot make a file another account's.
class OwnershipOverride final : public FileAccess {
public:
    OwnershipOverride(QString path, FileStatus status) : m_path(std::move(path)), m_status(status) {}
    std::optional<FileStatus> status(const QString& path) const override
    {
        return path == m_path ? std::optional(m_status) : FileAccess::status(path);
    }

private:
    QString m_path;
    FileStatus m_status;
};

uint modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777u;
}

class LedgerFixture : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("config/vesk/privacy-consent.json")); }
    void store(const QByteArray& json) const
    {
        writeTestFile(path(), json);
        ::chmod(QFile::encodeName(path()).constData(), 0600);
    }
    QJsonObject stored() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir dir;
};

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

TEST_F(LedgerFixture, RecordingKeepsOtherKeysAndWritesPrivately)
{
    const PrivacyConsentLedger ledger(path());
    ledger.record(CapabilityKind::contacts, PrivacyConsent::authorized);
    EXPECT_EQ(modeOf(QFileInfo(path()).path()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);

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
    QDir().mkpath(QFileInfo(path()).path());
    ::chmod(QFile::encodeName(QFileInfo(path()).path()).constData(), 0755);
    PrivacyConsentLedger(path()).record(CapabilityKind::mail, PrivacyConsent::denied);
    EXPECT_EQ(modeOf(QFileInfo(path()).path()), 0700u);
}

TEST_F(LedgerFixture, RefusesWhatItCannotRecord)
{
    const PrivacyConsentLedger ledger(path());
    EXPECT_THROW(ledger.record(CapabilityKind::fullDiskAccess, PrivacyConsent::authorized), Error);
    EXPECT_THROW(ledger.record(CapabilityKind::iCloud, PrivacyConsent::authorized), Error);
    EXPECT_THROW(ledger.record(CapabilityKind::calendar, PrivacyConsent::unknown), Error);
    EXPECT_FALSE(QFileInfo::exists(path()));

    writeTestFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    const PrivacyConsentLedger blocked(dir.filePath(QStringLiteral("blocked/vesk/privacy-consent.json")));
    EXPECT_THROW(blocked.record(CapabilityKind::calendar, PrivacyConsent::authorized), Error);
}

TEST(PrivacyConsentLedgerPath, FollowsAnAbsoluteConfigHomeOnly)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/cfg/"));
    EXPECT_EQ(PrivacyConsentLedger::defaultPath(environment), QStringLiteral("/tmp/cfg/vesk/privacy-consent.json"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative/cfg"));
    EXPECT_TRUE(PrivacyConsentLedger::defaultPath(environment).endsWith(u"/.config/vesk/privacy-consent.json"));
    EXPECT_TRUE(
        PrivacyConsentLedger::defaultPath(QProcessEnvironment()).endsWith(u"/.config/vesk/privacy-consent.json"));
    EXPECT_TRUE(QDir::isAbsolutePath(PrivacyConsentLedger::defaultPath(QProcessEnvironment())));
}

} // namespace
