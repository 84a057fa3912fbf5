/*
 * Tests the privacy settings window, which shows each capability's consent as read from a
 * PrivacyConsentLedger file, and full disk access from a scan callback instead. The fixture gives
 * each test a ledger in a temporary folder and a scan that counts its calls and always reports
 * denied. The tests cover which pane an anchor opens, how allow and deny buttons write the ledger,
 * and how the window follows changes made through a second ledger on the same path, including
 * folders above it renamed, made again, linked or opened to others. FileAccess subclasses sit
 * between a ledger and the file system to count reads of the ledger or make it look owned by
 * another account.
 */
#include "VeskShellApp/ui/PrivacySettingsWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vesk;

namespace {

// Written over, as an editor that keeps the file does.
void editInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate reuses the file already at the path instead of writing a new one beside it, so the
    // window must notice a change to the very file it already follows; a failed open returns from
    // this helper only.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(bytes);
}

class PrivacySettingsWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before the ledger takes its
    // path and the ledger before the window takes it; reordering these would hand over members not
    // yet built.
    QTemporaryDir folder;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
    // Counts how often the window asked for the full disk access status.
    int scans = 0;
    PrivacySettingsWindow window{ledger, [this] {
                                     ++scans;
                                     // Detail and remedy are later shown joined by a space as "Not
                                     // readable. Grant it."; the empty braces leave the last
                                     // member at its default.
                                     return CapabilityStatus{CapabilityKind::fullDiskAccess,
                                                             CapabilityAuthorizationState::denied,
                                                             "Not readable.",
                                                             QString("Grant it."),
                                                             {}};
                                 }};
};

TEST_F(PrivacySettingsWindowTest, ShowsThePaneAnAnchorNamesAndTheFirstForAnyOther)
{
    window.showPrivacyPane("Privacy_Calendars");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentPane(), "Privacy_Calendars");
    window.showPrivacyPane("Privacy_Automation");
    EXPECT_EQ(window.currentPane(), "Privacy_Automation");
    // An unknown name and an empty one both fall back to Privacy_AllFiles, the pane shown first.
    window.showPrivacyPane("Privacy_Nothing");
    EXPECT_EQ(window.currentPane(), "Privacy_AllFiles");
    window.showPrivacyPane("");
    EXPECT_EQ(window.currentPane(), "Privacy_AllFiles");
}

TEST_F(PrivacySettingsWindowTest, AllowAndDenyWriteTheLedgerAndFullDiskAccessShowsItsScan)
{
    window.showPrivacyPane("Privacy_Automation");
    auto* mailState = window.findChild<QLabel*>("state-mail");
    ASSERT_TRUE(mailState);
    // A capability with nothing recorded in the ledger reads "Not decided yet".
    EXPECT_EQ(mailState->text(), "Not decided yet");
    window.findChild<QPushButton*>("allow-mail")->click();
    // The window holds this same ledger object, so reading it back checks what the click stored,
    // not just the label.
    EXPECT_EQ(ledger->consent(CapabilityKind::mail), PrivacyConsent::authorized);
    EXPECT_EQ(mailState->text(), "Allowed");
    window.findChild<QPushButton*>("deny-messages")->click();
    EXPECT_EQ(ledger->consent(CapabilityKind::messages), PrivacyConsent::denied);
    EXPECT_EQ(window.findChild<QLabel*>("state-messages")->text(), "Denied");

    window.showPrivacyPane("Privacy_AllFiles");
    // Full disk access has no allow button: its state comes from the scan, shown as the lowercase
    // state word rather than the ledger's wording.
    EXPECT_FALSE(window.findChild<QPushButton*>("allow-full_disk_access"));
    EXPECT_EQ(window.findChild<QLabel*>("state-full_disk_access")->text(), "denied");
    EXPECT_EQ(window.findChild<QLabel*>("detail-full_disk_access")->text(), "Not readable. Grant it.");
    // At least one scan, since the window may scan more than once while showing the pane.
    EXPECT_GE(scans, 1);
}

TEST_F(PrivacySettingsWindowTest, FollowsTheLedgerWhileItShowsAndReadsItAgainWhenShown)
{
    window.showPrivacyPane("Privacy_Calendars");
    auto* calendarState = window.findChild<QLabel*>("state-calendar");
    window.findChild<QPushButton*>("allow-calendar")->click();
    ASSERT_EQ(calendarState->text(), "Allowed");

    // Another writer (the consent dialog, the helper, a hand edit) changes the file.
    const PrivacyConsentLedger other(ledger->path());
    other.record(CapabilityKind::calendar, PrivacyConsent::denied);
    // qWaitFor keeps the event loop running for up to ten seconds, as the change reaches the
    // window asynchronously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calendarState->text() == "Denied"; }, 10'000));

    window.hide();
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    // Showing the window again reads the ledger at once, so the label is right without waiting
    // even though the change came while it was hidden.
    window.show();
    EXPECT_EQ(calendarState->text(), "Allowed");
}

