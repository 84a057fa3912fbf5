/*
 * Tests how the shell view model turns refreshed reports and updater state into the texts, rows,
 * keys, links and flags that the UI shows. PresentedModel builds a model whose first refresh
 * either published a given doctor report or failed, so each Telegram and permission test starts
 * from one known report. Table-driven tests make a fresh fixture per case, so no state carries
 * from one case to the next. The update-card tests bind a FakeAppUpdater, push one lifecycle at a
 * time into it and read the model's titles, details, tones, action flags and the calls it makes
 * back on the driver.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vesk;
using namespace vesk::testing;

namespace {

// A view model whose first refresh published `doctor` (none: the refresh failed) in a
// status with `ready`.
struct PresentedModel {
    // Records or fails "bootstrap status", records empty settings, connectors and memories
    // reports, then builds the model and runs one refresh; the returned reference belongs to this
    // fixture's harness.
    TestableShellViewModel& build(std::optional<PackagedDoctorReport> doctor, bool ready = true)
    {
        if (doctor) {
            PackagedServiceStatus status = serviceStatus();
            status.ready = ready;
            status.doctor = *doctor;
            harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        } else {
            // With no report the status read fails, so the refresh publishes no doctor report and
            // the "no report" texts appear.
            harness.runtime->failNext(QStringLiteral("bootstrap status"), VeskShellError::processFailed({}, 1, {}));
        }
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        auto& model = harness.build();
        harness.run(model.refreshInTransaction());
        return model;
    }

    // Builds a signed-in doctor report whose Telegram part has the given token, owner, chat counts
    // and, if given, reachability and group-reading flag.
    static PackagedDoctorReport telegram(bool token, bool owner, qint64 discovered, qint64 authorized,
                                         std::optional<QString> reachability = std::nullopt,
                                         std::optional<bool> readsAll = std::nullopt)
    {
        PackagedDoctorReport doctor = signedInDoctor();
        doctor.telegram.botTokenPresent = token;
        doctor.telegram.ownerBound = owner;
        doctor.telegram.discoveredChatCount = discovered;
        doctor.telegram.authorizedChatCount = authorized;
        doctor.telegram.liveReachabilityStatus = std::move(reachability);
        doctor.telegram.canReadAllGroupMessages = readsAll;
        return doctor;
    }

    ShellViewModelHarness harness;
};

// Inherits PresentedModel so a test can call build and telegram directly on its own harness.
class Presentation : public ::testing::Test, protected PresentedModel {};

// Each row fixes one Telegram state and its texts; only the start of the summary is checked.
TEST_F(Presentation, TelegramTexts)
{
    struct Case {
        const char* name;
        std::optional<PackagedDoctorReport> doctor;
        const char* state;
        bool attention;
        const char* title;
        const char* summaryStart;
        const char* detail;
    };
    // Reachability is matched case-sensitively: "Reachable" yields "Group configured" with no
    // attention, as "error" does, while "unreachable" with the same counts needs attention.
    const Case cases[] = {
        {"no report", std::nullopt, "Needs setup", true, "Telegram still needs to be finished.",
         "Add the bot token from the real BotFather account. Vesk will learn",
         "Add the Telegram bot token from BotFather so Vesk can receive your messages."},
        {"no token", telegram(false, false, 0, 0), "Needs bot token", true, "Telegram still needs to be finished.",
         "Add the bot token from the real BotFather account, then start Vesk",
         "Add the Telegram bot token from BotFather so Vesk can receive your messages."},
        {"waiting", telegram(true, false, 0, 0), "Waiting for first message", true, "Open Telegram to start Vesk.",
         "Open Telegram and send the bot a private message.",
         "The bot token is saved. Open Telegram and send the bot a private message to finish connecting Vesk."},
        {"group seen", telegram(true, false, 1, 0), "Group discovered", true, "Open Telegram to start Vesk.",
         "Vesk has seen one or more groups",
         "The bot token is saved. Open Telegram and send the bot a private message to finish connecting Vesk."},
        {"dm", telegram(true, true, 0, 0), "DM ready", false, "Telegram DM access is ready.", "DM access is ready.",
         "Telegram DM access is ready. Groups and topics are optional and can be added later."},
        {"reachable", telegram(true, true, 2, 2, QStringLiteral("reachable")), "Group reachable", false,
         "Vesk is waiting for a Telegram group.", "Owner binding is complete and Telegram confirms",
         "Telegram is connected. Replace the token only when you rotate it or switch to a different bot."},
        {"mixed", telegram(true, true, 2, 2, QStringLiteral("mixed")), "Group partially reachable", true,
         "One or more Telegram groups need to be reconnected.", "Owner binding is complete. Telegram confirms",
         "Telegram is connected. Replace the token only when you rotate it or switch to a different bot."},
        {"unreachable", telegram(true, true, 2, 1, QStringLiteral("unreachable")), "Group configured", true,
         "Vesk's saved Telegram group is no longer live.",
         "Owner binding is complete and groups are configured, "
         "but Telegram did not",
         "Telegram is connected. Replace the token only when you rotate it or switch to a different bot."},
        {"error", telegram(true, true, 2, 1, QStringLiteral("error")), "Group configured", false,
         "Vesk is waiting for a Telegram group.", "Owner binding is complete and groups are configured, but Vesk",
         "Telegram is connected. Replace the token only when you rotate it or switch to a different bot."},
        {"case counts", telegram(true, true, 2, 1, QStringLiteral("Reachable")), "Group configured", false,
         "Vesk is waiting for a Telegram group.", "Owner binding is complete and at least one group is configured.",
         "Telegram is connected. Replace the token only when you rotate it or switch to a different bot."},
    };
    // A new fixture per case gives each report its own harness and refresh.
    for (const Case& c : cases) {
        PresentedModel fixture;
        auto& model = fixture.build(c.doctor);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.telegramSetupState(), QString::fromUtf8(c.state));
        EXPECT_EQ(model.telegramNeedsAttention(), c.attention);
        EXPECT_EQ(model.telegramAttentionTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(model.telegramSetupSummary().startsWith(QString::fromUtf8(c.summaryStart)))
            << model.telegramSetupSummary().toStdString();
        EXPECT_EQ(model.telegramCapabilityDetailText(), QString::fromUtf8(c.detail));
    }
}

// The group-privacy note is appended only when the report says the bot cannot read all group
// messages; an absent flag reads like true.
TEST_F(Presentation, TelegramPrivacyNoteOnlyWhereTheBotCannotReadGroups)
{
    const QString dm
        = QStringLiteral("DM access is ready. Groups and topics are optional; add the bot to a group later "
                         "only if that helps keep your Vesk conversations organized.");
    const QString note = QStringLiteral(" Telegram group privacy is still on for this bot, so plain group messages may "
                                        "not reach Vesk until you disable Group Privacy in BotFather.");
    struct Case {
        std::optional<bool> readsAll;
        QString summary;
    };
    for (const Case& c : {Case{false, dm + note}, Case{true, dm}, Case{std::nullopt, dm}}) {
        PresentedModel fixture;
        EXPECT_EQ(
            fixture.build(PresentedModel::telegram(true, true, 0, 0, std::nullopt, c.readsAll)).telegramSetupSummary(),
            c.summary);
    }
    // No token: no note, whatever the report says.
    EXPECT_FALSE(build(telegram(false, false, 0, 0, std::nullopt, false)).telegramSetupSummary().contains(note));
}

// After a failed refresh, the rows show just the token as checking and the guide offers bot
// creation; with a full report they show the bot name, first message and ready groups.
TEST_F(Presentation, TelegramSummaryRowsAndGuide)
{
    {
        PresentedModel fixture;
        auto& model = fixture.build(std::nullopt);
        EXPECT_EQ(model.telegramCapabilitySummaryRows(), (QList<ShellSummaryRow>{{"Token", "Checking", true}}));
        EXPECT_EQ(model.telegramGuideActionTitle(), u"Create bot and get token");
    }
    PackagedDoctorReport doctor = telegram(true, true, 3, 2, QStringLiteral("mixed"));
    // Leading and trailing spaces and @ signs are stripped, so " @@vesk_bot@ " becomes the row
    // value "@vesk_bot" and the link path "vesk_bot".
    doctor.telegram.botUsername = QStringLiteral(" @@vesk_bot@ ");
    auto& model = build(doctor);
    EXPECT_EQ(model.telegramCapabilitySummaryRows(), (QList<ShellSummaryRow>{{"Token", "Saved", true},
                                                                             {"Bot", "@vesk_bot", false},
                                                                             {"First message", "Received", false},
                                                                             {"Groups", "2 ready", false}}));
    EXPECT_EQ(model.telegramGuideActionTitle(), u"Open Telegram");
    model.openRelevantTelegramGuide();
    EXPECT_EQ(harness.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://t.me/vesk_bot"))});
}

// The bot name is percent-encoded as one path segment under t.me, so slashes, ? and # stay in the
// path and cannot change the host, query or fragment.
TEST_F(Presentation, TelegramDeepLinkCarriesTheNameAsOneSegment)
{
    struct Case {
        const char* name;
        std::optional<QString> bot;
        const char* opened; // none: the guide
    };
    // A name that is empty after stripping spaces and @ signs, or missing, falls back to the guide
    // page on the website host.
    const Case cases[] = {
        {"plain", QStringLiteral("@vesk_bot@"), "https://t.me/vesk_bot"},
        {"a path", QStringLiteral("evil/../../x?y#z"), "https://t.me/evil%2F..%2F..%2Fx%3Fy%23z"},
        {"another host", QStringLiteral("@example.org"), "https://t.me/example.org"},
        {"white space only", QStringLiteral("   "), nullptr},
        {"at signs only", QStringLiteral("@@"), nullptr},
        {"none", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        PresentedModel fixture;
        // The website is set to an .invalid host so a fallback to the guide can be told apart from
        // a t.me link.
        fixture.harness.dependencies().appReleaseMetadata->websiteURL = QUrl(QStringLiteral("https://vesk.invalid/"));
        PackagedDoctorReport doctor = telegram(true, true, 0, 0);
        doctor.telegram.botUsername = c.bot;
        auto& model = fixture.build(doctor);
        model.openRelevantTelegramGuide();
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fixture.harness.openedURLs.size(), 1);
        const QUrl opened = fixture.harness.openedURLs.first();
        if (c.opened) {
            EXPECT_EQ(opened.toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened));
            EXPECT_EQ(opened.host(), u"t.me");
        } else {
            EXPECT_EQ(opened.host(), u"vesk.invalid");
        }
    }
}

// Permission rows follow the model's own kind order (full disk access, calendar, mail), not the
// report's order; for a repeated kind the first listing wins, so calendar is granted.
TEST_F(Presentation, PermissionRowsInTheirOwnOrderFirstListingWins)
{
    PackagedDoctorReport doctor = signedInDoctor();
    auto status = [](CapabilityKind kind, CapabilityAuthorizationState state) {
        CapabilityStatus status;
        status.kind = kind;
        status.state = state;
        return status;
    };
    using State = CapabilityAuthorizationState;
    doctor.native.capabilities = {
        status(CapabilityKind::mail, State::denied),
        status(CapabilityKind::iCloud, State::granted),
        status(CapabilityKind::calendar, State::granted),
        status(CapabilityKind::systemAudio, State::granted),
        status(CapabilityKind::fullDiskAccess, State::notDetermined),
        status(CapabilityKind::calendar, State::denied),
    };
    // iCloud and system audio are in the report but do not appear among the expected permission
    // rows.
    auto& model = build(doctor);
    model.setSelectedSection(ShellSection::permissions);
    QStringList kinds;
    for (const CapabilityStatus& row : model.permissionStatuses())
        kinds << rawValue(row.kind) + u':' + rawValue(row.state);
    EXPECT_EQ(kinds, QStringList({"full_disk_access:not_determined", "calendar:granted", "mail:denied"}));
    EXPECT_EQ(model.detailResetKey(), u"Permissions|full_disk_access:not_determined,calendar:granted,mail:denied");
}

// Each section's reset key joins the values that should reset its detail view, so a change in any
// of them yields a new key.
TEST_F(Presentation, DetailResetKeys)
{
    PackagedDoctorReport doctor = telegram(true, true, 0, 0);
    // ready is false, which puts "stopped" and "attention" into the Home key until liveness says
    // running.
    auto& model = build(doctor, false);
    model.setSelectedSection(ShellSection::overview);
    EXPECT_EQ(model.detailResetKey(), u"Home|stopped|attention|DM ready|On demand");
    model.publishAssistantLiveness(VeskAssistantLiveness::running);
    EXPECT_EQ(model.detailResetKey(), u"Home|running|attention|DM ready|On demand");
    model.setSelectedSection(ShellSection::telegram);
    EXPECT_EQ(model.detailResetKey(), u"Telegram|DM ready|telegram-ready|owner-bound|0");
    model.setSelectedSection(ShellSection::onboarding);
    // The Setup key includes the secret-field reset token in upper case without braces, so
    // renewing the token changes the key.
    EXPECT_EQ(model.detailResetKey(),
              QStringLiteral("Setup|0|") + model.secretFieldResetToken().toString(QUuid::WithoutBraces).toUpper());
    model.setSelectedSection(ShellSection::memories);
    // Empty memories produce an empty middle field and "none".
    EXPECT_EQ(model.detailResetKey(), u"Memories||none");
}

// Without liveness the status reads as unavailable; the tooltip falls back to the sign-in
// placeholder as the account and appends the version label.
TEST_F(Presentation, AssistantStatusTexts)
{
    auto& model = build(signedInDoctor());
    // No liveness yet: the status cannot be confirmed.
    EXPECT_EQ(model.assistantStatusLabel(), u"Assistant status unavailable");
    EXPECT_EQ(model.assistantOverviewState(), u"Status unavailable");
    model.publishAssistantLiveness(VeskAssistantLiveness::running);
    EXPECT_EQ(model.assistantStatusLabel(), u"Assistant running");
    EXPECT_EQ(model.assistantOverviewState(), u"Running");
    model.publishAssistantLiveness(VeskAssistantLiveness::stopped);
    EXPECT_EQ(model.assistantStatusLabel(), u"Assistant stopped");
    EXPECT_EQ(model.assistantOverviewState(), u"Stopped");
    EXPECT_EQ(model.assistantPresenceTooltip(), u"Signed in as Waiting for sign-in · Version 1.4.0 (112)");
}

// Only the exact lower-case "stable" gives "Version …"; any other channel, "STABLE" included, is
// shown by word with the first letter upper and the rest lower, keeping tabs and spaces, before "
// · version (build)".
TEST(ShellViewModelVersionLabel, CapitalisesOtherChannelsByWord)
{
    struct Case {
        const char* channel;
        const char* label;
    };
    const Case cases[] = {
        {"stable", "Version 1.4.0 (112)"},
        {"STABLE", "Stable · 1.4.0 (112)"},
        {"beta", "Beta · 1.4.0 (112)"},
        {"early ACCESS\tnightly", "Early Access\tNightly · 1.4.0 (112)"},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness harness;
        harness.dependencies().appReleaseMetadata->channel = QString::fromUtf8(c.channel);
        EXPECT_EQ(harness.build().sidebarVersionLabel(), QString::fromUtf8(c.label)) << c.channel;
    }
}

// The controls are disabled until a status has been read, and in every update stage that owns the
// assistant; downloading leaves them enabled.
TEST(ShellViewModelLifecycleControls, DisabledWithoutStatusWhileLoadingOrDuringAnUpdate)
{
    ShellViewModelHarness harness;
    auto& model = harness.build();
    EXPECT_TRUE(model.assistantLifecycleControlsDisabled()) << "no status yet";
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus());
    harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
    harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
    harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    harness.run(model.refreshInTransaction());
    EXPECT_FALSE(model.assistantLifecycleControlsDisabled());
    FakeAppUpdater updater;
    model.bindAppUpdater(&updater);
    for (const AppUpdateLifecycleStage stage :
         {AppUpdateLifecycleStage::preparing, AppUpdateLifecycleStage::stoppingAssistant,
          AppUpdateLifecycleStage::installing, AppUpdateLifecycleStage::startingAssistant,
          AppUpdateLifecycleStage::finishing}) {
        updater.setStage(stage);
        EXPECT_TRUE(model.assistantLifecycleControlsDisabled()) << static_cast<int>(stage);
    }
    updater.setStage(AppUpdateLifecycleStage::downloading);
    EXPECT_FALSE(model.assistantLifecycleControlsDisabled());
}

// The update card over a bound driver.
class UpdatePresentation : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so the harness exists before model is built
    // from it, and the updater exists before the constructor body binds it.
    UpdatePresentation() { model.bindAppUpdater(&updater); }

    void show(AppUpdateLifecycle lifecycle) { updater.setLifecycle(std::move(lifecycle)); }

    ShellViewModelHarness harness;
    TestableShellViewModel& model = harness.build();
    FakeAppUpdater updater;
};

// Builds a lifecycle with only the stage set; the other fields keep their defaults.
AppUpdateLifecycle lifecycle(AppUpdateLifecycleStage stage)
{
    AppUpdateLifecycle value;
    value.stage = stage;
    return value;
}

// Download progress is clamped to 0–100 % and NaN reads as 0 %; 0.125 shows as 13 % and 0.005 as 1
// %, so half a percent rounds up, and no progress at all gives "Downloading securely.".
TEST_F(UpdatePresentation, TitlesDetailsAndTones)
{
    using Stage = AppUpdateLifecycleStage;
    AppUpdateLifecycle downloading = lifecycle(Stage::downloading);
    downloading.target
        = AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("120"), QStringLiteral("stable"));
    struct Case {
        AppUpdateLifecycle lifecycle;
        const char* title;
        const char* detail;
        StatusTone tone;
    };
    AppUpdateLifecycle eighth = downloading;
    eighth.progress = 0.125;
    AppUpdateLifecycle half = downloading;
    half.progress = 0.005;
    AppUpdateLifecycle past = downloading;
    past.progress = 1.37;
    AppUpdateLifecycle below = downloading;
    below.progress = -0.2;
    // A share the driver could not work out says nothing was downloaded yet.
    AppUpdateLifecycle unknown = downloading;
    unknown.progress = std::numeric_limits<double>::quiet_NaN();
    // A failure's title comes from its failure stage; with no stage it reads as a failed update
    // check.
    AppUpdateLifecycle failedActivation = lifecycle(Stage::failed);
    failedActivation.failureStage = AppUpdateFailureStage::activation;
    // The updater's reason takes the detail's place; the headline stays the stage's.
    AppUpdateLifecycle failedWithReason = lifecycle(Stage::failed);
    failedWithReason.failureStage = AppUpdateFailureStage::preparing;
    failedWithReason.failureDetail = QStringLiteral("The update could not be unpacked: No space left on device.");
    // For an activation failure the fixed detail is kept even when the updater gives a reason,
    // unlike the preparing failure above.
    AppUpdateLifecycle activationWithReason = failedActivation;
    activationWithReason.failureDetail = QStringLiteral("The new version of Vesk did not start.");
    const Case cases[] = {
        {downloading, "Downloading Vesk 1.5.0…", "Downloading securely.", StatusTone::neutral},
        {eighth, "Downloading Vesk 1.5.0…", "Downloaded 13%.", StatusTone::neutral},
        {half, "Downloading Vesk 1.5.0…", "Downloaded 1%.", StatusTone::neutral},
        {past, "Downloading Vesk 1.5.0…", "Downloaded 100%.", StatusTone::neutral},
        {below, "Downloading Vesk 1.5.0…", "Downloaded 0%.", StatusTone::neutral},
        {unknown, "Downloading Vesk 1.5.0…", "Downloaded 0%.", StatusTone::neutral},
        {lifecycle(Stage::failed), "Vesk couldn't check for updates.",
         "Vesk is still using the current version. Try the update again.", StatusTone::warning},
        {failedActivation, "Assistant update failed.", "Vesk was updated, but the Assistant needs to restart.",
         StatusTone::warning},
        {failedWithReason, "Vesk couldn't prepare the update.",
         "The update could not be unpacked: No space left on device.", StatusTone::warning},
        {activationWithReason, "Assistant update failed.", "Vesk was updated, but the Assistant needs to restart.",
         StatusTone::warning},
        {lifecycle(Stage::complete), "Vesk is up to date.", "", StatusTone::ready},
        {lifecycle(Stage::installing), "Installing update…", "Vesk will quit and relaunch automatically.",
         StatusTone::neutral},
    };
    for (const Case& c : cases) {
        show(c.lifecycle);
        EXPECT_EQ(model.appUpdateTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.appUpdateDetail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(model.appUpdateTone(), c.tone) << c.title;
    }
}

// The primary button's title, its disabled flag and the driver call it makes must agree for each
// lifecycle and configuration.
TEST_F(UpdatePresentation, PrimaryActionFollowsItsTitle)
{
    using Stage = AppUpdateLifecycleStage;
    struct Case {
        const char* name;
        AppUpdateLifecycle lifecycle;
        bool configured;
        const char* title;
        bool disabled;
        // nullptr marks a disabled button that is not pressed.
        const char* call; // on the driver; "download" for openAppUpdateDownload's own
    };
    // Only a failed lifecycle with canRetry offers "Try again"; without it, a configured driver
    // checks for updates and an unconfigured one opens the download page.
    AppUpdateLifecycle retryable = lifecycle(Stage::failed);
    retryable.canRetry = true;
    AppUpdateLifecycle cancellable = lifecycle(Stage::checking);
    cancellable.canCancel = true;
    AppUpdateLifecycle withPage = lifecycle(Stage::available);
    withPage.informationURL = QUrl(QStringLiteral("https://vesk.invalid/download"));
    const Case cases[] = {
        {"permission", lifecycle(Stage::permission), true, "Allow", false, "respondToPermission true"},
        {"cancellable", cancellable, true, "Cancel", false, "cancelUpdate"},
        {"not cancellable", lifecycle(Stage::checking), true, "Check in app", true, nullptr},
        {"with page", withPage, true, "Open download page", false, "openInformationURL"},
        {"retryable", retryable, true, "Try again", false, "retry"},
        // A driver whose start failed cannot retry: the button checks, as its title says.
        {"failed for good, configured", lifecycle(Stage::failed), true, "Check in app", false, "checkForUpdates"},
        {"failed for good, not configured", lifecycle(Stage::failed), false, "Open download page", false, "download"},
        {"cancelled for good", lifecycle(Stage::cancelled), true, "Check in app", false, "checkForUpdates"},
        {"idle, not configured", lifecycle(Stage::idle), false, "Open download page", false, "download"},
        {"preparing", lifecycle(Stage::preparing), true, "Check in app", true, nullptr},
    };
    for (const Case& c : cases) {
        updater.configured = c.configured;
        show(c.lifecycle);
        // Calls and opened links are cleared so each case sees only its own action.
        updater.calls.clear();
        harness.openedURLs.clear();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.appUpdateActionTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.appUpdatePrimaryActionDisabled(), c.disabled);
        if (!c.call)
            continue;
        model.performAppUpdatePrimaryAction();
        // "download" is handled by the model itself, so the driver must receive no call.
        if (QByteArrayView(c.call) == "download") {
            EXPECT_TRUE(updater.calls.isEmpty());
        } else {
            EXPECT_EQ(updater.calls, QStringList{QString::fromUtf8(c.call)});
        }
    }
}

// While an update is underway, the menu is disabled and attention is shown without the toolbar
// action; release notes can be opened only once a notes URL is set, and opening them goes through
// the driver.
TEST_F(UpdatePresentation, MenuAndToolbarFlags)
{
    using Stage = AppUpdateLifecycleStage;
    for (const Stage stage : {Stage::downloading, Stage::preparing, Stage::stoppingAssistant, Stage::installing,
                              Stage::startingAssistant, Stage::finishing}) {
        show(lifecycle(stage));
        EXPECT_TRUE(model.appUpdateMenuDisabled()) << static_cast<int>(stage);
        EXPECT_TRUE(model.showsAppUpdateAttention());
        EXPECT_FALSE(model.showsAppUpdateToolbarAction());
    }
    show(lifecycle(Stage::available));
    EXPECT_FALSE(model.appUpdateMenuDisabled());
    EXPECT_TRUE(model.showsAppUpdateToolbarAction());
    show(lifecycle(Stage::idle));
    EXPECT_FALSE(model.showsAppUpdateAttention());
    EXPECT_FALSE(model.showsAppUpdateToolbarAction());
    EXPECT_FALSE(model.canOpenAppReleaseNotes());
    AppUpdateLifecycle notes = lifecycle(Stage::complete);
    notes.releaseNotesURL = QUrl(QStringLiteral("https://vesk.invalid/notes"));
    show(notes);
    EXPECT_TRUE(model.canOpenAppReleaseNotes());
    model.openAppReleaseNotes();
    EXPECT_EQ(updater.calls, QStringList{QStringLiteral("openReleaseNotes")});
}

} // namespace
