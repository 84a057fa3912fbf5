/*
 * Tests BrokerDispatch against RecordingOperations, which records each call as a line of text and
 * answers with an object naming that call. Each test parses an argument list with
 * BrokerCommandLine, runs the dispatch to completion through awaitResult, and then checks the
 * recorded lines, their order, and the JSON the dispatch returned. Request-file commands read JSON
 * written into the fixture's temporary folder. Messages and mail commands must pass
 * ensureCapabilityGranted first, and a refusal there must stop them before commands() is reached.
 */
#include "VeskCapabilityBroker/BrokerDispatch.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrownError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// The shown overloads turn each argument into the text used in a recorded call; this one passes
// text through unchanged.
QString shown(const QString& text)
{
    return text;
}
// An absent optional prints as -, which is why calendar-create without end, location or notes
// records "createEvent Work T s - true - -".
QString shown(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("-"));
}
QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// A separate qint64 overload keeps limits printing as whole numbers, such as 20.
QString shown(qint64 value)
{
    return QString::number(value);
}
QString shown(double value)
{
    return QString::number(value);
}
QString shown(std::optional<double> value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}
// An empty list prints as [], as in "pressKey delete []".
QString shown(const QStringList& list)
{
    return QLatin1Char('[') + list.join(QLatin1Char(',')) + QLatin1Char(']');
}
// Modifiers print by their raw values, so shift and command record as [shift,command].
QString shown(const QList<CapabilityKeyModifier>& modifiers)
{
    QStringList names;
    for (const CapabilityKeyModifier modifier : modifiers)
        names.append(rawValue(modifier));
    return shown(names);
}
// Catches every enum argument (views, buttons, scopes, paper sizes, key names) and prints its raw
// value. The non-enum types are covered by the overloads above.
template <class E>
requires std::is_enum_v<E> QString shown(E value)
{
    return rawValue(value);
}

// Writes down every call with its arguments, in order, and answers each operation with a
// record naming it; the capability commands are its own.
class RecordingOperations final : public BrokerOperations, public CapabilityCommands {
public:
    // One entry per call: the name, then each argument's shown text, joined by single spaces. An
    // argument with edge spaces therefore doubles a space, as in "typeText  hi ".
    QStringList calls;
    // The gate refuses these kinds.
    QList<CapabilityKind> refused;
    // How often the commands were reached for: in the broker each time maps the plug-in.
    int commandsReached = 0;

    // The fold expression appends each argument's text in parameter order. The line is recorded
    // when the method is called, not when the returned task is awaited.
    template <class... Arguments>
    QCoro::Task<QJsonObject> answer(const char* name, const Arguments&... arguments)
    {
        QStringList line{QString::fromLatin1(name)};
        (line.append(shown(arguments)), ...);
        calls.append(line.join(QLatin1Char(' ')));
        return answered(QString::fromLatin1(name));
    }
    // Takes the name by value so the coroutine keeps its own copy after the caller's string is
    // gone.
    static QCoro::Task<QJsonObject> answered(QString name) { co_return QJsonObject{{"ran", name}}; }

    QCoro::Task<CapabilityStatusReport> report(QString call)
    {
        calls.append(call);
        // The report has an empty capabilities list, which the status test expects to print as an
        // empty JSON array.
        co_return CapabilityStatusReport{"/b/VeskCapabilityBroker", "/b/Vesk.app", {}};
    }

