/*
 * Tests of the view model's sign-in path and of the planning functions behind it. The SignIn
 * fixture points the auth client at a loopback HTTP server and scripts every runtime command a
 * sign-in completion issues; tests prepare a pending sign-in in the session store, build the model
 * and deliver a callback URL through handleIncomingURL. A completion parses the callback and parks
 * the grant in the recovery store, stops an active assistant, initialises the runtime, then
 * redeems the grant over HTTP, applies secrets and settings and brings the assistant back. The
 * last tests call the recovery plan, stop and restore functions directly with small coroutine
 * helpers.
 */
#include "VeskShellCore/auth/VeskAuthError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedVariable.h"

#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;
using vesk::testing::LoopbackHttpServer;

namespace {

// Coroutine helpers that hand back a fixed value or count a call, so the plan functions below can
// be given fetch, stop, initialise, restart and recover steps without a runtime.
QCoro::Task<PackagedServiceStatus> answerStatus(PackagedServiceStatus status)
{
    co_return status;
}

QCoro::Task<PackagedServiceStatus> failStatus()
{
    // The co_return after the throw makes this a coroutine, so the exception reaches the caller
    // when the task is awaited rather than from the call itself.
    throw VeskShellError::processFailed(QStringLiteral("status"), 1, QStringLiteral("down"));
    co_return PackagedServiceStatus();
}

QCoro::Task<void> count(int* counter)
{
    ++*counter;
    co_return;
}

QCoro::Task<AppUpdateActivationOutcome> answerOutcome(AppUpdateActivationOutcome outcome)
{
    co_return outcome;
}

// Parses a recorded request body; a body that is not a JSON object yields an empty object.
QJsonObject bodyOf(const LoopbackHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A view model with a pending sign-in, a scripted runtime that answers every command of a
// completion, and the sign-in service on a loopback server.
class SignIn : public ::testing::Test {
protected:
    SignIn()
    {
        // Each view model built from here on gets an auth client aimed at this fixture's loopback
        // server; tests that need a fresh server per case replace this factory.
        harness.dependencies().makeAuthClient = [url = server.baseUrl()] { return VeskAuthClient(url); };
        setStatus(serviceStatus(false, false));
        // Commands whose answers are only checked for success get a bare ok reply; init, settings,
        // connectors and memories get empty typed records.
        for (const char* command :
             {"settings set-secrets", "settings merge", "settings delete-secret", "bootstrap prepare-runtime"})
            harness.runtime->setReply(QString::fromUtf8(command), QJsonObject{{QStringLiteral("ok"), true}});
        harness.runtime->setRecord(QStringLiteral("bootstrap init"), BootstrapInitResponse());
        harness.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
    }

    // Holds the status for status and restart, and records for stop a copy with loaded and running
    // cleared and no pid, which is what a completion must see after stopping before it
    // initialises.
    void setStatus(PackagedServiceStatus status)
    {
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        PackagedServiceStatus stopped = status;
        stopped.loaded = stopped.running = false;
        stopped.pid.reset();
        harness.runtime->setRecord(QStringLiteral("bootstrap stop"), stopped);
        harness.runtime->setRecord(QStringLiteral("bootstrap restart"), status);
    }

    // A pending sign-in prepared as the link request does.
    VeskPendingAuthSession preparePending(std::optional<VeskAuthAssistantResumeIntent> intent = std::nullopt)
    {
        VeskPendingAuthSession pending
            = harness.sessionStore->prepareSignIn(QStringLiteral("ada@example.org")).pendingSession;
        // The intent replaces whatever prepareSignIn produced and is persisted, so a model built
        // afterwards finds it.
        pending.assistantResumeIntent = intent;
        harness.sessionStore->persistPendingSession(pending);
        return pending;
    }

    // Runs the callback through the current model until it settles.
    void deliver(const char* url) { harness.run(harness.model().handleIncomingURL(QUrl(QString::fromUtf8(url)))); }

    // Returns the input of the first recorded call with that command line that carried one; if
    // there is none the test fails and an empty object is returned.
    QJsonObject inputOf(const QString& commandLine) const
    {
        for (const auto& call : harness.runtime->calls()) {
            if (call.commandLine() == commandLine && call.input)
                return call.input->toObject();
        }
        ADD_FAILURE() << "no input for " << commandLine.toStdString();
        return {};
    }

    LoopbackHttpServer server;
    ShellViewModelHarness harness;
};

TEST_F(SignIn, TheCallbackIsCheckedPartByPart)
{
    const QString unusable
        = QStringLiteral("That sign-in link couldn't be completed on this Mac. Request a new link and try again.");
    struct Case {
        const char* url;
        std::optional<const char*> redeemedGrant; // none: nothing redeemed
        std::optional<QString> error;
    };
    // Scheme and host match in any case, the grant loses surrounding whitespace, the first of two
    // grants wins and other parameters are ignored. A different path case, a trailing slash,
    // another host or scheme, or a relative URL is ignored silently: no error, no request, and the
    // pending sign-in stays. A callback that does match but has no usable first grant, including
    // an empty first one before a good one or a capitalised Grant, gets the unusable-link error.
    const Case cases[] = {
        {"vesk://auth/callback?grant=abc", "abc", std::nullopt},
        {"VESK://AUTH/callback?grant=abc", "abc", std::nullopt},
        {"vesk://Auth/callback?grant=%20abc%0A", "abc", std::nullopt},
        {"vesk://auth/callback?grant=first&grant=second", "first", std::nullopt},
        {"vesk://auth/callback?state=x&grant=abc", "abc", std::nullopt},
        {"vesk://auth/Callback?grant=abc", std::nullopt, std::nullopt},
        {"vesk://auth/callback/?grant=abc", std::nullopt, std::nullopt},
        {"vesk://other/callback?grant=abc", std::nullopt, std::nullopt},
        {"https://auth/callback?grant=abc", std::nullopt, std::nullopt},
        {"/callback?grant=abc", std::nullopt, std::nullopt},
        {"vesk://auth/callback?Grant=abc", std::nullopt, unusable},
        {"vesk://auth/callback?grant=%20%20", std::nullopt, unusable},
        {"vesk://auth/callback?grant=", std::nullopt, unusable},
        {"vesk://auth/callback?grant", std::nullopt, unusable},
        {"vesk://auth/callback", std::nullopt, unusable},
        {"vesk://auth/callback?grant=&grant=second", std::nullopt, unusable},
    };
    for (const Case& c : cases) {
        // Each case gets its own server and auth client, an empty stored grant, a fresh pending
        // sign-in and a newly built model, so no case sees the previous one's state.
        LoopbackHttpServer service;
        ShellViewModelHarness& h = harness;
        h.dependencies().makeAuthClient = [url = service.baseUrl()] { return VeskAuthClient(url); };
        h.storedGrant.reset();
        preparePending();
        service.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
        auto& model = h.build();
        // Clearing after build keeps whatever building issued out of the log, so ignored cases can
        // assert that no runtime command ran.
        h.runtime->clearCalls();
        deliver(c.url);
        EXPECT_EQ(model.lastError(), c.error) << c.url;
        if (c.redeemedGrant) {
            ASSERT_EQ(service.requests().size(), 1) << c.url;
            EXPECT_EQ(bodyOf(service.requests().first())[QStringLiteral("grant")].toString(),
                      QString::fromUtf8(*c.redeemedGrant))
                << c.url;
            EXPECT_EQ(model.notice(), u"Signed in to Vesk. Add your Telegram bot token next.") << c.url;
        } else {
            EXPECT_TRUE(service.requests().isEmpty()) << c.url;
            EXPECT_TRUE(h.runtime->calls().isEmpty()) << c.url;
            EXPECT_FALSE(model.notice()) << c.url;
            EXPECT_TRUE(model.pendingAuthSession()) << c.url;
        }
        // No case leaves a grant in the store: ignored and refused callbacks never store one, and
        // a completed sign-in deletes it.
        EXPECT_FALSE(h.storedGrant) << c.url;
        EXPECT_FALSE(model.serviceTransactionIsActive()) << c.url;
    }
}

TEST_F(SignIn, ACallbackWithoutAPendingSignInHasExpired)
{
    // Without a pending sign-in the callback is treated as expired: nothing is redeemed and no
    // grant is stored.
    auto& model = harness.build();
    deliver("vesk://auth/callback?grant=abc");
    EXPECT_EQ(model.lastError(), u"That sign-in request has expired on this Mac. Request a new link and try again.");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(harness.storedGrant);
}

TEST_F(SignIn, TheLinkRequestSendsTheNormalisedAddressAndPutsItBack)
{
    // A grant left in the recovery store shows as pending recovery when the model is built; a new
    // link request removes it.
    harness.storedGrant = QStringLiteral("old-grant");
    server.enqueue(LoopbackHttpServer::json(200, "OK", R"({"ok":false,"status":"rate_limited"})"));
    auto& model = harness.build();
    EXPECT_TRUE(model.hasPendingAuthRecovery());
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral("  Ada@Example.ORG \n"));
    // Progress is read while the request is still in flight: the inline sending state shows and
    // the model is loading.
    auto requesting = model.startSignIn();
    EXPECT_EQ(model.inlineAuthProgress(), (AuthProgressState{QStringLiteral("Sending sign-in link"),
                                                             QStringLiteral("Vesk is sending your sign-in link."),
                                                             AuthProgressPresentation::inlined}));
    EXPECT_TRUE(model.isLoading());
    awaitResult(requesting);

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/v1/auth/start");
    // The address is trimmed and lowercased before sending; code_challenge is compared with
    // itself, so only its presence and the S256 method are pinned, and client_state must match the
    // pending session that was stored.
    const QJsonObject body = bodyOf(server.requests().first());
    const std::optional<VeskPendingAuthSession> pending = harness.sessionStore->pendingSession();
    ASSERT_TRUE(pending);
    EXPECT_EQ(body, (QJsonObject{{"email", "ada@example.org"},
                                 {"installation_id", harness.sessionStore->installationID()},
                                 {"code_challenge", body["code_challenge"]},
                                 {"code_challenge_method", "S256"},
                                 {"client_state", pending->clientState},
                                 {"platform", "macos"}}));
    EXPECT_EQ(model.pendingAuthSession(), pending);
    // The normalised address is written back to the form and used in the notice; the route stays
    // on loading.
    EXPECT_EQ(model.form().accountEmail, u"ada@example.org");
    EXPECT_EQ(model.notice(),
              u"Check ada@example.org for your Vesk sign-in link. Open it on this Mac to finish access setup.");
    EXPECT_FALSE(model.lastError());
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.authProgress());
    EXPECT_FALSE(harness.storedGrant); // the old link's grant is gone
    EXPECT_FALSE(model.hasPendingAuthRecovery());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::loading);
}

