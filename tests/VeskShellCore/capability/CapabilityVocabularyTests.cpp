/*
 * Checks the capability vocabulary for each kind: its wire text, title, summary, settings link and
 * the states in which it may be requested directly. It also checks the order in which kinds are
 * listed, how status reports are built and overridden, and how statuses, reports and request
 * responses encode, refuse bad JSON and compare. The kindCases table drives the parameterized
 * vocabulary test and also fixes the expected listing order, so a new kind needs a row at its
 * listing position. The report-building fixture records which kinds its status callback is asked
 * for, showing that iCloud never comes through that callback.
 */
#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "tests/support/RecordFixtures.h"

#include <QSet>

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;
using State = CapabilityAuthorizationState;

// One row of expected vocabulary. wire is both the kind's raw text and its status id, and link is
// the fully encoded settings URL or nullptr. prompts is the answer for the kind alone, and
// promptsWhen holds the states in which a direct request is expected to be allowed.
struct KindCase {
    CapabilityKind kind;
    const char* wire;
    const char* title;
    const char* summary;
    const char* link; // nullptr: no System Settings pane
    bool prompts;
    QSet<State> promptsWhen;
    // Lets the test runner name a failing case by its wire text.
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.wire; }
};

// The four non-granted states listed here. Kinds given this set may be requested directly in any
// of them, while kinds given undeterminedOnly may be requested only before a first answer.
const QSet<State> notGranted{State::notDetermined, State::denied, State::restricted, State::unavailable};
const QSet<State> undeterminedOnly{State::notDetermined};

// Settings link prefix. String literal concatenation appends each row's pane name, so several
// kinds can share one pane: screen recording and system audio share one, and so do messages and
// mail.
#define PANE "x-apple.systempreferences:com.apple.preference.security?Privacy_"

// In kind order: the table's position is the listing position.
const std::vector<KindCase> kindCases{
    {CapabilityKind::fullDiskAccess,
     "full_disk_access",
     "Full disk access",
     "Used only when a file request needs protected locations across this Mac.",
     PANE "AllFiles",
     false,
     {}},
    {CapabilityKind::screenRecording, "screen_recording", "Screen recording",
     "Used only when you ask Vesk to see what is on this Mac's screen.", PANE "ScreenCapture", true, notGranted},
    {CapabilityKind::systemAudio, "system_audio", "System audio", "Reserved for a future system-audio feature.",
     PANE "ScreenCapture", true, notGranted},
    {CapabilityKind::microphone, "microphone", "Microphone", "Reserved for a future live-voice feature.",
     PANE "Microphone", true, undeterminedOnly},
    {CapabilityKind::accessibility, "accessibility", "Computer control",
     "Used only when you ask Vesk to click, type, or control a Mac app.", PANE "Accessibility", true, notGranted},
    {CapabilityKind::calendar, "calendar", "Calendar", "Used when you ask Vesk to read or update Apple Calendar.",
     PANE "Calendars", true, undeterminedOnly},
    {CapabilityKind::reminders, "reminders", "Reminders", "Used when you ask Vesk to read or update Reminders.",
     PANE "Reminders", true, undeterminedOnly},
    {CapabilityKind::contacts, "contacts", "Contacts", "Used when you ask Vesk to look up or save someone in Contacts.",
     PANE "Contacts", true, undeterminedOnly},
    {CapabilityKind::messages, "messages", "Messages", "Used when you ask Vesk to read from or send through Messages.",
     PANE "Automation", true, undeterminedOnly},
    {CapabilityKind::mail, "mail", "Mail", "Used when you ask Vesk to read or summarize messages from Mail.",
     PANE "Automation", true, undeterminedOnly},
    {CapabilityKind::iCloud,
     "icloud",
     "iCloud",
     "Used for Vesk-owned iCloud files when iCloud is available.",
     nullptr,
     false,
     {}},
};

#undef PANE