    QCoro::Task<CapabilityStatusReport> statusReport() override { return report("statusReport"); }
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) override
    {
        return report("requestCapability " + rawValue(kind));
    }
    QCoro::Task<CapabilityStatusReport> openSettings(CapabilityKind kind) override
    {
        return report("openSettings " + rawValue(kind));
    }
    // For a refused kind, the call is recorded and error code 75 is thrown directly from the
    // override, before any task is created.
    QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) override
    {
        if (refused.contains(kind)) {
            calls.append("ensureCapabilityGranted " + rawValue(kind));
            throw PlatformError("VeskCapabilityBroker", 75, "refused");
        }
        return report("ensureCapabilityGranted " + rawValue(kind));
    }
    // Counts calls to commands(), so a test can prove that no capability command was even looked
    // up.
    CapabilityCommands& commands() override
    {
        ++commandsReached;
        return *this;
    }
    QCoro::Task<QJsonObject> captureScreenshot(QString path) override { return answer("captureScreenshot", path); }
    QCoro::Task<QJsonObject> activeApp() override { return answer("activeApp"); }
    QCoro::Task<QJsonObject> focusedElement() override { return answer("focusedElement"); }
    QCoro::Task<QJsonObject> activateApp(QString app) override { return answer("activateApp", app); }
    QCoro::Task<QJsonObject> click(double x, double y, CapabilityMouseButton button) override
    {
        return answer("click", x, y, button);
    }
    QCoro::Task<QJsonObject> typeText(QString text) override { return answer("typeText", text); }
    QCoro::Task<QJsonObject> setFocusedValue(QString text) override { return answer("setFocusedValue", text); }
    QCoro::Task<QJsonObject> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) override
    {
        return answer("pressKey", key, modifiers);
    }
    QCoro::Task<QJsonObject> listCalendars() override { return answer("listCalendars"); }
    QCoro::Task<QJsonObject> listToday() override { return answer("listToday"); }
    QCoro::Task<QJsonObject> listForDate(QString date) override { return answer("listForDate", date); }
    QCoro::Task<QJsonObject> listCalendarToday(QString name) override { return answer("listCalendarToday", name); }
    QCoro::Task<QJsonObject> nextEvent() override { return answer("nextEvent"); }
    QCoro::Task<QJsonObject> snapshotEvents(QString startAt, QString endAt, QStringList ids, QStringList names) override
    {
        return answer("snapshotEvents", startAt, endAt, ids, names);
    }
    QCoro::Task<QJsonObject> createEvent(QString calendarName, QString title, QString startAt,
                                         std::optional<QString> endAt, bool allDay, std::optional<QString> location,
                                         std::optional<QString> notes) override
    {
        return answer("createEvent", calendarName, title, startAt, endAt, allDay, location, notes);
    }
    QCoro::Task<QJsonObject> respondToInvite(QString response, std::optional<QString> eventIdentifier,
                                             std::optional<QString> sourceKey, std::optional<QString> title,
                                             std::optional<QString> startAt, std::optional<QString> proposedStartAt,
                                             std::optional<QString> proposedEndAt) override
    {
        return answer("respondToInvite", response, eventIdentifier, sourceKey, title, startAt, proposedStartAt,
                      proposedEndAt);
    }
    QCoro::Task<QJsonObject> todoList(CapabilityTodoView view) override { return answer("todoList", view); }
    QCoro::Task<QJsonObject> todoStats() override { return answer("todoStats"); }
    QCoro::Task<QJsonObject> todoAdd(QString title, std::optional<QString> notes, std::optional<QString> due) override
    {
        return answer("todoAdd", title, notes, due);
    }
    QCoro::Task<QJsonObject> todoComplete(QString id) override { return answer("todoComplete", id); }
    QCoro::Task<QJsonObject> todoReopen(QString id) override { return answer("todoReopen", id); }
    QCoro::Task<QJsonObject> todoDelete(QString id) override { return answer("todoDelete", id); }
    QCoro::Task<QJsonObject> todoUpdate(QString id, std::optional<QString> title, std::optional<QString> notes,
                                        std::optional<QString> due, bool clearDue) override
    {
        return answer("todoUpdate", id, title, notes, due, clearDue);
    }
    QCoro::Task<QJsonObject> searchContacts(QString query) override { return answer("searchContacts", query); }
    QCoro::Task<QJsonObject> saveContact(CapabilityContactSaveRequest request) override
    {
        // Only the name and target id are recorded, so the contact test checks just these two
        // fields as read from the file.
        return answer("saveContact", request.name, request.targetId);
    }
    QCoro::Task<QJsonObject> prepareFileAccess(QString path) override { return answer("prepareFileAccess", path); }
    QCoro::Task<QJsonObject> icloudRoot(CapabilityICloudScope scope) override { return answer("icloudRoot", scope); }
    QCoro::Task<QJsonObject> icloudList(std::optional<QString> path, CapabilityICloudScope scope) override
    {
        return answer("icloudList", path, scope);
    }
    QCoro::Task<QJsonObject> icloudStat(std::optional<QString> path, CapabilityICloudScope scope) override
    {
        return answer("icloudStat", path, scope);
    }
    QCoro::Task<QJsonObject> icloudReadText(QString path, CapabilityICloudScope scope) override
    {
        return answer("icloudReadText", path, scope);
    }
    QCoro::Task<QJsonObject> icloudWriteText(QString path, QString text, bool overwrite,
                                             CapabilityICloudScope scope) override
    {
        return answer("icloudWriteText", path, text, overwrite, scope);
    }
    QCoro::Task<QJsonObject> icloudMakeDirectory(QString path, CapabilityICloudScope scope) override
    {
        return answer("icloudMakeDirectory", path, scope);
    }
    QCoro::Task<QJsonObject> icloudExport(QString path, QString outputPath, CapabilityICloudScope scope) override
    {
        return answer("icloudExport", path, outputPath, scope);
    }
    QCoro::Task<QJsonObject> listRecentChats(qint64 limit) override { return answer("listRecentChats", limit); }
    QCoro::Task<QJsonObject> sendMessage(QString phone, QString message) override
    {
        return answer("sendMessage", phone, message);
    }
    QCoro::Task<QJsonObject> listMessages(CapabilityMailView view, qint64 limit) override
    {
        return answer("listMessages", view, limit);
    }
    QCoro::Task<QJsonObject> checkFollowup(std::optional<QString> sourceId, std::optional<QString> messageId,
                                           std::optional<QString> sender, std::optional<QString> subject,
                                           std::optional<QString> sinceAt, qint64 limit) override
    {
        return answer("checkFollowup", sourceId, messageId, sender, subject, sinceAt, limit);
    }
    QCoro::Task<QJsonObject> compose(CapabilityMediaComposeProfile profile, QList<CapabilityMediaComposeInput> inputs,
                                     QString outputPath, std::optional<double> imageDurationSeconds) override
    {
        // Only the input paths are recorded, joined as a list such as [/a.jpg,/b.mp4].
        QStringList paths;
        for (const CapabilityMediaComposeInput& input : inputs)
            paths.append(input.path);
        return answer("compose", profile, paths, outputPath, imageDurationSeconds);
    }
    QCoro::Task<QJsonObject> renderHTML(QString html, QString outputPath, std::optional<QString> title,
                                        CapabilityPDFPaperSize paperSize, bool landscape) override
    {
        return answer("renderHTML", html, outputPath, title, paperSize, landscape);
    }
};