TEST_F(SignIn, TheLinkRequestRefusesWhatItCannotSend)
{
    auto& model = harness.build();
    // A blank email is refused before any request, and the pending label falls back to "your
    // email".
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral("   "));
    harness.run(model.startSignIn());
    EXPECT_EQ(model.lastError(), u"Enter the invite email you use for Vesk first.");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(model.pendingSignInEmailLabel(), u"your email");

    // A failed request keeps the new pending sign-in.
    server.enqueue(LoopbackHttpServer::json(503, "Unavailable", R"({"error":"busy"})"));
    model.setFormText(OnboardingFormState::TextField::accountEmail, QStringLiteral("ada@example.org"));
    harness.run(model.startSignIn());
    EXPECT_TRUE(model.lastError());
    EXPECT_TRUE(harness.sessionStore->pendingSession());
    EXPECT_TRUE(model.pendingAuthSession());
    EXPECT_FALSE(model.isLoading());

    // Clearing the pending request removes it from both the model and the store, and also clears
    // the error left by the failed request.
    model.clearPendingSignInRequest();
    EXPECT_FALSE(model.pendingAuthSession());
    EXPECT_FALSE(harness.sessionStore->pendingSession());
    EXPECT_FALSE(model.lastError());

    // A factory that throws when asked for an auth client means sign-in is not available in this
    // build; a new model is built so that the throwing factory is the one used.
    harness.dependencies().makeAuthClient
        = []() -> VeskAuthClient { throw VeskAuthError::invalidBaseURL(QStringLiteral("nowhere")); };
    auto& withoutSignIn = harness.build();
    harness.run(withoutSignIn.startSignIn());
    EXPECT_EQ(withoutSignIn.lastError(), u"Sign-in isn't available in this build.");
}