// Parameterized over kindCases, running once per kind.
class CapabilityKindVocabulary : public ::testing::TestWithParam<KindCase> {};

TEST_P(CapabilityKindVocabulary, TextsLinkAndPromptingRules)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(rawValue(c.kind), QString::fromUtf8(c.wire));
    // The status id must be the same wire text that rawValue gives.
    EXPECT_EQ(CapabilityStatus{.kind = c.kind}.id(), QString::fromUtf8(c.wire));
    EXPECT_EQ(title(c.kind), QString::fromUtf8(c.title));
    EXPECT_EQ(shortSummary(c.kind), QString::fromUtf8(c.summary));
    // A kind without a pane must yield no URL at all, and a kind with one must match the fully
    // encoded text exactly.
    const std::optional<QUrl> link = systemSettingsURL(c.kind);
    if (c.link) {
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->toString(QUrl::FullyEncoded), QString::fromUtf8(c.link));
    } else {
        EXPECT_FALSE(link.has_value());
    }
    // Checks the kind-only answer and then the answer in every state, printing the state name on
    // failure.
    EXPECT_EQ(supportsDirectRequest(c.kind), c.prompts);
    for (const State state : allCases<State>())
        EXPECT_EQ(supportsDirectRequest(c.kind, state), c.promptsWhen.contains(state)) << rawValue(state).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Vocabulary, CapabilityKindVocabulary, ::testing::ValuesIn(kindCases));

// The listing order from allCases must equal the table's row order, so reordering either the enum
// listing or the table breaks this test.
TEST(CapabilityVocabulary, KindsAreListedInTableOrder)
{
    std::vector<CapabilityKind> expected;
    for (const KindCase& c : kindCases)
        expected.push_back(c.kind);
    const auto listed = allCases<CapabilityKind>();
    EXPECT_EQ(std::vector<CapabilityKind>(listed.begin(), listed.end()), expected);
}

// isGranted is true for granted alone, checked across every listed state.
TEST(CapabilityVocabulary, OnlyGrantedIsGranted)
{
    for (const State state : allCases<State>())
        EXPECT_EQ(isGranted(state), state == State::granted) << rawValue(state).toStdString();
}

// Only exact wire text decodes. A title, a case name, a capital letter, a leading space, a plural
// and empty text each give no kind.
TEST(CapabilityVocabulary, OnlyWireTextsNameAKind)
{
    for (const char* text : {"iCloud", "fullDiskAccess", "Calendar", " calendar", "calendars", ""})
        EXPECT_FALSE(enumFromRawValue<CapabilityKind>(QString::fromUtf8(text)).has_value()) << text;
}

// A granted status whose detail is the kind's wire text plus " ok", so entries for different kinds
// never compare equal.
CapabilityStatus statusFor(CapabilityKind kind)
{
    return {.kind = kind, .state = State::granted, .detail = rawValue(kind) + " ok"};
}

// build passes a callback that appends each requested kind to asked before answering with
// statusFor. Tests can then check both the report and the order in which kinds were probed.
class CapabilityStatusReportBuilding : public ::testing::Test {
protected:
    CapabilityStatusReport build(std::optional<CapabilityStatus> iCloud)
    {
        return CapabilityStatusReport::build(
            "Vesk.app", "/Applications/Vesk.app",
            [this](CapabilityKind kind) {
                asked.append(kind);
                return statusFor(kind);
            },
            std::move(iCloud));
    }

    // Kinds requested by the callback, in call order. As a fixture member it starts empty in each
    // test.
    QList<CapabilityKind> asked;
};

// Collects the kinds of a report's entries in listed order.
QList<CapabilityKind> kindsOf(const CapabilityStatusReport& report)
{
    QList<CapabilityKind> kinds;
    for (const CapabilityStatus& status : report.capabilities)
        kinds.append(status.kind);
    return kinds;
}

