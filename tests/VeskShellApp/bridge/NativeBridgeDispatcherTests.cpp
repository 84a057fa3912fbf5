/*
 * Drives NativeBridgeDispatcher with JSON requests against two recording fakes and checks which
 * permission calls and operation calls each action causes, and with which arguments. A request is
 * decoded by NativeBridgeRequest::decode, handled by the dispatcher, awaited to its byte result
 * and parsed back as JSON. Thrown PlatformErrors become a "domain code description" string for
 * comparison. The fakes answer through coroutines that finish without suspending, so the recorded
 * call lists are complete once the await returns. Missing-field cases expect code 64 with no calls
 * at all, and a refused gate passes its own code 75 out unchanged.
 */
#include "VeskShellApp/bridge/NativeBridgeDispatcher.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ThrownError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// Has no suspension point before co_return, so awaiting the task yields the payload at once
// without depending on any other work.
QCoro::Task<QJsonObject> ready(QJsonObject payload)
{
    co_return payload;
}

// Same as ready, for the status reports the permission fake returns.
QCoro::Task<CapabilityStatusReport> readyReport(CapabilityStatusReport report)
{
    co_return report;
}

// Records each call as its name and its arguments in JSON, and answers {"op": name}.
class RecordingOperations final : public CapabilityCommands {
public:
    // One entry per call, in call order: the method name, a space, then the compact JSON array of
    // its arguments, so a call with no arguments reads as the name followed by [].
    QStringList calls;

    // Takes any mix of argument types so every override can forward its parameters in signature
    // order, which fixes the position of each value in the recorded array.
    template <class... Args>
    QCoro::Task<QJsonObject> record(const char* name, const Args&... args)
    {
        // The comma fold appends each argument through json::encode left to right, so enums appear
        // as their strings (such as "open", "drive", "left") and lists as nested arrays.
        QJsonArray encoded;
        (encoded.append(json::encode(args)), ...);
        calls.append(QString::fromLatin1(name) + QStringLiteral(" ")
                     + QString::fromUtf8(QJsonDocument(encoded).toJson(QJsonDocument::Compact)));
        // Every operation answers {"op": name}; the payload test reads this back to confirm the
        // dispatcher forwards the operation's answer unchanged.
        return ready(QJsonObject{{"op", QString::fromLatin1(name)}});
    }