TEST_F(SignIn, CompletionStopsInitialisesRedeemsAppliesAndRestarts)
{
    // TZ is set only for the scope of this test and comes back as default_timezone in the merged
    // settings.
    vesk::testing::ScopedVariable zone("TZ", QByteArray("Europe/Berlin"));
    PackagedServiceStatus running = serviceStatus(true, true);
    // A running service with a pid makes the completion stop the assistant first and restart it at
    // the end; the stop record from setStatus reports no pid, so the stop counts as done.
    running.pid = 4242;
    setStatus(running);
    preparePending();
    // A sign-out transaction from an earlier sign-out is persisted here and must be gone after
    // completion.
    harness.sessionStore->persistSignOutTransaction(
        VeskAuthSignOutTransaction{VeskAuthAssistantResumeIntent(true, true), VeskAuthSignOutPhase::signedOut});
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
    auto& model = harness.build();
    // Holding init pauses the completion there, so the state before the redeem can be observed;
    // settle waits until the held call is reached.
    harness.runtime->holdNext(QStringLiteral("bootstrap init"));
    auto completing = model.handleIncomingURL(QUrl(QStringLiteral("vesk://auth/callback?grant=g-1")));
    harness.settle([&] { return harness.runtime->heldCalls() == 1; });
    // The grant waits in the keychain before anything is redeemed.
    EXPECT_EQ(harness.storedGrant, u"g-1");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(model.blockingAuthProgress()->title, u"Applying access on this Mac");
    EXPECT_TRUE(model.isLoading());
    harness.runtime->release(QStringLiteral("bootstrap init"));
    awaitResult(completing);

    // Order: status read, stop, init, the secrets, the settings merge, a refresh of status,
    // connectors, memories and settings, then the restart.
    EXPECT_EQ(harness.runtime->commandLines(),
              (QStringList{"bootstrap status", "bootstrap stop", "bootstrap init", "settings set-secrets",
                           "settings merge", "bootstrap status", "bootstrap connectors", "bootstrap memories",
                           "settings print", "bootstrap restart"}));
    // Unlike activation, the init of a sign-in completion asks for no core tools and carries no
    // settings.
    EXPECT_EQ(inputOf("bootstrap init"),
              (QJsonObject{{"install_core_tools", false}, {"force_install_core_tools", false}}));
    // Both secrets come from the redeem reply.
    EXPECT_EQ(inputOf("settings set-secrets"),
              (QJsonObject{{"VESK_AUTH_TOKEN", "tok-secret"}, {"OPENROUTER_API_KEY", "or-secret"}}));
    // Compared as compact text: QJsonObject keeps its keys sorted, so the expected text lists
    // every key in alphabetical order; the email is stored trimmed while the form keeps it as
    // received.
    EXPECT_EQ(QJsonDocument(inputOf("settings merge")).toJson(QJsonDocument::Compact),
              QByteArray(R"({"admin_web":{"enabled":true,"host":"127.0.0.1","port":4317},)"
                         R"("app":{"account_email":"Ada@Example.org","account_user_id":"user-1",)"
                         R"("default_timezone":"Europe/Berlin"},)"
                         R"("auth":{"base_url":")")
                  + server.baseUrl().toString().toUtf8()
                  + QByteArray(R"("},"models":{"assistant_model":"openrouter/openai/gpt-5.6-luna",)"
                               R"("image_sketch_model":"openrouter/google/gemini-2.5-flash-image",)"
                               R"("thin_model":"openrouter/openai/gpt-5.4-nano"},)"
                               R"("providers":{"active_provider":"openrouter"},"schema_version":1})"));

    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject redeem = bodyOf(server.requests().first());
    EXPECT_EQ(server.requests().first().target, "/v1/auth/redeem");
    EXPECT_EQ(redeem["grant"], "g-1");
    EXPECT_EQ(redeem["installation_id"], harness.sessionStore->installationID());
    // The redeem body carries the grant and installation id but no app version.
    EXPECT_FALSE(redeem.contains("app_version"));

    EXPECT_EQ(model.notice(), u"Signed in to Vesk and restarted the background assistant.");
    EXPECT_FALSE(model.lastError());
    EXPECT_EQ(model.form().accountEmail, u" Ada@Example.org "); // as received
    EXPECT_FALSE(harness.storedGrant);
    EXPECT_FALSE(model.hasPendingAuthRecovery());
    EXPECT_FALSE(model.pendingAuthSession());
    EXPECT_FALSE(harness.sessionStore->pendingSession());
    EXPECT_FALSE(harness.sessionStore->signOutTransaction());
    EXPECT_EQ(harness.sessionStore->assistantDesiredState(), VeskAuthAssistantResumeIntent(true, true));
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.authProgress());
    EXPECT_FALSE(model.assistantActivity());
    // Neither the grant nor the auth token may appear in any log line.
    for (const QString& line : harness.logLines)
        EXPECT_FALSE(line.contains(u"g-1") || line.contains(u"tok-secret")) << line.toStdString();
}