class BrokerDispatchTest : public ::testing::Test {
protected:
    // Builds a new BrokerDispatch on each call over the same recorder and folder. Errors thrown by
    // parseCommand escape before any dispatch runs.
    QJsonObject run(const QStringList& arguments)
    {
        const BrokerDispatch dispatch(operations, BrokerRequestFiles(std::make_shared<FileAccess>(), folder.path()));
        return awaitResult(dispatch.run(BrokerCommandLine::parseCommand(arguments)));
    }

    // Returns the PlatformError that run threw, or nothing if run finished normally.
    std::optional<PlatformError> refusal(const QStringList& arguments)
    {
        return vesk::testing::thrownError<PlatformError>([&] { run(arguments); });
    }

    // Always writes to request.json, replacing the file from any earlier call.
    QString request(const QByteArray& json) { return writeTestFile(folder.filePath("request.json"), json); }

    QTemporaryDir folder;
    std::shared_ptr<RecordingOperations> operations = std::make_shared<RecordingOperations>();
};

// Only the mail and messages commands go through the gate first. The PDF case trims html and
// outputPath (" <p>x</p>\n" records as "<p>x</p>") but keeps the title " T " as written. The
// contact name " Ann " and the media outputPath " /r.mp4" also pass through with their spaces,
// which is why those lines show doubled spaces.
TEST_F(BrokerDispatchTest, HandsEveryCommandItsArgumentsAndPrintsWhatTheOperationReturns)
{
    const QString contact = writeTestFile(folder.filePath("contact.json"), R"({"name": " Ann ", "targetId": "c1"})");
    const QString media = writeTestFile(folder.filePath("media.json"),
                                        R"({"profile": "instagram_reel", "inputs": [{"path": "/a.jpg"},
                                            {"path": "/b.mp4"}], "outputPath": " /r.mp4", "imageDurationSeconds": 2.5})");
    const QString pdf = writeTestFile(folder.filePath("pdf.json"),
                                      R"({"html": " <p>x</p>\n", "outputPath": " /o.pdf\n", "title": " T ",
                                          "paperSize": "a4", "landscape": true})");
    struct Case {
        QStringList arguments;
        QStringList calls;
    };
    const Case cases[] = {
        {{"screenshot", "--output", "/s.png"}, {"captureScreenshot /s.png"}},
        {{"active-app"}, {"activeApp"}},
        {{"focused-element"}, {"focusedElement"}},
        {{"activate-app", "--app", "org.example.Tallyfin"}, {"activateApp org.example.Tallyfin"}},
        {{"click", "--x", "0.25", "--y", "1"}, {"click 0.25 1 left"}},
        {{"click", "--button", "right", "--x", "0", "--y", "0.5"}, {"click 0 0.5 right"}},
        {{"type", "--text", " hi "}, {"typeText  hi "}},
        {{"key", "--key", "enter", "--modifiers", "shift,command"}, {"pressKey return [shift,command]"}},
        {{"key", "--key", "delete"}, {"pressKey delete []"}},
        {{"calendar-list"}, {"listCalendars"}},
        {{"calendar-today"}, {"listToday"}},
        {{"calendar-date", "--date", "2026-04-26"}, {"listForDate 2026-04-26"}},
        {{"calendar-calendar", "--name", "Work"}, {"listCalendarToday Work"}},
        {{"calendar-next"}, {"nextEvent"}},
        {{"calendar-snapshot", "--start", "a", "--end", "b", "--exclude-calendar-id", "x", "--exclude-calendar-name",
          "Home"},
         {"snapshotEvents a b [x] [Home]"}},
        {{"calendar-create", "--calendar", "Work", "--title", "T", "--start", "s", "--all-day"},
         {"createEvent Work T s - true - -"}},
        {{"calendar-respond-invite", "--response", "accept", "--event-id", "e", "--title", "T"},
         {"respondToInvite accept e - T - - -"}},
        {{"todo-list"}, {"todoList open"}},
        {{"todo-list", "--view", "today"}, {"todoList today"}},
        {{"todo-stats"}, {"todoStats"}},
        {{"todo-add", "--title", "Buy", "--due", "2026-05-01"}, {"todoAdd Buy - 2026-05-01"}},
        {{"todo-complete", "--id", "t1"}, {"todoComplete t1"}},
        {{"todo-reopen", "--id", "t1"}, {"todoReopen t1"}},
        {{"todo-delete", "--id", "t1"}, {"todoDelete t1"}},
        {{"todo-update", "--id", "t1", "--notes", "n", "--clear-due"}, {"todoUpdate t1 - n - true"}},
        {{"contacts-search", "--query", "Mira"}, {"searchContacts Mira"}},
        {{"contacts-save", "--request", contact}, {"saveContact  Ann  c1"}},
        {{"messages-list"}, {"ensureCapabilityGranted messages", "listRecentChats 20"}},
        {{"messages-send", "--phone", "+1", "--message", "Hi"},
         {"ensureCapabilityGranted messages", "sendMessage +1 Hi"}},
        {{"mail-list", "--view", "flagged", "--limit", "5"},
         {"ensureCapabilityGranted mail", "listMessages flagged 5"}},
        {{"mail-check-followup", "--subject", "S", "--since", "t"},
         {"ensureCapabilityGranted mail", "checkFollowup - - - S t 20"}},
        {{"media-compose", "--request", media}, {"compose instagram_reel [/a.jpg,/b.mp4]  /r.mp4 2.5"}},
        {{"pdf-render-html", "--request", pdf}, {"renderHTML <p>x</p> /o.pdf  T  a4 true"}},
    };
    for (const Case& c : cases) {
        // The recorder is shared across cases, so its list is cleared before each one.
        operations->calls.clear();
        const QJsonObject printed = run(c.arguments);
        EXPECT_EQ(operations->calls, c.calls) << c.arguments.join(' ').toStdString();
        // section takes the first word of the last recorded line; for "sendMessage +1 Hi" that is
        // sendMessage, which must equal the ran value returned by the call.
        EXPECT_EQ(printed.value("ran").toString(), c.calls.last().section(' ', 0, 0))
            << c.arguments.join(' ').toStdString();
    }
}