// Every kind in table order except iCloud; these are the ten entries the callback supplies.
const QList<CapabilityKind> tenKinds{CapabilityKind::fullDiskAccess, CapabilityKind::screenRecording,
                                     CapabilityKind::systemAudio,    CapabilityKind::microphone,
                                     CapabilityKind::accessibility,  CapabilityKind::calendar,
                                     CapabilityKind::reminders,      CapabilityKind::contacts,
                                     CapabilityKind::messages,       CapabilityKind::mail};

// With no iCloud status, the report lists the ten kinds in order, each asked for once, and a
// lookup for iCloud finds nothing.
TEST_F(CapabilityStatusReportBuilding, BuildWithoutICloudSetupListsTenKindsEndingWithMail)
{
    const CapabilityStatusReport report = build(std::nullopt);
    EXPECT_EQ(kindsOf(report), tenKinds);
    EXPECT_EQ(asked, tenKinds);
    EXPECT_EQ(report.brokerPath, "Vesk.app");
    EXPECT_EQ(report.bundlePath, "/Applications/Vesk.app");
    EXPECT_FALSE(report.status(CapabilityKind::iCloud).has_value());
}

// The iCloud status passed in is appended unchanged after the ten probed kinds, and the callback
// is still never asked for iCloud.
TEST_F(CapabilityStatusReportBuilding, ICloudStatusIsListedLastWhenTheBuildHasOne)
{
    const CapabilityStatus iCloud{.kind = CapabilityKind::iCloud,
                                  .state = State::unavailable,
                                  .detail = "This copy of Vesk is not ready to use iCloud yet.",
                                  .remediation = "Rebuild Vesk with the correct iCloud setup."};
    const CapabilityStatusReport report = build(iCloud);
    EXPECT_EQ(kindsOf(report), tenKinds + QList{CapabilityKind::iCloud});
    EXPECT_EQ(asked, tenKinds) << "iCloud comes only from its own status";
    EXPECT_EQ(report.status(CapabilityKind::iCloud), iCloud);
}

// The source report holds two mail entries. overriding returns a new report in which only the
// first mail entry is replaced in place, and a kind with no entry yet is appended at the end.
TEST(CapabilityStatusReport, OverridingReplacesTheFirstEntryOfItsKindOrAppends)
{
    const CapabilityStatus denied{.kind = CapabilityKind::mail, .state = State::denied, .detail = "no"};
    const CapabilityStatusReport report{
        .brokerPath = "broker",
        .capabilities
        = {statusFor(CapabilityKind::mail), statusFor(CapabilityKind::calendar), statusFor(CapabilityKind::mail)}};

    const CapabilityStatusReport replaced = report.overriding(denied);
    EXPECT_EQ(replaced.capabilities,
              (QList{denied, statusFor(CapabilityKind::calendar), statusFor(CapabilityKind::mail)}));
    EXPECT_EQ(replaced.status(CapabilityKind::mail), denied) << "lookup takes the first entry";

    const CapabilityStatus iCloud{.kind = CapabilityKind::iCloud, .state = State::granted, .detail = "ok"};
    EXPECT_EQ(report.overriding(iCloud).capabilities, report.capabilities + QList{iCloud});
    // overriding returns a copy, so the source report keeps its three entries.
    EXPECT_EQ(report.capabilities.size(), 3) << "the original report is left as it was";
}

// Smallest accepted status JSON: kind, state and detail only.
const char* const calendarStatusJson = R"({"kind": "calendar", "state": "granted", "detail": "ok"})";

CapabilityStatus calendarGranted()
{
    return {.kind = CapabilityKind::calendar, .state = State::granted, .detail = "ok"};
}

// A status with every optional field set, including a shared authorization with screen recording.
CapabilityStatus systemAudioDenied()
{
    return {.kind = CapabilityKind::systemAudio,
            .state = State::denied,
            .detail = "System audio capture depends on Screen Recording authorization.",
            .remediation = "Grant Screen Recording to Vesk in System Settings.",
            .sharedAuthorizationWith = CapabilityKind::screenRecording};
}