TEST_F(SignIn, AnInactiveAssistantIsNeitherStoppedNorRestarted)
{
    struct Case {
        PackagedServiceStatus status;
        std::optional<VeskAuthAssistantResumeIntent> desired;
        const char* notice;
    };
    PackagedServiceStatus installedIdle = serviceStatus(true, false);
    // A service that is neither installed nor running, or installed but stopped, is neither
    // stopped before init nor restarted after; the notice depends on whether it was installed.
    const Case cases[] = {
        {serviceStatus(false, false), VeskAuthAssistantResumeIntent(false, false),
         "Signed in to Vesk. Add your Telegram bot token next."},
        {installedIdle, VeskAuthAssistantResumeIntent(true, false),
         "Signed in to Vesk. The background assistant remains stopped."},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer service;
        // A fresh server per case, since each one answers a single queued redeem.
        harness.dependencies().makeAuthClient = [url = service.baseUrl()] { return VeskAuthClient(url); };
        service.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
        setStatus(c.status);
        if (c.desired)
            harness.sessionStore->persistAssistantDesiredState(*c.desired);
        preparePending();
        auto& model = harness.build();
        harness.runtime->clearCalls();
        deliver("vesk://auth/callback?grant=g-2");
        EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap stop"))) << c.notice;
        EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap restart"))) << c.notice;
        EXPECT_TRUE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap init"))) << c.notice;
        EXPECT_EQ(model.notice(), QString::fromUtf8(c.notice));
    }
}