// status prints the report fields directly. request and open-settings wrap the same report under
// report, next to requested, which holds the kind's raw value.
TEST_F(BrokerDispatchTest, PrintsThePermissionReportsWithTheKindAsked)
{
    EXPECT_EQ(run({"status"}), (QJsonObject{{"brokerPath", "/b/VeskCapabilityBroker"},
                                            {"bundlePath", "/b/Vesk.app"},
                                            {"capabilities", QJsonArray()}}));
    EXPECT_EQ(operations->calls, QStringList{"statusReport"});

    operations->calls.clear();
    const QJsonObject requested = run({"request", "calendar"});
    EXPECT_EQ(requested.value("requested"), "calendar");
    EXPECT_EQ(requested.value("report").toObject().value("bundlePath"), "/b/Vesk.app");
    EXPECT_EQ(operations->calls, QStringList{"requestCapability calendar"});

    // The pane is opened first, and the report read afresh after it.
    operations->calls.clear();
    const QJsonObject opened = run({"open-settings", "icloud"});
    EXPECT_EQ(opened.value("requested"), "icloud");
    EXPECT_EQ(operations->calls, QStringList{"openSettings icloud"});
}

// Defaults when the file gives no title, paper size or landscape: the title is absent (-), the
// paper is letter, and landscape is false.
TEST_F(BrokerDispatchTest, RendersOnLetterPaperUprightWithTheOperationsTitleWhenTheFileSaysNothing)
{
    const QString pdf = request(R"({"html": "<p>x</p>", "outputPath": "/o.pdf"})");
    run({"pdf-render-html", "--request", pdf});
    EXPECT_EQ(operations->calls, QStringList{"renderHTML <p>x</p> /o.pdf - letter false"});
}