    QCoro::Task<QJsonObject> listCalendars() override { return record("listCalendars"); }
    QCoro::Task<QJsonObject> listToday() override { return record("listToday"); }
    QCoro::Task<QJsonObject> listForDate(QString d) override { return record("listForDate", d); }
    QCoro::Task<QJsonObject> listCalendarToday(QString n) override { return record("listCalendarToday", n); }
    QCoro::Task<QJsonObject> nextEvent() override { return record("nextEvent"); }
    QCoro::Task<QJsonObject> snapshotEvents(QString s, QString e, QStringList i, QStringList n) override
    {
        return record("snapshotEvents", s, e, i, n);
    }
    QCoro::Task<QJsonObject> createEvent(QString c, QString t, QString s, std::optional<QString> e, bool a,
                                         std::optional<QString> l, std::optional<QString> n) override
    {
        // Absent optionals are recorded as "-", so an expected "-" means the dispatcher passed no
        // value, while a present value keeps its exact spacing; this is how the cases tell trimmed
        // fields from untouched ones.
        return record("createEvent", c, t, s, e.value_or("-"), a, l.value_or("-"), n.value_or("-"));
    }
    QCoro::Task<QJsonObject> respondToInvite(QString r, std::optional<QString> e, std::optional<QString> k,
                                             std::optional<QString> t, std::optional<QString> s,
                                             std::optional<QString> ps, std::optional<QString> pe) override
    {
        return record("respondToInvite", r, e.value_or("-"), k.value_or("-"), t.value_or("-"), s.value_or("-"),
                      ps.value_or("-"), pe.value_or("-"));
    }
    QCoro::Task<QJsonObject> todoList(CapabilityTodoView v) override { return record("todoList", v); }
    QCoro::Task<QJsonObject> todoStats() override { return record("todoStats"); }
    QCoro::Task<QJsonObject> todoAdd(QString t, std::optional<QString> n, std::optional<QString> d) override
    {
        return record("todoAdd", t, n.value_or("-"), d.value_or("-"));
    }
    QCoro::Task<QJsonObject> todoComplete(QString id) override { return record("todoComplete", id); }
    QCoro::Task<QJsonObject> todoReopen(QString id) override { return record("todoReopen", id); }
    QCoro::Task<QJsonObject> todoDelete(QString id) override { return record("todoDelete", id); }
    QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> t, std::optional<QString> n,
                                        std::optional<QString> d, bool c) override
    {
        return record("todoUpdate", id, t.value_or("-"), n.value_or("-"), d.value_or("-"), c);
    }
    QCoro::Task<QJsonObject> searchContacts(QString q) override { return record("searchContacts", q); }
    QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest r) override { return record("saveContact", r); }
    QCoro::Task<QJsonObject> prepareFileAccess(QString p) override { return record("prepareFileAccess", p); }
    QCoro::Task<QJsonObject> icloudRoot(CapabilityICloudScope s) override { return record("icloudRoot", s); }
    QCoro::Task<QJsonObject> icloudList(std::optional<QString> p, CapabilityICloudScope s) override
    {
        return record("icloudList", p.value_or("-"), s);
    }
    QCoro::Task<QJsonObject> icloudStat(std::optional<QString> p, CapabilityICloudScope s) override
    {
        return record("icloudStat", p.value_or("-"), s);
    }
    QCoro::Task<QJsonObject> icloudReadText(QString p, CapabilityICloudScope s) override
    {
        return record("icloudReadText", p, s);
    }
    QCoro::Task<QJsonObject> icloudWriteText(QString p, QString t, bool o, CapabilityICloudScope s) override
    {
        return record("icloudWriteText", p, t, o, s);
    }
    QCoro::Task<QJsonObject> icloudMakeDirectory(QString p, CapabilityICloudScope s) override
    {
        return record("icloudMakeDirectory", p, s);
    }
    QCoro::Task<QJsonObject> icloudExport(QString p, QString o, CapabilityICloudScope s) override
    {
        return record("icloudExport", p, o, s);
    }
    QCoro::Task<QJsonObject> captureScreenshot(QString o) override { return record("captureScreenshot", o); }
    QCoro::Task<QJsonObject> activeApp() override { return record("activeApp"); }
    QCoro::Task<QJsonObject> focusedElement() override { return record("focusedElement"); }
    QCoro::Task<QJsonObject> activateApp(QString a) override { return record("activateApp", a); }
    QCoro::Task<QJsonObject> click(double x, double y, CapabilityMouseButton b) override
    {
        return record("click", x, y, b);
    }
    QCoro::Task<QJsonObject> typeText(QString t) override { return record("typeText", t); }
    QCoro::Task<QJsonObject> setFocusedValue(QString t) override { return record("setFocusedValue", t); }
    QCoro::Task<QJsonObject> pressKey(QString k, QList<CapabilityKeyModifier> m) override
    {
        return record("pressKey", k, m);
    }
    QCoro::Task<QJsonObject> listRecentChats(qint64 l) override { return record("listRecentChats", l); }
    QCoro::Task<QJsonObject> sendMessage(QString p, QString m) override { return record("sendMessage", p, m); }
    QCoro::Task<QJsonObject> listMessages(CapabilityMailView v, qint64 l) override
    {
        return record("listMessages", v, l);
    }
    QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> a, std::optional<QString> b, std::optional<QString> c,
                                           std::optional<QString> d, std::optional<QString> e, qint64 l) override
    {
        return record("checkFollowup", a.value_or("-"), b.value_or("-"), c.value_or("-"), d.value_or("-"),
                      e.value_or("-"), l);
    }
    QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile p, QList<CapabilityMediaComposeInput> i, QString o,
                                     std::optional<double> d) override
    {
        // An absent duration is recorded as -1, so a case expecting -1 shows no duration was
        // passed.
        return record("compose", p, i, o, d.value_or(-1));
    }
    QCoro::Task<QJsonObject> renderHTML(QString h, QString o, std::optional<QString> t, CapabilityPDFPaperSize p,
                                        bool l) override
    {
        return record("renderHTML", h, o, t.value_or("-"), p, l);
    }
};

// Records permission calls as a short verb and the capability kind's raw value, such as "gate
// mail", and answers every call with the same one-entry report.
class RecordingPermissions final : public CapabilityPermissionCommands {
public:
    QStringList calls;
    // When set, the gate call throws a PlatformError with code 75 and this text, which lets a test
    // refuse access.
    std::optional<QString> refusal;

