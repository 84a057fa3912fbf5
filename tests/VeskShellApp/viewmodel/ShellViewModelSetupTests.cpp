/*
 * Tests of the view model's setup flow and memory actions, run against the scripted runtime of
 * ShellViewModelHarness. The Setup fixture answers each command line the setup can issue, either
 * with bare replies or typed records. Each test takes a freshly built and refreshed model whose
 * call log has been cleared, so the recorded command lines start with the action under test. The
 * checks cover the ordered commands and their JSON inputs, the progress titles seen through the
 * changed signal, and the notice, error, form and loading state left behind, including refusals
 * that reach no command at all.
 */
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

const QJsonObject ok{{QStringLiteral("ok"), true}};
// Token-shaped value used as the bot token; tests pad it with spaces or bury it inside a longer
// message to check that only it reaches the runtime.
const QString token = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");

// Builds a passing validation result for the given bot username; the fixture records it for the
// validate command, which is why every success notice names @vesk_helper_bot.
TelegramBotTokenValidationResult validBot(const char* username)
{
    TelegramBotTokenValidationResult result;
    result.ok = true;
    result.botUsername = QString::fromUtf8(username);
    return result;
}

// A signed-in runtime that answers every command of the setup, the token and the memories.
class Setup : public ::testing::Test {
protected:
    // setStatus holds an uninstalled, stopped service, and setReadiness leaves onboarding ready
    // but not completed, so an activation here must run complete-onboarding and then install the
    // launch agent; tests change either by calling the same helpers again.
    Setup()
    {
        setStatus(serviceStatus(false, false));
        // Commands whose answer is only checked for success get a bare ok reply; the three
        // commands that bring the assistant up are also given a record of serviceStatus(true,
        // true).
        for (const char* command :
             {"settings set-secrets", "bootstrap restart", "bootstrap start", "bootstrap install-launch-agent"})
            harness.runtime->setReply(QString::fromUtf8(command), QJsonObject{{"ok", true}});
        for (const char* command : {"bootstrap restart", "bootstrap start", "bootstrap install-launch-agent"})
            harness.runtime->setRecord(QString::fromUtf8(command), serviceStatus(true, true));
        harness.runtime->setRecord(QStringLiteral("bootstrap init"), BootstrapInitResponse());
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        setReadiness(true, false);
        harness.runtime->setRecord(QStringLiteral("bootstrap telegram-token-validate"), validBot("vesk_helper_bot"));
    }

    // Every held status carries a signed-in, not-completed doctor, so a test needing a different
    // doctor, like the bot-token case below, must record the status again after calling this.
    void setStatus(PackagedServiceStatus status)
    {
        status.doctor = signedInDoctor(false);
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
    }

    // The same doctor answers both the readiness check and complete-onboarding; with
    // readyToComplete false an activation fails and the assistant command never runs.
    void setReadiness(bool readyToComplete, bool completed)
    {
        PackagedDoctorReport doctor = signedInDoctor(completed);
        doctor.onboarding.readyToComplete = readyToComplete;
        harness.runtime->setRecord(QStringLiteral("bootstrap doctor"), doctor);
        harness.runtime->setRecord(QStringLiteral("bootstrap complete-onboarding"), doctor);
    }

    // Each call builds a new model, so loops get a clean one per case; running the refresh first
    // and clearing the calls afterwards keeps the refresh's own commands out of the test's log.
    ShellViewModel& refreshed()
    {
        auto& model = harness.build();
        harness.run(model.refreshInTransaction());
        harness.runtime->clearCalls();
        return model;
    }

    ShellViewModelHarness harness;
};