TEST_F(BrokerDispatchTest, ARefusedPermissionStartsNoMailOrMessagesWork)
{
    // Both kinds used by these commands are refused, so every command below must stop at the gate.
    operations->refused = {CapabilityKind::mail, CapabilityKind::messages};
    const QStringList commands[] = {{"messages-list", "--limit", "3"},
                                    {"messages-send", "--phone", "+1", "--message", "Hi"},
                                    {"mail-list"},
                                    {"mail-check-followup", "--subject", "S"}};
    for (const QStringList& arguments : commands) {
        operations->calls.clear();
        // Each command must throw the gate's code 75, record exactly one call (the gate), and
        // never reach commands().
        const std::optional<PlatformError> error = refusal(arguments);
        ASSERT_TRUE(error) << arguments.first().toStdString();
        EXPECT_EQ(error->code(), 75);
        ASSERT_EQ(operations->calls.size(), 1) << arguments.first().toStdString();
        EXPECT_TRUE(operations->calls.first().startsWith("ensureCapabilityGranted"));
    }
    EXPECT_EQ(operations->commandsReached, 0);
}

TEST_F(BrokerDispatchTest, ABadRequestFileEndsTheCommandBeforeAnythingRuns)
{
    // One file holds the fields of all three commands. Its name and html are a single space and
    // inputs is empty; each command must refuse it with code 64.
    const QString blank = request(R"({"name": " ", "html": " ", "outputPath": "/o", "profile": "instagram_reel",
                                      "inputs": []})");
    const QStringList words{"contacts-save", "media-compose", "pdf-render-html"};
    for (const QString& word : words) {
        const std::optional<PlatformError> refused = refusal({word, "--request", blank});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), 64);
        // A file that does not exist is reported with ENOENT as the error code.
        const std::optional<PlatformError> missing = refusal({word, "--request", folder.filePath("absent.json")});
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->code(), ENOENT);
    }
    // Neither the bad file nor the missing file may record a call or reach commands().
    EXPECT_TRUE(operations->calls.isEmpty()) << operations->calls.join(", ").toStdString();
    EXPECT_EQ(operations->commandsReached, 0);
}

} // namespace