    QCoro::Task<CapabilityStatusReport> statusReport() override
    {
        calls.append("status");
        return readyReport(report());
    }
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override
    {
        // rawValue gives the kind's wire name, so "request contacts" confirms the dispatcher
        // parsed the kind field into the matching enum.
        calls.append("request " + rawValue(kind));
        return readyReport(report());
    }
    QCoro::Task<CapabilityStatusReport> openSettings(CapabilityKind kind) override
    {
        calls.append("settings " + rawValue(kind));
        return readyReport(report());
    }
    QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) override
    {
        calls.append("gate " + rawValue(kind));
        // The call is recorded before the throw, so a refused gate still appears in calls.
        if (refusal)
            throw PlatformError("VeskShellApp", 75, *refusal);
        return readyReport(report());
    }

    // Built anew on each call; tests compare the JSON of equal reports, never one shared object.
    static CapabilityStatusReport report()
    {
        return CapabilityStatusReport{
            "Vesk.app",
            QString("/opt/Vesk.app"),
            {CapabilityStatus{CapabilityKind::calendar, CapabilityAuthorizationState::granted, "ok", {}, {}}}};
    }
};

// Members are constructed in declaration order, so both fakes exist before the dispatcher that is
// built from them.
class NativeBridgeDispatcherTest : public ::testing::Test {
protected:
    // Any error from decoding or handling propagates out of here, which failure relies on.
    QJsonObject dispatch(const QByteArray& requestJson)
    {
        const QByteArray bytes = awaitResult(dispatcher.handle(NativeBridgeRequest::decode(requestJson)));
        // The handler answers with raw bytes; parsing them lets tests compare single fields
        // regardless of key order.
        return QJsonDocument::fromJson(bytes).object();
    }

    // Turns a caught PlatformError into domain, code and description joined by spaces, such as
    // "VeskShellApp 75 Mail access is not granted"; an error of any other type is not caught and
    // fails the test.
    QString failure(const QByteArray& requestJson)
    {
        try {
            dispatch(requestJson);
        } catch (const PlatformError& error) {
            return QStringLiteral("%1 %2 %3").arg(error.domain()).arg(error.code()).arg(error.description());
        }
        // A request that succeeds yields this text, which matches no expected message, so the
        // comparison reports the missing failure.
        return "no failure";
    }

    RecordingOperations operations;
    RecordingPermissions permissions;
    // Permissions are passed first and operations second, matching the constructor's parameter
    // order.
    NativeBridgeDispatcher dispatcher{permissions, operations};
};

// Checks the count and that the names are distinct, because a repeated name would keep the count
// at 42 while one action went missing.
TEST_F(NativeBridgeDispatcherTest, KnowsTheFortyTwoActions)
{
    const QStringList names = NativeBridgeDispatcher::actionNames();
    EXPECT_EQ(names.size(), 42);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 42);
}

// request holds the JSON members that follow the id, without braces; message is the description
// expected with code 64.
struct MissingCase {
    const char* request;
    const char* message;
};

// Mixes the fixture into a parameterized suite so every case gets fresh fakes and a fresh
// dispatcher.
class NativeBridgeDispatcherMissing : public NativeBridgeDispatcherTest,
                                      public ::testing::WithParamInterface<MissingCase> {};

// A missing field fails before any gate, report, prompt or operation.
TEST_P(NativeBridgeDispatcherMissing, FailsWithTheFieldsMessageAndDoesNothingElse)
{
    EXPECT_EQ(failure(QByteArray(R"({"id":"1",)") + GetParam().request + "}").toStdString(),
              std::string("VeskShellApp 64 ") + GetParam().message);
    // Both lists staying empty shows validation runs before the gate, so even gated actions such
    // as calendar_list_for_date never reach the permission fake with a bad request.
    EXPECT_TRUE(permissions.calls.isEmpty());
    EXPECT_TRUE(operations.calls.isEmpty());
}