TEST_F(Setup, ActivationReportsFiveStepsAndBringsTheAssistantUp)
{
    auto& model = refreshed();
    // Two leading spaces and one trailing space must be trimmed before the token is saved, as the
    // set-secrets input below checks.
    model.setFormText(OnboardingFormState::TextField::telegramBotToken, QStringLiteral("  ") + token + u' ');
    const QUuid resetToken = model.secretFieldResetToken();
    std::vector<std::pair<QString, double>> seen;
    // changed fires more often than the step moves; only a title different from the last recorded
    // one is kept, so seen holds each step once with its completed unit count, 1 through 5.
    QObject::connect(&model, &ShellViewModelInterface::changed, [&] {
        if (const auto& progress = model.setupActivationProgress();
            progress && (seen.empty() || seen.back().first != progress->title))
            seen.emplace_back(progress->title, progress->completedUnitCount);
    });
    harness.run(model.activateOnboarding());

    EXPECT_EQ(seen, (std::vector<std::pair<QString, double>>{{"Saving setup", 1},
                                                             {"Saving access", 2},
                                                             {"Preparing Vesk", 3},
                                                             {"Starting the assistant", 4},
                                                             {"Finishing setup", 5}}));
    // Only the first six commands are pinned: init, token check, saving the token, the readiness
    // check, completion, then install-launch-agent because the held status is neither installed
    // nor running.
    EXPECT_EQ(harness.runtime->commandLines().mid(0, 6),
              (QStringList{"bootstrap init", "bootstrap telegram-token-validate", "settings set-secrets",
                           "bootstrap doctor", "bootstrap complete-onboarding", "bootstrap install-launch-agent"}));
    // The first call is bootstrap init; during activation it asks for core tools to be installed
    // but not forced, and carries the settings.
    const QJsonObject init = harness.runtime->calls().first().input->toObject();
    EXPECT_EQ(init["install_core_tools"], true);
    EXPECT_EQ(init["force_install_core_tools"], false);
    EXPECT_TRUE(init.contains("settings"));
    EXPECT_EQ(harness.runtime->calls().at(2).input, QJsonValue(QJsonObject{{"TELEGRAM_BOT_TOKEN", token}}));
    EXPECT_EQ(model.notice(), u"Vesk is ready. Open Telegram and send your bot a message to begin.");
    // A successful activation clears the token from the form and issues a new secret-field reset
    // token, distinct from the one read before the run.
    EXPECT_TRUE(model.form().telegramBotToken.isEmpty());
    EXPECT_NE(model.secretFieldResetToken(), resetToken);
    EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::activate);
    EXPECT_FALSE(model.setupActivationProgress());
    EXPECT_FALSE(model.isLoading());
    // The session store now holds the (true, true) assistant intent.
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));
}

TEST_F(Setup, TheAssistantCommandFollowsTheHeldStatus)
{
    struct Case {
        PackagedServiceStatus status;
        const char* command;
    };
    // The command follows the held status: nothing installed installs the launch agent, installed
    // but stopped starts it, and running restarts it.
    const Case cases[] = {
        {serviceStatus(false, false), "bootstrap install-launch-agent"},
        {serviceStatus(true, false), "bootstrap start"},
        {serviceStatus(true, true), "bootstrap restart"},
    };
    for (const Case& c : cases) {
        setStatus(c.status);
        setReadiness(false, true); // completed: no complete-onboarding
        // A token already present in the doctor's telegram report lets activation skip
        // set-secrets; this status replaces the one setStatus just held, since setStatus always
        // attaches a fresh doctor.
        PackagedServiceStatus reported = c.status;
        reported.doctor = signedInDoctor(false);
        reported.doctor.telegram.botTokenPresent = true;
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), reported);
        auto& model = refreshed();
        harness.run(model.activateOnboarding());
        const QStringList lines = harness.runtime->commandLines();
        EXPECT_FALSE(lines.contains(QStringLiteral("settings set-secrets"))) << c.command;
        EXPECT_FALSE(lines.contains(QStringLiteral("bootstrap complete-onboarding"))) << c.command;
        // With set-secrets and complete-onboarding skipped, the assistant command is the third
        // command line; value gives an empty string if fewer were run, which fails the check.
        EXPECT_EQ(lines.value(2), QString::fromUtf8(c.command));
        EXPECT_EQ(model.notice(), u"Vesk is ready. Open Telegram and send your bot a message to begin.");
    }
}

TEST_F(Setup, ActivationRefusesWhatItCannotFinish)
{
    // With no token in the form the activation is refused before any runtime call and sends the
    // user back to the telegram step.
    auto& model = refreshed();
    harness.run(model.activateOnboarding());
    EXPECT_EQ(model.lastError(), u"Add your Telegram bot token before starting Vesk.");
    EXPECT_EQ(model.onboardingStep(), OnboardingFlowStep::telegram);
    EXPECT_TRUE(harness.runtime->calls().isEmpty());

    model.setFormText(OnboardingFormState::TextField::telegramBotToken, token);
    // Not ready to complete: the assistant command never runs and the typed token stays in the
    // form for a retry.
    setReadiness(false, false);
    harness.run(model.activateOnboarding());
    // The runtime's wording names the packaged runtime, which the product-text filter keeps
    // from the user.
    EXPECT_EQ(model.lastError(), u"Vesk couldn't finish setup right now. Please try again.");
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap install-launch-agent")));
    EXPECT_EQ(model.form().telegramBotToken, token);
    EXPECT_FALSE(model.setupActivationProgress());

    // An app update that is stopping the assistant blocks activation even when setup is ready;
    // calls are cleared first so the check covers only this attempt.
    FakeAppUpdater updater;
    model.bindAppUpdater(&updater);
    updater.setStage(AppUpdateLifecycleStage::stoppingAssistant);
    setReadiness(true, false);
    harness.runtime->clearCalls();
    harness.run(model.activateOnboarding());
    EXPECT_EQ(model.lastError(), u"Finish the current Vesk update before starting the background assistant.");
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap install-launch-agent")));
    EXPECT_FALSE(model.isLoading());
}