TEST(PrivacySettingsWindowFollowing, FollowsTheLedgerThroughAnyChangeOfItsFileOrTheFoldersAboveIt)
{
    // The configuration folder does not exist yet as the window opens.
    QTemporaryDir home;
    const QString config = home.path() + "/config";
    const QString folder = config + "/vesk";
    const QString path = folder + "/privacy-consent.json";
    PrivacySettingsWindow window(std::make_shared<PrivacyConsentLedger>(path), [] { return CapabilityStatus{}; });
    window.showPrivacyPane("Privacy_Calendars");
    auto* state = window.findChild<QLabel*>("state-calendar");
    auto* notice = window.findChild<QLabel*>("ledger-notice");
    ASSERT_EQ(state->text(), "Not decided yet");
    // Waits up to ten seconds for the calendar label to read the given text.
    const auto shows = [&](const QString& text) { return QTest::qWaitFor([&] { return state->text() == text; }, 10'000); };
    // A failed ASSERT inside this lambda returns from the lambda only; the test itself carries on.
    const auto rename = [](const QString& from, const QString& to) { ASSERT_TRUE(QDir().rename(from, to)); };
    const PrivacyConsentLedger other(path);

    // The folders do not exist yet; this first record creates the file, so the window has to
    // follow a path that was not there when it opened.
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    EXPECT_TRUE(shows("Allowed"));

    // The folder renamed away, made again, then edited.
    rename(folder, config + "/vesk.old");
    // With the folder renamed away the file is gone from the path, so the label falls back to
    // undecided.
    EXPECT_TRUE(shows("Not decided yet"));
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    EXPECT_TRUE(shows("Allowed"));
    other.record(CapabilityKind::calendar, PrivacyConsent::denied);
    EXPECT_TRUE(shows("Denied"));

    // A folder further up renamed away and made again.
    rename(config, home.path() + "/config.old");
    EXPECT_TRUE(shows("Not decided yet"));
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    EXPECT_TRUE(shows("Allowed"));

    // Opened to others, the ledger is no longer trusted.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
    EXPECT_TRUE(shows("Not decided yet"));
    EXPECT_TRUE(notice->isVisible());

    // Edited in place, as an editor that writes over the file does.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Taking the extra bits away brings back the last recorded choice with no new write.
    EXPECT_TRUE(shows("Allowed"));
    editInPlace(path, R"({"calendar": "denied"})");
    EXPECT_TRUE(shows("Denied"));
}

// A place for folders whose way from the root sees no other activity: the tests that run at
// the same time keep the temporary folder busy, and any change on the way would make the
// window look again by chance.
QString quietPlace()
{
    // QTemporaryDir fills the trailing XXXXXX with random characters, so the two folders made from
    // this template in one test differ.
    return QStringLiteral(VESK_BINARY_DIR "/privacy-window-XXXXXX");
}

// The configuration folder is a link to a folder elsewhere, where nothing else happens: what it
// leads to renamed away and made again, edited in place, and the link pointed elsewhere.
TEST(PrivacySettingsWindowFollowing, FollowsTheLedgerThroughALinkedConfigurationFolder)
{
    QTemporaryDir home(quietPlace());
    QTemporaryDir elsewhere(quietPlace());
    const QString target = elsewhere.path() + "/config";
    const QString link = home.path() + "/config";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, link));
    const QString path = link + "/vesk/privacy-consent.json";
    PrivacySettingsWindow window(std::make_shared<PrivacyConsentLedger>(path), [] { return CapabilityStatus{}; });
    window.showPrivacyPane("Privacy_Calendars");
    auto* state = window.findChild<QLabel*>("state-calendar");
    const auto shows
        = [&](const QString& text) { return QTest::qWaitFor([&] { return state->text() == text; }, 10'000); };
    const PrivacyConsentLedger other(path);
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    ASSERT_TRUE(shows("Allowed"));

    // The folder the link leads to is renamed away, while the link itself stays and now leads
    // nowhere.
    ASSERT_TRUE(QDir().rename(target, elsewhere.path() + "/config.old"));
    EXPECT_TRUE(shows("Not decided yet"));
    ASSERT_TRUE(QDir().mkpath(target));
    other.record(CapabilityKind::calendar, PrivacyConsent::denied);
    EXPECT_TRUE(shows("Denied"));
    editInPlace(path, R"({"calendar": "authorized"})");
    EXPECT_TRUE(shows("Allowed"));

    const QString second = elsewhere.path() + "/second";
    // A second ledger tree is written straight to disk, holding denied, before the link is pointed
    // at it.
    PrivacyConsentLedger(second + "/vesk/privacy-consent.json")
        .record(CapabilityKind::calendar, PrivacyConsent::denied);
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(second, link));
    // The path is unchanged, but through the repointed link it now leads to the second tree's
    // file.
    EXPECT_TRUE(shows("Denied"));
    // Written through the new link, so this lands in the second tree.
    other.record(CapabilityKind::calendar, PrivacyConsent::authorized);
    EXPECT_TRUE(shows("Allowed"));
}

// Reads the ledger's file system through the real one, counting reads of the ledger itself.
class CountingFiles final : public FileAccess {
public:
    explicit CountingFiles(QString ledger) : m_ledger(std::move(ledger)) {}
    // Counts only lookups of exactly the ledger path; reads is mutable so this const override can
    // count.
    std::optional<FileStatus> linkStatus(const QString& path) const override
    {
        if (path == m_ledger)
            ++reads;
        return FileAccess::linkStatus(path);
    }
    mutable std::atomic<int> reads{0};

private:
    QString m_ledger;
};

// A busy home folder, and the user's files beside the ledger, some named like our own
// temporaries: none of it concerns the ledger, so none of it reads the ledger again.
TEST(PrivacySettingsWindowFollowing, ChangesBesideTheLedgersWayReadNothing)
{
    QTemporaryDir home;
    const QString folder = home.path() + "/config/vesk";
    const QString path = folder + "/privacy-consent.json";
    PrivacyConsentLedger(path).record(CapabilityKind::calendar, PrivacyConsent::denied);
    auto files = std::make_shared<CountingFiles>(path);
    PrivacySettingsWindow window(std::make_shared<PrivacyConsentLedger>(path, files),
                                 [] { return CapabilityStatus{}; });
    window.showPrivacyPane("Privacy_Calendars");
    auto* state = window.findChild<QLabel*>("state-calendar");
    ASSERT_EQ(state->text(), "Denied");
    // Lets reads from the first showing settle before the count is taken as the baseline.
    QCoreApplication::processEvents();
    const int before = files->reads;

    std::atomic<bool> done{false};
    // Writes and, on odd rounds, removes files beside the ledger and in the home folder, including
    // a backup name and names shaped like the ledger's own temporaries, 300 rounds over four names
    // each.
    std::thread busy([&] {
        for (int i = 0; i < 300; ++i) {
            for (const QString& name : {home.path() + "/download-" + QString::number(i % 7),
                                        folder + "/notes-" + QString::number(i % 3) + ".txt",
                                        folder + "/.vesk-write-a1B2c3D4e5F6g7H" + QString::number(i % 10),
                                        folder + "/privacy-consent.json.bak"}) {
                QFile file(name);
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
                file.close();
                if (i % 2)
                    QFile::remove(name);
            }
        }
        done = true;
    });
    // The main thread keeps the event loop turning while the churn runs, so the window receives
    // every notification it would react to.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    busy.join();
    QCoreApplication::processEvents();
    // Equal, not merely close: not a single lookup of the ledger came from all that churn.
    EXPECT_EQ(files->reads, before);

    // The ledger itself changed, among all that, is still seen.
    PrivacyConsentLedger(path).record(CapabilityKind::calendar, PrivacyConsent::authorized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->text() == "Allowed"; }, 10'000));
}

// The ledger file as another account's: ownership a test running as root cannot give.
class ForeignLedger final : public FileAccess {
public:
    explicit ForeignLedger(QString path) : m_path(std::move(path)) {}
    std::optional<FileStatus> linkStatus(const QString& path) const override
    {
        std::optional<FileStatus> status = FileAccess::linkStatus(path);
        // Only the ledger's own path gets an owner one higher than the real one, so it looks owned
        // by another account.
        if (status && path == m_path)
            status->ownerId += 1;
        return status;
    }

private:
    QString m_path;
};

TEST_F(PrivacySettingsWindowTest, SaysWhenItDoesNotTrustTheLedgerAndLeavesItAsItIs)
{
    // Written through the fixture's trusted ledger, so the file holds authorized before the
    // guarded window reads it.
    ledger->record(CapabilityKind::contacts, PrivacyConsent::authorized);
    auto foreign
        = std::make_shared<PrivacyConsentLedger>(ledger->path(), std::make_shared<ForeignLedger>(ledger->path()));
    PrivacySettingsWindow guarded(foreign, [] { return CapabilityStatus{}; });
    guarded.showPrivacyPane("Privacy_Contacts");
    auto* notice = guarded.findChild<QLabel*>("ledger-notice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith("Vesk does not trust the privacy consent file "))
        << notice->text().toStdString();
    // The untrusted file is not read, so the stored authorized choice shows as undecided.
    EXPECT_EQ(guarded.findChild<QLabel*>("state-contacts")->text(), "Not decided yet");

    guarded.findChild<QPushButton*>("deny-contacts")->click();
    // The deny click is refused: the file, read through the trusted ledger, still says authorized.
    EXPECT_EQ(ledger->consent(CapabilityKind::contacts), PrivacyConsent::authorized);
    EXPECT_TRUE(notice->text().endsWith("The choice was not saved; the file was left as it is."))
        << notice->text().toStdString();

    // The fixture's window reads the same file with its real owner, so trust is judged per ledger
    // and its FileAccess, and no notice shows there.
    window.showPrivacyPane("Privacy_Contacts");
    EXPECT_FALSE(window.findChild<QLabel*>("ledger-notice")->isVisible());
}

} // namespace