// Encoding writes kinds and states as wire text such as system_audio and not_determined. It leaves
// out unset optionals such as bundlePath and remediation, but always writes capabilities, even
// when the list is empty.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, RecordEncoding,
    ::testing::Values(
        encodes("status with nothing optional", calendarGranted(), calendarStatusJson),
        encodes("status riding on another kind", systemAudioDenied(),
                R"({"kind": "system_audio", "state": "denied",
                    "detail": "System audio capture depends on Screen Recording authorization.",
                    "remediation": "Grant Screen Recording to Vesk in System Settings.",
                    "sharedAuthorizationWith": "screen_recording"})"),
        encodes("report without bundle and capabilities", CapabilityStatusReport{.brokerPath = "/opt/broker"},
                R"({"brokerPath": "/opt/broker", "capabilities": []})"),
        encodes("report from the application",
                CapabilityStatusReport{
                    .brokerPath = "Vesk.app",
                    .bundlePath = "/Applications/Vesk.app",
                    .capabilities
                    = {calendarGranted(),
                       {.kind = CapabilityKind::iCloud, .state = State::notDetermined, .detail = "Sign in."}}},
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app",
                    "capabilities": [{"kind": "calendar", "state": "granted", "detail": "ok"},
                                     {"kind": "icloud", "state": "not_determined", "detail": "Sign in."}]})"),
        encodes("request response",
                CapabilityRequestResponse{.requested = CapabilityKind::fullDiskAccess,
                                          .report = {.brokerPath = "b", .capabilities = {calendarGranted()}}},
                R"({"requested": "full_disk_access",
                    "report": {"brokerPath": "b",
                               "capabilities": [{"kind": "calendar", "state": "granted", "detail": "ok"}]}})")),
    caseName<EncodingCase>);

// A minimal report object with brokerPath and the given capabilities value. The value need not be
// an array, which lets cases test type mismatches.
QJsonObject reportWith(const QJsonValue& capabilities)
{
    return with(parseObject(R"({"brokerPath": "b"})"), "capabilities", capabilities);
}

// Kinds, states and shared kinds must be exact wire text. brokerPath is checked before
// capabilities: snake_case keys fail first on the missing brokerPath, and a missing brokerPath is
// reported ahead of the unknown kind "photos". One bad entry fails the whole report at its indexed
// path. A null entry is a missing value, and an object or array in the wrong place is a type
// mismatch.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityStatus>("kind written as its title", with(parseObject(calendarStatusJson), "kind", "iCloud"),
                                  Kind::corruptedData, "kind", "iCloud"),
        refuses<CapabilityStatus>("kind written as its case name",
                                  with(parseObject(calendarStatusJson), "kind", "fullDiskAccess"), Kind::corruptedData,
                                  "kind", "fullDiskAccess"),
        refuses<CapabilityStatus>("state in other letter case",
                                  with(parseObject(calendarStatusJson), "state", "Granted"), Kind::corruptedData,
                                  "state", "Granted"),
        refuses<CapabilityStatus>("shared kind outside the table",
                                  with(parseObject(calendarStatusJson), "sharedAuthorizationWith", "screen"),
                                  Kind::corruptedData, "sharedAuthorizationWith", "screen"),
        refuses<CapabilityStatus>("kind as a number", with(parseObject(calendarStatusJson), "kind", 5),
                                  Kind::typeMismatch, "kind"),
        refuses<CapabilityStatus>("detail null", with(parseObject(calendarStatusJson), "detail", null()),
                                  Kind::missingValue, "detail"),
        refuses<CapabilityStatusReport>("snake case keys fail on the first required key",
                                        parseObject(R"({"broker_path": "b", "bundle_path": "/x", "capabilities": []})"),
                                        Kind::missingKey, "brokerPath"),
        refuses<CapabilityStatusReport>(
            "missing broker path is reported before a bad entry",
            parseObject(R"({"capabilities": [{"kind": "photos", "state": "granted", "detail": "ok"}]})"),
            Kind::missingKey, "brokerPath"),
        refuses<CapabilityStatusReport>("one bad entry fails the whole report",
                                        reportWith(QJsonArray{
                                            parseObject(calendarStatusJson),
                                            with(parseObject(calendarStatusJson), "state", "allowed")}),
                                        Kind::corruptedData, "capabilities[1].state", "allowed"),
        refuses<CapabilityStatusReport>("capabilities as an object", reportWith(parseObject(calendarStatusJson)),
                                        Kind::typeMismatch, "capabilities"),
        refuses<CapabilityStatusReport>("null entry", reportWith(QJsonArray{null()}), Kind::missingValue,
                                        "capabilities[0]"),
        refuses<CapabilityRequestResponse>("request without report", parseObject(R"({"requested": "calendar"})"),
                                           Kind::missingKey, "report"),
        refuses<CapabilityRequestResponse>(
            "request naming an unknown kind",
            parseObject(R"({"requested": "Calendar", "report": {"brokerPath": "b", "capabilities": []}})"),
            Kind::corruptedData, "requested", "Calendar"),
        refuses<CapabilityRequestResponse>("report that is not an object",
                                           parseObject(R"({"requested": "mail", "report": []})"), Kind::typeMismatch,
                                           "report")),
    caseName<RefusalCase>);