// Unknown actions echo the action exactly as sent, so matching is case- and space-sensitive:
// "Status" and " status" both fail. Texts of only whitespace count as missing, as does an empty
// inputs array, while type refuses only the empty text. Where several fields are required, the
// list fixes the order of checks: calendar name, then title, then start time for
// calendar_create_event; profile, then inputs, then output path for media_compose; start before
// end for calendar_snapshot. A click with only one coordinate fails as a whole.
INSTANTIATE_TEST_SUITE_P(
    Messages, NativeBridgeDispatcherMissing,
    ::testing::Values(
        MissingCase{R"("action":"Status")", "Unsupported native bridge action: Status"},
        MissingCase{R"("action":" status")", "Unsupported native bridge action:  status"},
        MissingCase{R"("action":"")", "Unsupported native bridge action: "},
        MissingCase{R"("action":"request_capability")", "Missing capability kind."},
        MissingCase{R"("action":"open_settings")", "Missing capability kind."},
        MissingCase{R"("action":"calendar_list_for_date","date":" \n ")", "Missing calendar date."},
        MissingCase{R"("action":"calendar_list_calendar")", "Missing calendar name."},
        MissingCase{R"("action":"calendar_snapshot")", "Missing calendar snapshot start time."},
        MissingCase{R"("action":"calendar_snapshot","startAt":"a")", "Missing calendar snapshot end time."},
        MissingCase{R"("action":"calendar_create_event")", "Missing calendar name."},
        MissingCase{R"("action":"calendar_create_event","calendarName":"W")", "Missing calendar event title."},
        MissingCase{R"("action":"calendar_create_event","calendarName":"W","title":"T")",
                    "Missing calendar event start time."},
        MissingCase{R"("action":"calendar_respond_invite")", "Missing calendar invite response."},
        MissingCase{R"("action":"todo_add","title":"  ")", "Missing todo title."},
        MissingCase{R"("action":"todo_complete")", "Missing todo id."},
        MissingCase{R"("action":"todo_reopen")", "Missing todo id."},
        MissingCase{R"("action":"todo_delete")", "Missing todo id."},
        MissingCase{R"("action":"todo_update","title":"x")", "Missing todo id."},
        MissingCase{R"("action":"contacts_search")", "Missing contacts query."},
        MissingCase{R"("action":"contacts_save")", "Missing contact name."},
        MissingCase{R"("action":"prepare_file_access")", "Missing local file path."},
        MissingCase{R"("action":"icloud_read_text")", "Missing iCloud relative path."},
        MissingCase{R"("action":"icloud_write_text","relativePath":"a")", "Missing iCloud text payload."},
        MissingCase{R"("action":"icloud_write_text","text":"a")", "Missing iCloud relative path."},
        MissingCase{R"("action":"icloud_make_directory")", "Missing iCloud relative path."},
        MissingCase{R"("action":"icloud_export","relativePath":"a")", "Missing iCloud export output path."},
        MissingCase{R"("action":"screenshot")", "Missing screenshot output path."},
        MissingCase{R"("action":"activate_app","app":" ")", "Missing app target."},
        MissingCase{R"("action":"click","normalizedX":0.5)", "Missing click coordinates."},
        MissingCase{R"("action":"type","text":"")", "Missing type text."},
        MissingCase{R"("action":"set_value")", "Missing set_value text."},
        MissingCase{R"("action":"key")", "Missing key."},
        MissingCase{R"("action":"messages_send")", "Missing phone number."},
        MissingCase{R"("action":"messages_send","phone":"1")", "Missing message text."},
        MissingCase{R"("action":"media_compose","outputPath":"o","inputs":[])", "Missing media compose profile."},
        MissingCase{R"("action":"media_compose","profile":"instagram_reel","inputs":[])",
                    "Missing media compose inputs."},
        MissingCase{R"("action":"media_compose","profile":"instagram_reel","inputs":[{"path":"a"}])",
                    "Missing media compose output path."},
        MissingCase{R"("action":"pdf_render_html","html":" \n\t")", "Missing HTML content for PDF rendering."},
        MissingCase{R"("action":"pdf_render_html","html":"<p>")", "Missing PDF output path."}));

// Each case sends one request and lists every call it must cause; calendar_snapshot passes
// excluded identifiers before excluded names, and contacts_save turns the notes field into a note
// member of its request.
struct CallCase {
    const char* request;
    const char* calls; // permission calls, then operation calls, joined by " | "
};

class NativeBridgeDispatcherCalls : public NativeBridgeDispatcherTest,
                                    public ::testing::WithParamInterface<CallCase> {};