TEST_F(SignIn, TheServiceRefusingTheGrantEndsThePendingSignInButOtherFailuresKeepIt)
{
    struct Case {
        LoopbackHttpServer::Response response;
        bool kept;
    };
    LoopbackHttpServer::Response hangUp;
    hangUp.hangUp = true;
    // 400 and 403 mean the service refused the grant, so the stored grant, the recovery flag and
    // the pending sign-in are all dropped; a 500 or a connection the server hangs up on keeps them
    // for a retry.
    const Case cases[] = {
        {LoopbackHttpServer::json(400, "Bad Request", R"({"error":"bad grant"})"), false},
        {LoopbackHttpServer::json(403, "Forbidden", R"({"error":"used"})"), false},
        {LoopbackHttpServer::json(500, "Server Error", R"({"error":"down"})"), true},
        {hangUp, true},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer service;
        harness.dependencies().makeAuthClient = [url = service.baseUrl()] { return VeskAuthClient(url); };
        service.enqueue(c.response);
        preparePending();
        auto& model = harness.build();
        deliver("vesk://auth/callback?grant=junk");
        EXPECT_EQ(service.requests().size(), 1); // a dropped connection is not sent again
        EXPECT_TRUE(model.lastError()) << c.response.status;
        EXPECT_FALSE(model.notice());
        EXPECT_EQ(harness.storedGrant.has_value(), c.kept) << c.response.status;
        EXPECT_EQ(model.hasPendingAuthRecovery(), c.kept) << c.response.status;
        EXPECT_EQ(model.pendingAuthSession().has_value(), c.kept) << c.response.status;
        EXPECT_EQ(harness.sessionStore->pendingSession().has_value(), c.kept) << c.response.status;
        EXPECT_FALSE(model.isLoading());
        EXPECT_FALSE(model.authProgress());
        // Reset so the next case starts without a grant.
        harness.storedGrant.reset();
    }
}

TEST_F(SignIn, AViewModelGoneDuringTheUpdateRecoveryIsNotCalledBack)
{
    // The coordinator holds an update record and a completed outcome, but its recovery waits on an
    // unfinished promise, so the completion parks inside the recovery.
    auto coordinator = std::make_shared<FakeActivationCoordinator>();
    harness.useCoordinator(coordinator);
    const AppUpdateActivationRecord record = updateRecord(AppUpdateActivationPhase::assistantStopped, true, false);
    coordinator->record = record;
    coordinator->outcome = AppUpdateActivationOutcome::completed(record);
    coordinator->recoveryHeld = std::make_shared<QPromise<void>>();
    coordinator->recoveryHeld->start();
    setStatus(serviceStatus(true, true));
    preparePending(VeskAuthAssistantResumeIntent(true, true));
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
    auto& model = harness.build();
    auto completing = model.handleIncomingURL(QUrl(QStringLiteral("vesk://auth/callback?grant=g-1")));
    // The redeem goes over a real loopback connection: wait for it, not for a number of turns.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !coordinator->calls.filter(QStringLiteral("recoverAfterLaunch")).isEmpty(); }, 10000));

    // The recovery answers that the assistant is not back yet, which would call for a restart.
    harness.destroyModel();
    // The held recovery is released only after the model is destroyed, and awaiting the completion
    // must still return.
    coordinator->recoveryHeld->finish();
    awaitResult(completing);
    EXPECT_FALSE(harness.runtime->commandLines().contains(QStringLiteral("bootstrap restart")));
}

