/*
 * Tests the shell view model's in-transaction refresh against a fake runtime that replays recorded
 * command outputs. The fixture records a signed-in status, settings, a two-connector catalog,
 * memories and one connector detail, plus a capability broker path and a stored desired state, all
 * before tests call build(). Tests then check the order of runtime commands, the step log lines,
 * the published reports and route, and how failing or held steps and sign-in changes alter the
 * outcome.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// Builds a catalog with one connector per id, in the given order and with only the id set, so it
// compares equal to the catalog the model publishes.
PackagedConnectorCatalogReport catalogOf(std::initializer_list<const char*> ids)
{
    PackagedConnectorCatalogReport catalog;
    for (const char* id : ids) {
        PackagedConnectorStatus connector;
        connector.id = QString::fromUtf8(id);
        catalog.connectors.append(connector);
    }
    return catalog;
}

// The one recorded detail answers every detail command with the id any. The test still expects
// details keyed by catalog id, so the key comes from the catalog, not the detail.
PackagedConnectorDetailReport detailOf(const QString& id)
{
    PackagedConnectorDetailReport detail;
    detail.connector.id = id;
    return detail;
}

class Refresh : public ::testing::Test {
protected:
    Refresh()
    {
        PackagedServiceStatus status = serviceStatus();
        // A status with signedInDoctor leads to the full read. A plain serviceStatus() leads to
        // the readiness-only read, as SignedOutRuntimeReadsReadinessOnly shows.
        status.doctor = signedInDoctor();
        harness.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        PackagedSettings settings;
        settings.schemaVersion = 1;
        settings.app = AppSettings{};
        settings.app->accountEmail = QStringLiteral("kai@example.com");
        harness.runtime->setRecord(QStringLiteral("settings print"), settings);
        harness.runtime->setRecord(QStringLiteral("bootstrap connectors"), catalogOf({"mail", "notes"}));
        harness.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        harness.runtime->setRecord(QStringLiteral("bootstrap connector-detail"), detailOf(QStringLiteral("any")));
        harness.capabilities->report.brokerPath = QStringLiteral("VeskCapabilityBroker");
        harness.sessionStore->persistAssistantDesiredState(VeskAuthAssistantResumeIntent(true, true));
    }

    // Runs the in-transaction refresh to completion on the harness before returning.
    void refresh() { harness.run(harness.model().refreshInTransaction()); }

    // Filters out runtime and other log lines, so the expectations compare only the view model's
    // own lines.
    QStringList viewModelLines() const { return harness.logLinesStartingWith(QStringLiteral("shell-view-model")); }

    ShellViewModelHarness harness;
};

// A locator that throws leaves the model with no runtime. The refresh then only ends loading and
// marks the first refresh done, routes to needsAttention, keeps the existing error and adds no log
// line.
TEST_F(Refresh, WithoutRuntimeOnlyEndsTheLoadingPage)
{
    harness.dependencies().locateRuntime = []() -> VeskRuntimeDescriptor {
        throw VeskShellError::runtimeManifestNotFound({QStringLiteral("/nowhere/manifest.json")});
    };
    auto& model = harness.build();
    // Construction logged why there is no runtime; the refresh adds nothing.
    harness.logLines.clear();
    const std::optional<QString> errorBefore = model.lastError();
    refresh();
    EXPECT_TRUE(model.hasCompletedInitialRefresh());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::needsAttention);
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.lastError(), errorBefore);
    EXPECT_TRUE(harness.logLines.isEmpty());
}

TEST_F(Refresh, SignedInAndHealthyReadsEverything)
{
    // Only the first detail command fails. Two detail commands follow the catalog read, one per
    // connector.
    harness.runtime->failNext(QStringLiteral("bootstrap connector-detail"), VeskShellError::processFailed({}, 1, {}));
    auto& model = harness.build();
    refresh();
    EXPECT_EQ(harness.runtime->commandLines(),
              (QStringList{"bootstrap status", "settings print", "bootstrap connectors", "bootstrap memories",
                           "bootstrap connector-detail", "bootstrap connector-detail"}));
    // Connectors and memories both start before either finishes, so the two reads overlap.
    EXPECT_EQ(viewModelLines(), (QStringList{
                                    "shell-view-model event=refresh start",
                                    "shell-view-model step=start name=refresh.serviceStatus",
                                    "shell-view-model step=ok name=refresh.serviceStatus",
                                    "shell-view-model step=start name=refresh.settings",
                                    "shell-view-model step=ok name=refresh.settings",
                                    "shell-view-model step=start name=refresh.connectors",
                                    "shell-view-model step=start name=refresh.memories",
                                    "shell-view-model step=ok name=refresh.connectors",
                                    "shell-view-model step=ok name=refresh.memories",
                                    "shell-view-model event=refresh ok",
                                }));
    // The first detail failed and is left out, silently.
    EXPECT_EQ(model.connectorDetails().keys(), QStringList{QStringLiteral("notes")});
    EXPECT_EQ(model.connectorCatalog(), catalogOf({"mail", "notes"}));
    EXPECT_EQ(model.form().accountEmail, u"kai@example.com");
    ASSERT_TRUE(model.capabilityReport());
    EXPECT_EQ(*model.capabilityReport(), harness.capabilities->report);
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::dashboard);
    EXPECT_FALSE(model.isLoading());
    EXPECT_TRUE(model.hasCompletedInitialRefresh());
    EXPECT_FALSE(model.lastError());
}

// Without a token, only the status and settings are read, the catalog stays empty, the route is
// signedOut, and the capability status is still read once.
TEST_F(Refresh, SignedOutRuntimeReadsReadinessOnly)
{
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus());
    auto& model = harness.build();
    refresh();
    EXPECT_EQ(harness.runtime->commandLines(), (QStringList{"bootstrap status", "settings print"}));
    EXPECT_EQ(viewModelLines().last(), u"shell-view-model event=refresh ok mode=readiness-only");
    EXPECT_FALSE(model.connectorCatalog());
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
    EXPECT_EQ(harness.capabilities->statusReports, 1);
}

// One harness is reused. Each round clears the logs and calls, makes one command fail, builds,
// refreshes, and destroys the model so the next build starts fresh.
TEST_F(Refresh, EachFailingStepEndsTheSameWay)
{
    struct Case {
        const char* command;
        const char* step;
        bool statusPublished;
    };
    const Case cases[] = {
        {"bootstrap status", "refresh.serviceStatus", false},
        {"settings print", "refresh.settings", true},
        {"bootstrap connectors", "refresh.connectors", true},
        {"bootstrap memories", "refresh.memories", true},
    };
    for (const Case& c : cases) {
        ShellViewModelHarness& h = harness;
        h.logLines.clear();
        h.runtime->clearCalls();
        // A description with an internal term gives way to the fallback sentence.
        h.runtime->failNext(QString::fromUtf8(c.command),
                            VeskShellError::processFailed(QStringLiteral("vesk-daemon"), 1,
                                                          QStringLiteral("VESK_RUNTIME_MANIFEST is missing")));
        auto& model = h.build();
        refresh();
        // The expected description is built from the same error, so the test does not depend on
        // its wording.
        const QString description = VeskShellError::processFailed(QStringLiteral("vesk-daemon"), 1,
                                                                  QStringLiteral("VESK_RUNTIME_MANIFEST is missing"))
                                        .description();
        const QStringList lines = viewModelLines();
        EXPECT_TRUE(
            lines.contains("shell-view-model step=failed name=" + QString::fromUtf8(c.step) + " error=" + description))
            << c.step;
        // Exactly one line must follow the refresh failure line: the sanitizing line, which shows
        // the raw description and the fallback sentence.
        const QStringList tail = lines.mid(lines.indexOf("shell-view-model event=refresh failed error=" + description));
        ASSERT_EQ(tail.size(), 2) << c.step;
        EXPECT_EQ(tail.value(1), "shell-view-model event=user-facing-error-sanitized raw=" + description
                                     + " shown=Vesk couldn't refresh this Mac right now. Please try again.")
            << c.step;
        EXPECT_EQ(model.lastError(), u"Vesk couldn't refresh this Mac right now. Please try again.") << c.step;
        // The status is published only when a step after the status read fails.
        EXPECT_EQ(model.serviceStatus().has_value(), c.statusPublished) << c.step;
        EXPECT_FALSE(model.memoriesReport()) << c.step;
        EXPECT_FALSE(model.capabilityReport()) << c.step;
        EXPECT_FALSE(model.isLoading()) << c.step;
        EXPECT_TRUE(model.hasCompletedInitialRefresh()) << c.step;
        h.destroyModel();
    }
}

// With memories held, the failed connectors read is logged at once, but the refresh stays loading
// and writes no failure line. Once memories are released, the failure line comes directly after
// memories ok.
TEST_F(Refresh, AFailedConnectorsReadWaitsForTheMemoriesBeforeItsFailureLine)
{
    harness.runtime->failNext(QStringLiteral("bootstrap connectors"), VeskShellError::processFailed({}, 2, {}));
    harness.runtime->holdNext(QStringLiteral("bootstrap memories"));
    auto& model = harness.build();
    auto refreshing = model.refreshInTransaction();
    harness.settle([&] {
        return harness.logLines.contains(QStringLiteral("shell-view-model step=failed name=refresh.connectors error=")
                                         + VeskShellError::processFailed({}, 2, {}).description());
    });
    harness.settle();
    EXPECT_FALSE(harness.logLines.last().startsWith(u"shell-view-model event=refresh failed"));
    EXPECT_TRUE(model.isLoading());
    harness.runtime->release(QStringLiteral("bootstrap memories"));
    awaitResult(refreshing);
    const QStringList lines = viewModelLines();

    EXPECT_EQ(lines.indexOf(QStringLiteral("shell-view-model step=ok name=refresh.memories")) + 1,
              lines.indexOf(QRegularExpression(QStringLiteral("shell-view-model event=refresh failed .*"))));
    EXPECT_FALSE(model.memoriesReport()) << "a read after a failure is dropped";
}

// The first refresh sees a token and shows no notice. The second status lacks the token, so the
// model shows the access-ended notice and routes to signedOut.
TEST_F(Refresh, ReportWithoutTokenAfterOneWithTokenEndsAccess)
{
    auto& model = harness.build();
    refresh();
    EXPECT_FALSE(model.notice());
    harness.runtime->setRecord(QStringLiteral("bootstrap status"), serviceStatus());
    refresh();
    EXPECT_EQ(model.notice(), u"Vesk access on this Mac ended. Sign in again to restore this Mac.");
    EXPECT_EQ(model.rootRoute(), ShellRootRoute::signedOut);
}

// A token in the status clears a prepared sign-in in both the model and the session store. When a
// stored grant exists, the pending session survives and the route is magicLinkPending.
TEST_F(Refresh, ATokenClearsAPendingSignInUnlessARecoveryWaits)
{
    for (const bool recoveryWaits : {false, true}) {
        ShellViewModelHarness h;
        PackagedServiceStatus status = serviceStatus();
        status.doctor = signedInDoctor();
        h.runtime->setRecord(QStringLiteral("bootstrap status"), status);
        h.runtime->setRecord(QStringLiteral("settings print"), PackagedSettings());
        h.runtime->setRecord(QStringLiteral("bootstrap connectors"), PackagedConnectorCatalogReport());
        h.runtime->setRecord(QStringLiteral("bootstrap memories"), PackagedMemoriesReport());
        h.sessionStore->prepareSignIn(QStringLiteral("kai@example.com"));
        if (recoveryWaits)
            h.storedGrant = QStringLiteral("grant");
        auto& model = h.build();
        h.run(model.refreshInTransaction());
        EXPECT_EQ(model.pendingAuthSession().has_value(), recoveryWaits);
        EXPECT_EQ(h.sessionStore->pendingSession().has_value(), recoveryWaits);
        EXPECT_EQ(model.rootRoute(), recoveryWaits ? ShellRootRoute::magicLinkPending : ShellRootRoute::dashboard);
    }
}

} // namespace
