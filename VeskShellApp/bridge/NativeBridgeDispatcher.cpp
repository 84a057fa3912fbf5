#include "VeskShellApp/bridge/NativeBridgeDispatcher.h"

#include "VeskShellCore/base/Text.h"

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

namespace {

using Request = NativeBridgeRequest;

struct Context {
    CapabilityPermissionCommands& permissions;
    CapabilityCommands& operations;
};

// One required field: when `missing` holds, the request fails with `message`.
struct Requirement {
    std::function<bool(const Request&)> missing;
    const char* message;
};

struct Action {
    const char16_t* name;
    std::vector<Requirement> required;
    // The background permission gate, when the action reads or sends the user's data.
    std::optional<CapabilityKind> gate;
    // Not a coroutine itself: it hands the checked fields to an operation that copies them.
    std::function<QCoro::Task<QJsonObject>(Context&, const Request&)> run;
};

// A required text counts as missing when absent or blank; the operation gets it trimmed.
Requirement text(std::optional<QString> Request::*field, const char* message)
{
    return {[field](const Request& r) { return !(r.*field) || text::trimmed(*(r.*field)).isEmpty(); }, message};
}

// Present, and not empty as sent (nothing trimmed).
Requirement untrimmed(std::optional<QString> Request::*field, const char* message)
{
    return {[field](const Request& r) { return !(r.*field) || (r.*field)->isEmpty(); }, message};
}

template <class T>
Requirement present(std::optional<T> Request::*field, const char* message)
{
    return {[field](const Request& r) { return !(r.*field).has_value(); }, message};
}

QString trimmed(const std::optional<QString>& value)
{
    return text::trimmed(*value);
}

QCoro::Task<QJsonObject> reportPayload(QCoro::Task<CapabilityStatusReport> taking)
{
    const CapabilityStatusReport report = co_await taking;
    co_return report.toJson();
}

QCoro::Task<QJsonObject> requestPayload(CapabilityKind kind, QCoro::Task<CapabilityStatusReport> taking)
{
    const CapabilityStatusReport report = co_await taking;
    co_return CapabilityRequestResponse{kind, report}.toJson();
}

const Requirement missingKind = present(&Request::kind, "Missing capability kind.");
const Requirement missingTodoId = text(&Request::itemId, "Missing todo id.");
const Requirement missingICloudPath = text(&Request::relativePath, "Missing iCloud relative path.");

CapabilityICloudScope scopeOf(const Request& r)
{
    return r.scope.value_or(CapabilityICloudScope::drive);
}

const std::vector<Action>& actions()
{
    static const std::vector<Action> table{
        // Permissions.
        {u"status",
         {},
         std::nullopt,
         [](Context& c, const Request&) { return reportPayload(c.permissions.statusReport()); }},
        {u"request_capability",
         {missingKind},
         std::nullopt,
         [](Context& c, const Request& r) {
             return requestPayload(*r.kind, c.permissions.requestCapability(*r.kind));
         }},
        {u"open_settings",
         {missingKind},
         std::nullopt,
         [](Context& c, const Request& r) { return requestPayload(*r.kind, c.permissions.openSettings(*r.kind)); }},
        // Calendar.
        {u"calendar_list_calendars",
         {},
         CapabilityKind::calendar,
         [](Context& c, const Request&) { return c.operations.listCalendars(); }},
        {u"calendar_list_today",
         {},
         CapabilityKind::calendar,
         [](Context& c, const Request&) { return c.operations.listToday(); }},
        {u"calendar_list_for_date",
         {text(&Request::date, "Missing calendar date.")},
         CapabilityKind::calendar,
         [](Context& c, const Request& r) { return c.operations.listForDate(trimmed(r.date)); }},
        {u"calendar_list_calendar",
         {text(&Request::calendarName, "Missing calendar name.")},
         CapabilityKind::calendar,
         [](Context& c, const Request& r) { return c.operations.listCalendarToday(trimmed(r.calendarName)); }},
        {u"calendar_next_event",
         {},
         CapabilityKind::calendar,
         [](Context& c, const Request&) { return c.operations.nextEvent(); }},
        {u"calendar_snapshot",
         {text(&Request::startAt, "Missing calendar snapshot start time."),
          text(&Request::endAt, "Missing calendar snapshot end time.")},
         CapabilityKind::calendar,
         [](Context& c, const Request& r) {
             return c.operations.snapshotEvents(trimmed(r.startAt), trimmed(r.endAt),
                                                r.excludeCalendarIdentifiers.value_or(QStringList()),
                                                r.excludeCalendarNames.value_or(QStringList()));
         }},
        {u"calendar_create_event",
         {text(&Request::calendarName, "Missing calendar name."),
          text(&Request::title, "Missing calendar event title."),
          text(&Request::startAt, "Missing calendar event start time.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.createEvent(trimmed(r.calendarName), trimmed(r.title), trimmed(r.startAt), r.endAt,
                                             r.allDay.value_or(false), r.location, r.notes);
         }},
        {u"calendar_respond_invite",
         {text(&Request::response, "Missing calendar invite response.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.respondToInvite(trimmed(r.response), r.eventIdentifier, r.sourceKey, r.title,
                                                 r.startAt, r.proposedStartAt, r.proposedEndAt);
         }},
        // Todos.
        {u"todo_list",
         {},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.todoList(r.view.value_or(CapabilityTodoView::open)); }},
        {u"todo_stats", {}, std::nullopt, [](Context& c, const Request&) { return c.operations.todoStats(); }},
        {u"todo_add",
         {text(&Request::title, "Missing todo title.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.todoAdd(trimmed(r.title), r.notes, r.due); }},
        {u"todo_complete",
         {missingTodoId},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.todoComplete(trimmed(r.itemId)); }},
        {u"todo_reopen",
         {missingTodoId},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.todoReopen(trimmed(r.itemId)); }},
        {u"todo_delete",
         {missingTodoId},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.todoDelete(trimmed(r.itemId)); }},
        {u"todo_update",
         {missingTodoId},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.todoUpdate(trimmed(r.itemId), r.title, r.notes, r.due, r.clearDue.value_or(false));
         }},
        // Contacts and local files.
        {u"contacts_search",
         {text(&Request::query, "Missing contacts query.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.searchContacts(trimmed(r.query)); }},
        {u"contacts_save",
         {text(&Request::name, "Missing contact name.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.saveContact(CapabilityContactSaveRequest{r.targetId, trimmed(r.name), r.phones,
                                                                          r.emails, r.addresses, r.organization,
                                                                          r.jobTitle, r.department, r.notes});
         }},
        {u"prepare_file_access",
         {text(&Request::path, "Missing local file path.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.prepareFileAccess(trimmed(r.path)); }},
        // iCloud Drive.
        {u"icloud_root",
         {},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.icloudRoot(scopeOf(r)); }},
        {u"icloud_list",
         {},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.icloudList(r.relativePath, scopeOf(r)); }},
        {u"icloud_stat",
         {},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.icloudStat(r.relativePath, scopeOf(r)); }},
        {u"icloud_read_text",
         {missingICloudPath},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.icloudReadText(trimmed(r.relativePath), scopeOf(r)); }},
        {u"icloud_write_text",
         {missingICloudPath, present(&Request::text, "Missing iCloud text payload.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.icloudWriteText(trimmed(r.relativePath), *r.text, r.overwrite.value_or(true),
                                                 scopeOf(r));
         }},
        {u"icloud_make_directory",
         {missingICloudPath},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.icloudMakeDirectory(trimmed(r.relativePath), scopeOf(r));
         }},
        {u"icloud_export",
         {missingICloudPath, text(&Request::outputPath, "Missing iCloud export output path.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.icloudExport(trimmed(r.relativePath), trimmed(r.outputPath), scopeOf(r));
         }},
        {u"screenshot",
         {text(&Request::outputPath, "Missing screenshot output path.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.captureScreenshot(trimmed(r.outputPath)); }},
        // Accessibility control.
        {u"active_app", {}, std::nullopt, [](Context& c, const Request&) { return c.operations.activeApp(); }},
        {u"focused_element",
         {},
         std::nullopt,
         [](Context& c, const Request&) { return c.operations.focusedElement(); }},
        {u"activate_app",
         {text(&Request::app, "Missing app target.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.activateApp(trimmed(r.app)); }},
        {u"click",
         {{[](const Request& r) { return !r.normalizedX || !r.normalizedY; }, "Missing click coordinates."}},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.click(*r.normalizedX, *r.normalizedY, r.button.value_or(CapabilityMouseButton::left));
         }},
        {u"type",
         {untrimmed(&Request::text, "Missing type text.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.typeText(*r.text); }},
        {u"set_value",
         {untrimmed(&Request::text, "Missing set_value text.")},
         std::nullopt,
         [](Context& c, const Request& r) { return c.operations.setFocusedValue(*r.text); }},
        {u"key",
         {text(&Request::key, "Missing key.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.pressKey(trimmed(r.key), r.modifiers.value_or(QList<CapabilityKeyModifier>()));
         }},
        // Messages and Mail.
        {u"messages_list_chats",
         {},
         CapabilityKind::messages,
         [](Context& c, const Request& r) { return c.operations.listRecentChats(r.limit.value_or(20)); }},
        {u"messages_send",
         {text(&Request::phone, "Missing phone number."), text(&Request::message, "Missing message text.")},
         CapabilityKind::messages,
         [](Context& c, const Request& r) { return c.operations.sendMessage(trimmed(r.phone), trimmed(r.message)); }},
        {u"mail_list_messages",
         {},
         CapabilityKind::mail,
         [](Context& c, const Request& r) {
             return c.operations.listMessages(r.mailView.value_or(CapabilityMailView::unread), r.limit.value_or(10));
         }},
        {u"mail_check_followup",
         {},
         CapabilityKind::mail,
         [](Context& c, const Request& r) {
             return c.operations.checkFollowup(r.sourceId, r.messageId, r.sender, r.subject, r.sinceAt,
                                               r.limit.value_or(20));
         }},
        // Media and PDF.
        {u"media_compose",
         {present(&Request::profile, "Missing media compose profile."),
          {[](const Request& r) { return !r.inputs || r.inputs->isEmpty(); }, "Missing media compose inputs."},
          text(&Request::outputPath, "Missing media compose output path.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.compose(*r.profile, *r.inputs, trimmed(r.outputPath), r.imageDurationSeconds);
         }},
        {u"pdf_render_html",
         {text(&Request::html, "Missing HTML content for PDF rendering."),
          text(&Request::outputPath, "Missing PDF output path.")},
         std::nullopt,
         [](Context& c, const Request& r) {
             return c.operations.renderHTML(trimmed(r.html), trimmed(r.outputPath), r.title,
                                            r.paperSize.value_or(CapabilityPDFPaperSize::letter),
                                            r.landscape.value_or(false));
         }},
    };
    return table;
}

} // namespace

NativeBridgeDispatcher::NativeBridgeDispatcher(CapabilityPermissionCommands& permissions,
                                               CapabilityCommands& operations)
    : m_permissions(permissions), m_operations(operations)
{}

PlatformError NativeBridgeDispatcher::bridgeError(qint64 code, const QString& description)
{
    return PlatformError(QString::fromLatin1(errorDomain), code, description);
}

QStringList NativeBridgeDispatcher::actionNames()
{
    QStringList names;
    for (const Action& action : actions())
        names.append(QString::fromUtf16(action.name));
    return names;
}

QCoro::Task<QByteArray> NativeBridgeDispatcher::handle(NativeBridgeRequest request)
{
    const Action* found = nullptr;
    for (const Action& action : actions()) {
        if (request.action == QStringView(action.name))
            found = &action;
    }
    if (!found)
        throw bridgeError(64, QStringLiteral("Unsupported native bridge action: ") + request.action);
    for (const Requirement& requirement : found->required) {
        if (requirement.missing(request))
            throw bridgeError(64, QString::fromUtf8(requirement.message));
    }
    if (found->gate) {
        QCoro::Task<CapabilityStatusReport> gating = m_permissions.ensureCapabilityGranted(*found->gate);
        co_await gating;
    }
    Context context{m_permissions, m_operations};
    QCoro::Task<QJsonObject> running = found->run(context, request);
    const QJsonObject payload = co_await running;
    co_return nativebridge::successResponse(payload);
}

} // namespace vesk