// Any page or program can open a callback while a sign-in is pending; a junk grant must not
// leave the assistant stopped.
TEST_F(SignIn, AForgedCallbackBringsTheStoppedAssistantBack)
{
    // A running service means the forged callback still stops it and runs init before the grant is
    // refused, so only the restart afterwards brings it back.
    setStatus(serviceStatus(true, true));
    preparePending();
    server.enqueue(LoopbackHttpServer::json(403, "Forbidden", R"({"error":"unknown grant"})"));
    auto& model = harness.build();
    deliver("vesk://auth/callback?grant=forged");
    EXPECT_EQ(harness.runtime->commandLines(),
              (QStringList{"bootstrap status", "bootstrap stop", "bootstrap init", "bootstrap restart"}));
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-completion"),
              (QStringList{"shell-view-model event=auth-completion grant_refused status=403 error=unknown grant",
                           "shell-view-model event=auth-completion assistant_restored"}));
    EXPECT_TRUE(model.lastError());
    EXPECT_FALSE(model.assistantActivity());

    // A restart that fails is only logged.
    preparePending();
    server.enqueue(LoopbackHttpServer::json(403, "Forbidden", R"({"error":"unknown grant"})"));
    harness.runtime->failNext(QStringLiteral("bootstrap restart"),
                              VeskShellError::processFailed(QStringLiteral("restart"), 1, QStringLiteral("no")));
    deliver("vesk://auth/callback?grant=forged");
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-completion assistant_restore_failed").size(),
              1);
    EXPECT_TRUE(model.lastError());
}

TEST_F(SignIn, AnUpdateThatMustRelaunchFirstDefersTheSignIn)
{
    auto coordinator = std::make_shared<FakeActivationCoordinator>();
    // A handed-over update whose source is this build makes the completion wait for the relaunch.
    AppUpdateActivationRecord record = updateRecord(AppUpdateActivationPhase::glintHandoff, true, true);
    record.sourceVersion = QStringLiteral("1.4.0"); // this build is still the update's source
    record.sourceBuild = QStringLiteral("112");
    coordinator->record = record;
    harness.useCoordinator(coordinator);
    setStatus(serviceStatus(true, true));
    preparePending();
    auto& model = harness.build();
    auto deferred = model.resumePendingSignInIfNeeded();
    awaitResult(deferred);
    // Nothing pending in the keychain yet: the resume does nothing.
    EXPECT_TRUE(harness.runtime->calls().isEmpty());

    // The callback only stores the grant and keeps the pending sign-in; no runtime command and no
    // redeem happen before the relaunch.
    deliver("vesk://auth/callback?grant=g-3");
    EXPECT_TRUE(harness.runtime->calls().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(model.notice(), u"Vesk will finish sign-in after the update reopens the app.");
    EXPECT_FALSE(model.lastError());
    EXPECT_TRUE(model.hasPendingAuthRecovery());
    EXPECT_EQ(harness.storedGrant, u"g-3");
    EXPECT_TRUE(harness.sessionStore->pendingSession());
}

TEST_F(SignIn, AGrantThatCannotBeDeletedAfterwardsIsLeftForTheNextLaunch)
{
    preparePending();
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply()));
    // Deleting the grant after success fails with a keychain error; the sign-in still counts, the
    // failure is logged once as cleanup_deferred, and the model no longer reports a pending
    // recovery.
    harness.dependencies().authRecoveryStore.deleteGrant
        = [] { throw VeskShellError::keychainError(QStringLiteral("locked"), -25308); };
    auto& model = harness.build();
    deliver("vesk://auth/callback?grant=g-4");
    EXPECT_EQ(model.notice(), u"Signed in to Vesk. Add your Telegram bot token next.")
        << model.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(harness.logLinesStartingWith("shell-view-model event=auth-recovery"),
              QStringList{"shell-view-model event=auth-recovery cleanup_deferred"});
    EXPECT_FALSE(model.hasPendingAuthRecovery());
}

TEST_F(SignIn, WithoutARuntimeNothingIsStored)
{
    // Without a runtime the completion stops before parking the grant, so nothing is left for a
    // later launch.
    harness.dependencies().locateRuntime = []() -> VeskRuntimeDescriptor {
        throw VeskShellError::runtimeManifestNotFound({QStringLiteral("/nowhere")});
    };
    preparePending();
    auto& model = harness.build();
    deliver("vesk://auth/callback?grant=g-5");
    EXPECT_EQ(model.lastError(), u"Vesk can't finish sign-in on this Mac right now.");
    EXPECT_FALSE(harness.storedGrant);
    EXPECT_FALSE(model.isLoading());
}