TEST_P(NativeBridgeDispatcherCalls, PassesTrimmedTextsAndDefaults)
{
    // Every case must succeed; ok is read from the dispatcher's envelope, not from the operation's
    // own answer.
    const QJsonObject response = dispatch(QByteArray(R"({"id":"1",)") + GetParam().request + "}");
    EXPECT_EQ(response.value("ok"), true);
    // Permission calls are joined before operation calls, so the string shows which fakes were
    // touched and with what; the order between a gate and its operation is shown by the
    // refused-gate test.
    EXPECT_EQ((permissions.calls + operations.calls).join(" | ").toStdString(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NativeBridgeDispatcherCalls,
    ::testing::Values(
        CallCase{R"("action":"calendar_list_calendars")", "gate calendar | listCalendars []"},
        CallCase{R"("action":"calendar_list_today")", "gate calendar | listToday []"},
        CallCase{R"("action":"calendar_list_for_date","date":" 2026-01-02 ")",
                 R"(gate calendar | listForDate ["2026-01-02"])"},
        CallCase{R"("action":"calendar_list_calendar","calendarName":" Work ")",
                 R"(gate calendar | listCalendarToday ["Work"])"},
        CallCase{R"("action":"calendar_next_event")", "gate calendar | nextEvent []"},
        CallCase{R"("action":"calendar_snapshot","startAt":" a ","endAt":"b")",
                 R"(gate calendar | snapshotEvents ["a","b",[],[]])"},
        CallCase{
            R"("action":"calendar_snapshot","startAt":"a","endAt":"b","excludeCalendarNames":["x"],"excludeCalendarIdentifiers":["i"])",
            R"(gate calendar | snapshotEvents ["a","b",["i"],["x"]])"},
        CallCase{R"("action":"calendar_create_event","calendarName":" W ","title":" T ","startAt":" s ","notes":" n ")",
                 R"(createEvent ["W","T","s","-",false,"-"," n "])"},
        CallCase{R"("action":"calendar_respond_invite","response":" accept ","title":" t ")",
                 R"(respondToInvite ["accept","-","-"," t ","-","-","-"])"},
        CallCase{R"("action":"todo_list")", R"(todoList ["open"])"},
        CallCase{R"("action":"todo_list","view":"done")", R"(todoList ["done"])"},
        CallCase{R"("action":"todo_stats")", "todoStats []"},
        CallCase{R"("action":"todo_add","title":" T ","due":" d ")", R"(todoAdd ["T","-"," d "])"},
        CallCase{R"("action":"todo_complete","itemId":" 7 ")", R"(todoComplete ["7"])"},
        CallCase{R"("action":"todo_reopen","itemId":"7")", R"(todoReopen ["7"])"},
        CallCase{R"("action":"todo_delete","itemId":"7")", R"(todoDelete ["7"])"},
        CallCase{R"("action":"todo_update","itemId":"7")", R"(todoUpdate ["7","-","-","-",false])"},
        CallCase{R"("action":"todo_update","itemId":"7","title":" ","clearDue":true)",
                 R"(todoUpdate ["7"," ","-","-",true])"},
        CallCase{R"("action":"contacts_search","query":" Ann ")", R"(searchContacts ["Ann"])"},
        CallCase{R"("action":"contacts_save","name":" Ann ","notes":"n","targetId":"t","jobTitle":"j")",
                 R"(saveContact [{"jobTitle":"j","name":"Ann","note":"n","targetId":"t"}])"},
        CallCase{R"("action":"prepare_file_access","path":" ~/x ")", R"(prepareFileAccess ["~/x"])"},
        CallCase{R"("action":"icloud_root")", R"(icloudRoot ["drive"])"},
        CallCase{R"("action":"icloud_list")", R"(icloudList ["-","drive"])"},
        CallCase{R"("action":"icloud_stat","relativePath":" a ","scope":"app_documents")",
                 R"(icloudStat [" a ","app_documents"])"},
        CallCase{R"("action":"icloud_read_text","relativePath":" a ")", R"(icloudReadText ["a","drive"])"},
        CallCase{R"("action":"icloud_write_text","relativePath":"a","text":"")",
                 R"(icloudWriteText ["a","",true,"drive"])"},
        CallCase{R"("action":"icloud_write_text","relativePath":"a","text":" t ","overwrite":false)",
                 R"(icloudWriteText ["a"," t ",false,"drive"])"},
        CallCase{R"("action":"icloud_make_directory","relativePath":"a")", R"(icloudMakeDirectory ["a","drive"])"},
        CallCase{R"("action":"icloud_export","relativePath":"a","outputPath":" /tmp/o ")",
                 R"(icloudExport ["a","/tmp/o","drive"])"},
        CallCase{R"("action":"screenshot","outputPath":" /tmp/s.png ")", R"(captureScreenshot ["/tmp/s.png"])"},
        CallCase{R"("action":"active_app")", "activeApp []"},
        CallCase{R"("action":"focused_element")", "focusedElement []"},
        CallCase{R"("action":"activate_app","app":" Mail ")", R"(activateApp ["Mail"])"},
        CallCase{R"("action":"click","normalizedX":1.5,"normalizedY":-2)", R"(click [1.5,-2,"left"])"},
        CallCase{R"("action":"click","normalizedX":0,"normalizedY":0,"button":"right")", R"(click [0,0,"right"])"},
        CallCase{R"("action":"type","text":"  ")", R"(typeText ["  "])"},
        CallCase{R"("action":"set_value","text":" v ")", R"(setFocusedValue [" v "])"},
        CallCase{R"("action":"key","key":" return ")", R"(pressKey ["return",[]])"},
        CallCase{R"("action":"key","key":"a","modifiers":["command"])", R"(pressKey ["a",["command"]])"},
        CallCase{R"("action":"messages_list_chats")", R"(gate messages | listRecentChats [20])"},
        CallCase{R"("action":"messages_send","phone":" 1 ","message":" hi ")",
                 R"(gate messages | sendMessage ["1","hi"])"},
        CallCase{R"("action":"mail_list_messages")", R"(gate mail | listMessages ["unread",10])"},
        CallCase{R"("action":"mail_list_messages","mailView":"recent","limit":-3,"view":"done")",
                 R"(gate mail | listMessages ["recent",-3])"},
        CallCase{R"("action":"mail_check_followup","subject":" s ")",
                 R"(gate mail | checkFollowup ["-","-","-"," s ","-",20])"},
        CallCase{R"("action":"media_compose","profile":"instagram_reel","inputs":[{"path":"a"}],"outputPath":" o ")",
                 R"(compose ["instagram_reel",[{"path":"a"}],"o",-1])"},
        CallCase{R"("action":"pdf_render_html","html":"\n<p>x</p>\n","outputPath":"o")",
                 R"(renderHTML ["<p>x</p>","o","-","letter",false])"},
        CallCase{R"("action":"status")", "status"},
        CallCase{R"("action":"request_capability","kind":"contacts")", "request contacts"},
        CallCase{R"("action":"open_settings","kind":"icloud")", "settings icloud"}));

// The payload is the operation's answer as is, the report's JSON for status, and for
// request_capability an object naming the requested kind beside the report.
TEST_F(NativeBridgeDispatcherTest, WrapsTheOperationsRecordAndThePermissionReports)
{
    EXPECT_EQ(dispatch(R"({"id":"1","action":"active_app"})").value("payload").toObject(),
              (QJsonObject{{"op", "activeApp"}}));
    EXPECT_EQ(dispatch(R"({"id":"1","action":"status"})").value("payload").toObject(),
              RecordingPermissions::report().toJson());
    // request_capability wraps the report rather than returning it bare, so the caller also learns
    // which kind was asked for.
    const QJsonObject requested
        = dispatch(R"({"id":"1","action":"request_capability","kind":"calendar"})").value("payload").toObject();
    EXPECT_EQ(requested.value("requested"), "calendar");
    EXPECT_EQ(requested.value("report").toObject(), RecordingPermissions::report().toJson());
}

TEST_F(NativeBridgeDispatcherTest, ARefusedGateEndsTheRequestBeforeTheOperation)
{
    // Setting refusal makes the next gate call throw.
    permissions.refusal = "Mail access is not granted";
    // The gate's error leaves dispatch unchanged, keeping its own code 75 instead of the 64 used
    // for missing fields.
    EXPECT_EQ(failure(R"({"id":"1","action":"mail_list_messages"})"), "VeskShellApp 75 Mail access is not granted");
    // Exactly the gate was called: no status report follows the refusal and the operation list
    // stays empty.
    EXPECT_EQ(permissions.calls, QStringList{"gate mail"});
    EXPECT_TRUE(operations.calls.isEmpty());
    // Actions that change the calendar go to their operation, which checks access itself.
    EXPECT_EQ(dispatch(R"({"id":"1","action":"calendar_create_event","calendarName":"W","title":"T","startAt":"s"})")
                  .value("ok"),
              true);
}

} // namespace