TEST_F(Setup, TheBotTokenIsPickedOutOfThePasteAndNamesTheBot)
{
    struct Case {
        QString paste;
        std::optional<QString> sent; // none: refused before the runtime
        std::optional<QString> error;
    };
    const QString pasteTheToken = QStringLiteral("Paste the Telegram bot token from BotFather before saving.");
    // A message with the token on its own line yields just the token, and the single word "word"
    // is sent to validation as it is; "not a token" and blank text are refused before the runtime
    // with the paste left in the form.
    const Case cases[] = {
        {QStringLiteral("Done! Use this token to access the HTTP API:\n") + token + QStringLiteral("\nKeep it secure."),
         token, std::nullopt},
        {QStringLiteral("not a token"), std::nullopt, pasteTheToken},
        {QStringLiteral("word"), QStringLiteral("word"), std::nullopt},
        {QStringLiteral("   "), std::nullopt, pasteTheToken},
    };
    for (const Case& c : cases) {
        auto& model = refreshed();
        model.setFormText(OnboardingFormState::TextField::telegramBotToken, c.paste);
        harness.run(model.configureTelegramBotToken());
        const QStringList lines = harness.runtime->commandLines();
        if (c.sent) {
            // The first call validates the value as bot_token and the second saves the same value
            // as TELEGRAM_BOT_TOKEN.
            EXPECT_EQ(harness.runtime->calls().first().input, QJsonValue(QJsonObject{{"bot_token", *c.sent}}));
            EXPECT_EQ(harness.runtime->calls().at(1).input, QJsonValue(QJsonObject{{"TELEGRAM_BOT_TOKEN", *c.sent}}));
            EXPECT_EQ(model.notice(), u"Saved @vesk_helper_bot as your Telegram bot.");
            EXPECT_TRUE(model.form().telegramBotToken.isEmpty());
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.paste.toStdString();
            EXPECT_EQ(model.lastError(), c.error);
            EXPECT_EQ(model.form().telegramBotToken, c.paste);
        }
        EXPECT_FALSE(model.isLoading());
    }

    // Telegram's refusal, in its own words or ours.
    TelegramBotTokenValidationResult refused;
    // A default-constructed result is recorded as the refusal; the error is the shell's own
    // sentence and the token is never saved.
    harness.runtime->setRecord(QStringLiteral("bootstrap telegram-token-validate"), refused);
    auto& model = refreshed();
    model.setFormText(OnboardingFormState::TextField::telegramBotToken, token);
    harness.run(model.configureTelegramBotToken());
    EXPECT_EQ(model.lastError(), u"Telegram could not verify that bot token.");
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("settings set-secrets")));
}

TEST_F(Setup, ARunningAssistantIsRestartedForTheNewBot)
{
    // With the assistant running, saving a new bot token is followed by a restart, and the notice
    // says so.
    PackagedServiceStatus running = serviceStatus(true, true);
    setStatus(running);
    auto& model = refreshed();
    model.setFormText(OnboardingFormState::TextField::telegramBotToken, token);
    harness.run(model.configureTelegramBotToken());
    EXPECT_EQ(harness.runtime->commandLines().mid(0, 3),
              (QStringList{"bootstrap telegram-token-validate", "settings set-secrets", "bootstrap restart"}));
    EXPECT_EQ(model.notice(), u"Saved @vesk_helper_bot as your Telegram bot and restarted the background assistant.");
}