// MARK: - The planning functions

TEST(SignInAssistantRecovery, ARelaunchComesFirstOnlyForAHandedOverUpdateFromThisBuild)
{
    // Under this identity the record from updateRecord counts as this build's handed-over update;
    // changing sourceBuild alone drops the relaunch, as does another phase or no record.
    const AppUpdateReleaseIdentity current(QStringLiteral("1.3.0"), QStringLiteral("111"), QStringLiteral("stable"));
    AppUpdateActivationRecord handedOver = updateRecord(AppUpdateActivationPhase::glintHandoff, true, true);
    AppUpdateActivationRecord otherBuild = handedOver;
    otherBuild.sourceBuild = QStringLiteral("110");
    EXPECT_TRUE(appUpdateRequiresRelaunchBeforeSignIn(handedOver, current));
    EXPECT_FALSE(appUpdateRequiresRelaunchBeforeSignIn(otherBuild, current));
    EXPECT_FALSE(appUpdateRequiresRelaunchBeforeSignIn(
        updateRecord(AppUpdateActivationPhase::assistantStopped, true, true), current));
    EXPECT_FALSE(appUpdateRequiresRelaunchBeforeSignIn(std::nullopt, current));
}

TEST(SignInAssistantRecovery, ThePlanMergesTheRequestedIntentWithThePendingUpdate)
{
    struct Case {
        const char* name;
        PackagedServiceStatus status;
        std::optional<AppUpdateActivationRecord> update;
        std::optional<AssistantResumeIntent> requested;
        AssistantResumeIntent expected;
    };
    PackagedServiceStatus alive = serviceStatus(true, false);
    alive.daemonRuntime = PackagedDaemonRuntimeStatus();
    alive.daemonRuntime->processAlive = true;
    PackagedServiceStatus pidOnly = serviceStatus(true, false);
    pidOnly.pid = 7;
    // A running status or a live daemon process means running, a pid alone does not, and a
    // requested running intent lifts a stopped service to (true, true). A pending update's
    // recorded intent takes the place of the observed status, and a requested intent only adds to
    // it: (false, false) with a requested (false, true) gives (true, true), while a requested
    // (false, false) leaves a recorded (true, true) as it is.
    const Case cases[] = {
        {"status running", serviceStatus(true, true), std::nullopt, std::nullopt, {true, true}},
        {"live daemon", alive, std::nullopt, std::nullopt, {true, true}},
        {"pid alone", pidOnly, std::nullopt, std::nullopt, {true, false}},
        {"requested running",
         serviceStatus(false, false),
         std::nullopt,
         AssistantResumeIntent{false, true},
         {true, true}},
        {"update as recorded",
         serviceStatus(true, true),
         updateRecord(AppUpdateActivationPhase::assistantStopped, false, true),
         std::nullopt,
         {false, true}},
        {"update or requested",
         serviceStatus(false, false),
         updateRecord(AppUpdateActivationPhase::assistantStopped, false, false),
         AssistantResumeIntent{false, true},
         {true, true}},
        {"update keeps running",
         serviceStatus(false, false),
         updateRecord(AppUpdateActivationPhase::assistantStopped, true, true),
         AssistantResumeIntent{false, false},
         {true, true}},
    };
    for (const Case& c : cases) {
        const auto fetch = [status = c.status] { return answerStatus(status); };
        const SignInAssistantRecoveryPlan plan
            = awaitResult(prepareSignInAssistantRecovery(std::nullopt, c.update, c.requested, fetch));
        EXPECT_EQ(plan.resumeIntent, c.expected) << c.name;
        // The plan also carries the update and the status it read, unchanged.
        EXPECT_EQ(plan.pendingUpdate, c.update) << c.name;
        EXPECT_EQ(plan.observedServiceStatus, c.status) << c.name;
    }

    // A failed read falls back to the cached status, and fails without one.
    const auto failing = [] { return failStatus(); };
    EXPECT_EQ(
        awaitResult(prepareSignInAssistantRecovery(serviceStatus(true, true), std::nullopt, std::nullopt, failing))
            .observedServiceStatus,
        serviceStatus(true, true));
    EXPECT_THROW(awaitResult(prepareSignInAssistantRecovery(std::nullopt, std::nullopt, std::nullopt, failing)),
                 VeskShellError);
}