// Takes the status by value, so the caller's copy is left as it was.
CapabilityStatus withDetail(CapabilityStatus status, QString detail)
{
    status.detail = std::move(detail);
    return status;
}

// Null optional keys read as absent, and unknown keys are ignored at both report and entry level.
// Equality counts an empty remediation as different from an absent one. It treats canonically
// equivalent text as equal but different letter case as unequal, includes the shared kind and the
// requested kind, and depends on entry order.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, RecordEquality,
    ::testing::Values(
        reads("nulls and unknown keys read as absent",
              parseObject(R"({"kind": "calendar", "state": "granted", "detail": "ok", "remediation": null,
                          "sharedAuthorizationWith": null, "schemaVersion": 2})"),
              calendarGranted()),
        reads("unknown keys in a report are ignored",
              parseObject(R"({"brokerPath": "b", "schemaVersion": 1, "capabilities": [
                          {"kind": "calendar", "state": "granted", "detail": "ok", "extra": true}]})"),
              CapabilityStatusReport{.brokerPath = "b", .capabilities = {calendarGranted()}}),
        compares(
            "absent remediation differs from an empty one", calendarGranted(),
            [] {
                // Remediation present but empty, which must differ from absent.
                CapabilityStatus status = calendarGranted();
                status.remediation = "";
                return status;
            }(),
            false),
        compares("precomposed and decomposed details are equal", withDetail(calendarGranted(), "Caf\u00e9"),
                 withDetail(calendarGranted(), "Cafe\u0301"), true),
        compares("details differing in case are unequal", withDetail(calendarGranted(), "OK"), calendarGranted(),
                 false),
        compares(
            "shared kind takes part", systemAudioDenied(),
            [] {
                // Drops only the shared authorization.
                CapabilityStatus status = systemAudioDenied();
                status.sharedAuthorizationWith.reset();
                return status;
            }(),
            false),
        compares("same entries in another order are unequal",
                 CapabilityStatusReport{.brokerPath = "b", .capabilities = {calendarGranted(), systemAudioDenied()}},
                 CapabilityStatusReport{.brokerPath = "b", .capabilities = {systemAudioDenied(), calendarGranted()}},
                 false),
        compares("requested kind takes part",
                 CapabilityRequestResponse{.requested = CapabilityKind::mail, .report = {.brokerPath = "b"}},
                 CapabilityRequestResponse{.requested = CapabilityKind::messages, .report = {.brokerPath = "b"}},
                 false)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