TEST(TelegramBotDisplayName, StripsAtSignsAndNamesAMissingBot)
{
    // Surrounding spaces and leading and trailing at signs are stripped, then one is put back in
    // front; when nothing is left, or there is no name, the text is "this bot".
    EXPECT_EQ(ShellViewModel::telegramBotDisplayName(QStringLiteral(" @@vesk_bot@ ")), u"@vesk_bot");
    EXPECT_EQ(ShellViewModel::telegramBotDisplayName(QStringLiteral("vesk_bot")), u"@vesk_bot");
    EXPECT_EQ(ShellViewModel::telegramBotDisplayName(QStringLiteral("@@")), u"this bot");
    EXPECT_EQ(ShellViewModel::telegramBotDisplayName(QStringLiteral("  ")), u"this bot");
    EXPECT_EQ(ShellViewModel::telegramBotDisplayName(std::nullopt), u"this bot");
}

TEST_F(Setup, TheGuideOpensOnTheProductWebsite)
{
    // The release metadata is copied, given a website URL and written back before build(), so the
    // new model sees it; the guide path is appended under that site.
    AppReleaseMetadata metadata = *harness.dependencies().appReleaseMetadata;
    metadata.websiteURL = QUrl(QStringLiteral("https://vesk.example"));
    harness.dependencies().appReleaseMetadata = metadata;
    harness.build().openTelegramBotGuide();
    EXPECT_EQ(harness.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://vesk.example/guides/telegram-bot/"))});
}

// MARK: - Memories

TEST_F(Setup, ASavedMemoryIsReportedSavedEvenWhenTheRefreshAfterItFails)
{
    // The create message is trimmed and shown as the notice, while the update's
    // MEMORY_STORE_UPDATED message is not shown and the shell's own sentence is used instead.
    PackagedMemoryMutationEnvelope saved;
    saved.message = QStringLiteral("  Saved it.  ");
    harness.runtime->setRecord(QStringLiteral("bootstrap memory-create"), saved);
    PackagedMemoryMutationEnvelope internal;
    internal.message = QStringLiteral("MEMORY_STORE_UPDATED");
    harness.runtime->setRecord(QStringLiteral("bootstrap memory-update"), internal);
    auto& model = refreshed();
    // The default memories report has no create target, so creating is reported as unavailable
    // until setup finishes.
    EXPECT_FALSE(model.canCreateMemory());
    EXPECT_EQ(model.memoryCreateTargetSummary(), u"Finish setup before adding memories.");

    EXPECT_TRUE(awaitResult(model.createMemory(QStringLiteral("Call me Kai"))));
    EXPECT_EQ(model.notice(), u"Saved it.");
    EXPECT_EQ(model.selectedSection(), ShellSection::memories);
    EXPECT_EQ(harness.runtime->calls().first().input, QJsonValue(QJsonObject{{"text", "Call me Kai"}}));

    // The status read of the refresh that follows the update fails once; the update still returns
    // true, sets its notice, leaves no error and writes a single refresh_failed log line.
    harness.runtime->failNext(QStringLiteral("bootstrap status"),
                              VeskShellError::processFailed(QStringLiteral("status"), 1, QStringLiteral("busy")));
    PackagedMemoryRecord memory;
    memory.id = 7;
    harness.runtime->clearCalls();
    EXPECT_TRUE(awaitResult(model.updateMemory(memory, QStringLiteral("I prefer oat milk."))));
    // The memory id goes on the command line and the text goes through stdin.
    EXPECT_EQ(harness.runtime->calls().first().arguments, (QStringList{"bootstrap", "memory-update", "7", "--stdin"}));
    EXPECT_EQ(model.notice(), u"Updated the memory for this Vesk install.");
    EXPECT_FALSE(model.lastError());
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=memory refresh_failed").size(), 1);
    EXPECT_FALSE(model.isLoading());

    harness.runtime->failNext(QStringLiteral("bootstrap memory-create"),
                              VeskShellError::processFailed(QStringLiteral("memory-create"), 1, QStringLiteral("no")));
    // A failed create returns false and sets an error.
    EXPECT_FALSE(awaitResult(model.createMemory(QStringLiteral("x"))));
    EXPECT_TRUE(model.lastError());

    // A report with a create target enables creation and swaps the summary for writing advice;
    // this successful refresh also clears the previous error.
    PackagedMemoriesReport withTarget;
    withTarget.createTarget = PackagedMemoryCreateTarget();
    harness.runtime->setRecord(QStringLiteral("bootstrap memories"), withTarget);
    harness.run(model.refreshMemories());
    EXPECT_TRUE(model.canCreateMemory());
    EXPECT_EQ(model.memoryCreateTargetSummary(),
              u"Write it in plain language, like \"Call me Kai\" or \"I prefer oat milk.\"");
    EXPECT_FALSE(model.lastError());
}

} // namespace