TEST(SignInAssistantRecovery, AStopThatLeavesAProcessIdFails)
{
    // A stop whose result still has a pid counts as the assistant still active: the step fails
    // with serviceStillActive and initialise is never called; a plan with no observed status also
    // fails.
    PackagedServiceStatus afterStop = serviceStatus(true, false);
    afterStop.pid = 4242;
    const auto stop = [afterStop] { return answerStatus(afterStop); };
    int initialised = 0;
    const auto initialize = [&initialised] { return count(&initialised); };
    // Plan fields in order: resume intent, pending update, observed status.
    const SignInAssistantRecoveryPlan plan{{true, true}, std::nullopt, serviceStatus(true, true)};
    try {
        awaitResult(prepareSignInProductState(plan, stop, initialize));
        ADD_FAILURE() << "no failure";
    } catch (const SignInAssistantRecoveryError& error) {
        EXPECT_EQ(error.kind(), SignInAssistantRecoveryError::Kind::serviceStillActive);
        EXPECT_EQ(error.description(), u"Vesk couldn't safely stop the background assistant before sign-in.");
    }
    EXPECT_EQ(initialised, 0);
    const SignInAssistantRecoveryPlan unobserved{{true, true}, std::nullopt, std::nullopt};
    EXPECT_THROW(awaitResult(prepareSignInProductState(unobserved, stop, initialize)), SignInAssistantRecoveryError);
}

TEST(SignInAssistantRecovery, TheUpdateOutcomeDecidesTheAction)
{
    const AppUpdateActivationRecord record = updateRecord(AppUpdateActivationPhase::assistantStopped, true, false);
    AppUpdateActivationRecord wasRunning = record;
    wasRunning.assistantWasRunning = true;
    AppUpdateActivationRecord another = record;
    another.updateID = QUuid::createUuid();
    AppUpdateActivationRecord neverInstalled = record;
    neverInstalled.assistantWasInstalled = false;
    struct Case {
        const char* name;
        AssistantResumeIntent intent;
        AppUpdateActivationOutcome outcome;
        std::optional<ServiceResumeAction> action; // none: updateNotCompleted
        int restarts;
    };
    // A completed outcome for the same record restarts once when running is wanted, stays stopped
    // when only installed is wanted, and does nothing when the assistant was never installed. A
    // restored source whose record says it was running reports restarted without a restart call.
    // Another update's record, a failure, a wait for the bundle or no pending update fails with
    // updateNotCompleted and restarts nothing.
    const Case cases[] = {
        {"completed, wanted running",
         {true, true},
         AppUpdateActivationOutcome::completed(record),
         ServiceResumeAction::restarted,
         1},
        {"already brought up",
         {true, true},
         AppUpdateActivationOutcome::restoredSource(wasRunning),
         ServiceResumeAction::restarted,
         0},
        {"wanted stopped",
         {true, false},
         AppUpdateActivationOutcome::completed(record),
         ServiceResumeAction::remainedStopped,
         0},
        {"never installed",
         {false, false},
         AppUpdateActivationOutcome::completed(neverInstalled),
         ServiceResumeAction::none,
         0},
        {"another update", {true, true}, AppUpdateActivationOutcome::completed(another), std::nullopt, 0},
        {"failed", {true, true}, AppUpdateActivationOutcome::failed(record, QStringLiteral("x")), std::nullopt, 0},
        {"waiting", {true, true}, AppUpdateActivationOutcome::waitingForExpectedBundle(record), std::nullopt, 0},
        {"none pending", {true, true}, AppUpdateActivationOutcome::noPendingUpdate(), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        int restarts = 0;
        const auto restart = [&restarts] { return count(&restarts); };
        // The recover step ignores its record and hands back the case's outcome.
        const auto recover = [outcome = c.outcome](const AppUpdateActivationRecord&) { return answerOutcome(outcome); };
        const SignInAssistantRecoveryPlan plan{c.intent, record, serviceStatus()};
        if (c.action) {
            EXPECT_EQ(awaitResult(restoreAssistantAfterSignIn(plan, restart, recover)), *c.action) << c.name;
        } else {
            try {
                awaitResult(restoreAssistantAfterSignIn(plan, restart, recover));
                ADD_FAILURE() << c.name;
            } catch (const SignInAssistantRecoveryError& error) {
                EXPECT_EQ(error.kind(), SignInAssistantRecoveryError::Kind::updateNotCompleted) << c.name;
            }
        }
        EXPECT_EQ(restarts, c.restarts) << c.name;
    }
}

} // namespace
