/*
 * Checks how the Mail and Messages capability supports turn an automation permission query into a
 * CapabilityStatus. Each support is driven against a scripted FakeTarget, and the tests compare
 * both the resulting state, detail and remediation and the exact order of calls the support makes.
 * Every fake writes into the fixture's m_calls list, so the installed check, the queries, the
 * running count, launches, pauses, entitlement reads and Mail's probe all land in one ordered log.
 * The quiet and requested helpers run one scenario through status or requestStatus for either
 * twin, so most tests loop over both programs and expect the same ordering from each.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskMailCapabilitySupport.h"
#include "VeskShellCore/operations/VeskMailOperations.h"
#include "VeskShellCore/operations/VeskMessagesCapabilitySupport.h"
#include "tests/support/FakeScriptRunner.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <deque>

using vesk::AutomationTarget;
using vesk::Bundle;
using vesk::CapabilityAuthorizationState;
using vesk::CapabilityKind;
using vesk::CapabilityStatus;
using vesk::PlatformError;
using vesk::VeskMailCapabilitySupport;
using vesk::VeskMessagesCapabilitySupport;

namespace {

using State = CapabilityAuthorizationState;

// Answers queries from a script of results and writes down every call, the entitlement read
// and the pauses included.
class FakeTarget final : public AutomationTarget {
public:
    bool installed = true;
    int running = 0;
    // Mutable because permissionStatus is const. The queue must hold at least one entry, since
    // front() is read on every query.
    mutable std::deque<std::optional<qint32>> results;
    // Points at the fixture's log and must be set before any method runs, which target() does.
    QStringList* calls = nullptr;

    bool isInstalled() const override
    {
        calls->append(QStringLiteral("installed"));
        return installed;
    }
    int runningCount() const override
    {
        calls->append(QStringLiteral("running"));
        return running;
    }
    std::optional<qint32> permissionStatus(bool prompt) const override
    {
        calls->append(prompt ? QStringLiteral("query prompt") : QStringLiteral("query"));
        // The last remaining result is never popped, so it answers every later query: with {-600,
        // -1744} the first query gets -600, and the second and any after it get -1744.
        const std::optional<qint32> result = results.front();
        if (results.size() > 1)
            results.pop_front();
        return result;
    }
    void launch() const override { calls->append(QStringLiteral("launch")); }
};

// Pairs a program's label for failure messages and its capability kind with the sentence its
// status detail is expected to append when the entitlement check answers false.
struct Twin {
    const char* name;
    CapabilityKind kind;
    QString hint;
};

const Twin mailTwin{"mail", CapabilityKind::mail,
                    " The packaged app must be signed with the Mail Automation entitlement."};
const Twin messagesTwin{"messages", CapabilityKind::messages, " The packaged app must be signed for app automation."};

class AutomationPermissionTest : public ::testing::Test {
protected:
    // Builds a fake that logs into m_calls. running defaults to 1, so a requested status finds a
    // copy running unless a test passes 0.
    std::shared_ptr<FakeTarget> target(std::deque<std::optional<qint32>> results, int running = 1)
    {
        auto fake = std::make_shared<FakeTarget>();
        fake->results = std::move(results);
        fake->running = running;
        fake->calls = &m_calls;
        return fake;
    }

    // Stands in for the entitlement check. It ignores the bundle and logs each call, so tests can
    // see where in the sequence the entitlement is read.
    vesk::AutomationPermissionCheck::EntitlementTest entitlement(bool held)
    {
        return [this, held](const Bundle&) {
            m_calls.append(QStringLiteral("entitlement"));
            return held;
        };
    }

    // Logs each pause with its length in milliseconds instead of sleeping, so a 500 ms wait shows
    // up as "pause 500".
    vesk::AutomationPermissionCheck::Pause pause()
    {
        return [this](std::chrono::milliseconds d) {
            m_calls.append(QStringLiteral("pause ") + QString::number(d.count()));
        };
    }

    // Mail's probe, succeeding or failing with the given description.
    VeskMailCapabilitySupport::Probe probe(std::optional<QString> failure)
    {
        return [this, failure] {
            m_calls.append(QStringLiteral("probe"));
            // A PlatformError with domain VeskMailOperations and code 1 is how a failed probe
            // reaches the support; nullopt makes the probe succeed.
            if (failure)
                throw PlatformError(QStringLiteral("VeskMailOperations"), 1, *failure);
        };
    }

    // Builds a fresh support for the twin and asks for status without a request. Mail always gets
    // a passing probe here, and the quiet call logs show it is never run.
    CapabilityStatus quiet(const Twin& twin, std::shared_ptr<FakeTarget> fake, bool entitled)
    {
        if (twin.kind == CapabilityKind::mail)
            return VeskMailCapabilitySupport(fake, probe(std::nullopt), entitlement(entitled), pause())
                .status(m_bundle);
        return VeskMessagesCapabilitySupport(fake, entitlement(entitled), pause()).status(m_bundle);
    }

    // Same as quiet but goes through requestStatus, which may prompt, launch and, for Mail, run
    // the probe. probeFailure matters only for Mail.
    CapabilityStatus requested(const Twin& twin, std::shared_ptr<FakeTarget> fake, bool entitled,
                               std::optional<QString> probeFailure = std::nullopt)
    {
        if (twin.kind == CapabilityKind::mail)
            return VeskMailCapabilitySupport(fake, probe(probeFailure), entitlement(entitled), pause())
                .requestStatus(m_bundle);
        return VeskMessagesCapabilitySupport(fake, entitlement(entitled), pause()).requestStatus(m_bundle);
    }

    QStringList m_calls;
    Bundle m_bundle{QStringLiteral("/Applications/Vesk.app")};
};

// When the program is not installed, quiet and requested status both stop after the installed
// check. There is no query, entitlement read or launch, and no remediation.
TEST_F(AutomationPermissionTest, MissingProgramIsUnavailableWithoutAnyQuery)
{
    for (const Twin& twin : {mailTwin, messagesTwin}) {
        for (const bool request : {false, true}) {
            m_calls.clear();
            // The queued result is never read here; it only keeps the fake's non-empty queue
            // precondition.
            auto fake = target({0});
            fake->installed = false;
            const CapabilityStatus status = request ? requested(twin, fake, true) : quiet(twin, fake, true);
            EXPECT_EQ(status.kind, twin.kind);
            EXPECT_EQ(status.state, State::unavailable);
            EXPECT_EQ(status.detail, twin.kind == CapabilityKind::mail ? "Mail.app is not installed on this Mac."
                                                                       : "Messages is not installed on this Mac.");
            EXPECT_EQ(status.remediation, std::nullopt);
            EXPECT_EQ(status.sharedAuthorizationWith, std::nullopt);
            EXPECT_EQ(m_calls, QStringList{"installed"}) << twin.name;
        }
    }
}

// Maps every tested query result to a state, detail and remediation for both programs, once with
// the entitlement and once without it.
TEST_F(AutomationPermissionTest, MapsEveryQueryResult)
{
    struct Case {
        const Twin* twin;
        qint32 result;
        State state;
        QString detail;
        std::optional<QString> remediation;
    };
    const QString mailRetry = QStringLiteral("Open Mail and Vesk, then try the Mail request again.");
    const QString messagesRetry = QStringLiteral("Open Messages and Vesk, then try the request again.");
    const Case cases[] = {
        {&mailTwin, 0, State::granted, "Vesk.app can read bounded message lists from Mail when you ask.", std::nullopt},
        {&mailTwin, -600, State::unavailable, "Mail Automation target could not be resolved.", mailRetry},
        {&mailTwin, -1744, State::notDetermined,
         "Mail Automation access is verified only when you ask Vesk to check Mail.",
         "Ask Vesk to check Mail once to request or verify Mail access."},
        {&mailTwin, -1743, State::denied, "Mail Automation access is not granted for Vesk.app.",
         "Enable Vesk under System Settings > Privacy & Security > Automation > Mail."},
        {&mailTwin, -1750, State::unavailable, "Mail Automation permission check failed with OSStatus -1750.",
         mailRetry},
        {&messagesTwin, 0, State::granted, "Vesk can use Messages when you ask.", std::nullopt},
        {&messagesTwin, -600, State::unavailable, "Messages could not be reached.", messagesRetry},
        {&messagesTwin, -1744, State::notDetermined, "Messages access has not been requested yet.",
         "Ask Vesk to use Messages once to request access."},
        {&messagesTwin, -1743, State::denied, "Messages access is not granted for Vesk.",
         "Enable Vesk under System Settings > Privacy & Security > Automation > Messages."},
        {&messagesTwin, -1750, State::unavailable, "Messages access could not be checked.", messagesRetry},
    };
    for (const Case& c : cases) {
        for (const bool entitled : {true, false}) {
            const CapabilityStatus status = quiet(*c.twin, target({c.result}), entitled);
            // The hint is expected only for a missing entitlement on a non-zero result. With -1743
            // and no entitlement, Mail's detail becomes the denial sentence followed by the
            // signing sentence, as the check after the loop spells out. A result of 0 never
            // carries the hint.
            const QString hint = entitled || c.result == 0 ? QString() : c.twin->hint;
            EXPECT_EQ(status.state, c.state) << c.twin->name << c.result;
            EXPECT_EQ(status.detail, c.detail + hint) << c.twin->name << c.result;
            EXPECT_EQ(status.remediation, c.remediation) << c.twin->name << c.result;
        }
    }
    EXPECT_EQ(quiet(mailTwin, target({-1743}), false).detail,
              "Mail Automation access is not granted for Vesk.app. The packaged app must be signed with the Mail "
              "Automation entitlement.");
    // A program that cannot even be named is as unreachable as one that does not run.
    EXPECT_EQ(quiet(messagesTwin, target({std::nullopt}), true).detail, "Messages could not be reached.");
}

// A quiet status with nothing running queries once without a prompt, reads the entitlement and
// stops. It never asks how many copies run, and never launches or pauses.
TEST_F(AutomationPermissionTest, QuietStatusNeverPromptsOrLaunches)
{
    for (const Twin& twin : {mailTwin, messagesTwin}) {
        m_calls.clear();
        quiet(twin, target({-600}, 0), true);
        EXPECT_EQ(m_calls, (QStringList{"installed", "query", "entitlement"})) << twin.name;
    }
}

// With nothing running, an unreachable first answer leads to a launch, a 500 ms pause and a second
// prompting query, and that second answer decides the status.
TEST_F(AutomationPermissionTest, RequestLaunchesAnUnreachableProgramOnlyWhenNothingRuns)
{
    for (const Twin& twin : {mailTwin, messagesTwin}) {
        m_calls.clear();
        requested(twin, target({-600, -1744}, 0), true);
        EXPECT_EQ(m_calls, (QStringList{"installed", "query prompt", "running", "launch", "pause 500", "query prompt",
                                        "entitlement"}))
            << twin.name;

        m_calls.clear();
        // With two copies running, a missing answer still leads to a second query, but with no
        // launch or pause.
        requested(twin, target({std::nullopt, -1743}, 2), true);
        EXPECT_EQ(m_calls, (QStringList{"installed", "query prompt", "running", "query prompt", "entitlement"}))
            << twin.name;
    }
    m_calls.clear();
    // A granted first answer skips the running check. The missing entitlement does not lower
    // Messages' granted state.
    const CapabilityStatus granted = requested(messagesTwin, target({0}), false);
    EXPECT_EQ(granted.state, State::granted);
    EXPECT_EQ(m_calls, (QStringList{"installed", "query prompt", "entitlement"}));
}

// For Mail, a granted query is followed by the probe. A passing probe stays granted. A failure
// worded as a timeout becomes notDetermined. A failure worded as not authorised becomes denied,
// with the trimmed failure text appended. Any other failure becomes unavailable, with the failure
// text after the hint.
TEST_F(AutomationPermissionTest, MailConfirmsAGrantWithItsProbe)
{
    struct Case {
        std::optional<QString> probeFailure;
        bool entitled;
        State state;
        QString detail;
        QString remediation;
    };
    const Case cases[] = {
        {std::nullopt, false, State::granted, "Vesk.app can read bounded message lists from Mail when you ask.", {}},
        {"0:5: Mail got an error: AppleEvent timed out.", true, State::notDetermined,
         "Mail Automation permission request did not finish yet.",
         "Keep Vesk.app open and respond to the macOS Automation prompt; then ask Vesk to check Mail again."},
        {"Apple Mail Automation timed out.", false, State::notDetermined,
         "Mail Automation permission request did not finish yet. The packaged app must be signed with the Mail "
         "Automation entitlement.",
         "Keep Vesk.app open and respond to the macOS Automation prompt; then ask Vesk to check Mail again."},
        {" Vesk is NOT AUTHORISED to send events. ", true, State::denied,
         "Mail Automation access is not granted for Vesk.app. Vesk is NOT AUTHORISED to send events.",
         "Enable Vesk under System Settings > Privacy & Security > Automation > Mail."},
        {"Apple Mail Automation failed.", false, State::unavailable,
         "Mail Automation probe failed. The packaged app must be signed with the Mail Automation entitlement. Apple "
         "Mail Automation failed.",
         "Open Mail and Vesk, then try the Mail request again."},
    };
    for (const Case& c : cases) {
        m_calls.clear();
        const CapabilityStatus status = requested(mailTwin, target({0}), c.entitled, c.probeFailure);
        EXPECT_EQ(status.state, c.state) << c.detail.toStdString();
        EXPECT_EQ(status.detail, c.detail);
        // Remediation is expected only when the probe failed; a passing probe leaves it empty.
        EXPECT_EQ(status.remediation, c.probeFailure ? std::optional(c.remediation) : std::nullopt);
        // Only the first three calls are compared, so the order after the probe is not pinned
        // here.
        EXPECT_EQ(m_calls.mid(0, 3), (QStringList{"installed", "query prompt", "probe"}));
    }
}

// Runs the real VeskMailOperations probe through a fake script runner that answers with no
// message. The detail is expected to fall back to "Apple Mail Automation failed." after the
// probe-failure sentence.
TEST_F(AutomationPermissionTest, ProbeThroughTheRunnerWithNoMessageIsUnavailable)
{
    vesk::testing::FakeScriptRunner runner;
    runner.answer("", 1, "");
    vesk::ScriptRunnerConfiguration configuration;
    // Points the operations at the fake runner's path, so probeAccess goes through it.
    configuration.runnerPath = runner.path();
    const vesk::VeskMailOperations mail(configuration);
    const CapabilityStatus status = VeskMailCapabilitySupport(
                                        target({0}), [&mail] { mail.probeAccess(); }, entitlement(true), pause())
                                        .requestStatus(m_bundle);
    EXPECT_EQ(status.state, State::unavailable);
    EXPECT_EQ(status.detail, "Mail Automation probe failed. Apple Mail Automation failed.");
}

} // namespace
