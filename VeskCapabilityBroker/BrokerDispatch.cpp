/*
 * Turns one parsed BrokerCommand into the JSON record the broker prints. start visits the command
 * variant synchronously, and each alternative returns a task. Depending on the alternative, that
 * task calls the matching operation, wraps a permission report as a request response, comes after
 * a request file has been read, or passes a permission gate first. run holds the command and
 * awaits the task start built. The operations object is shared through a shared_ptr, which the
 * gated lambdas also hold.
 */
#include "VeskCapabilityBroker/BrokerDispatch.h"

#include "VeskShellCore/base/Overloaded.h"
#include "VeskShellCore/operations/RecordObject.h"

#include <functional>

namespace vesk {

namespace {

using Operations = std::shared_ptr<BrokerOperations>;
using Work = std::function<QCoro::Task<QJsonObject>()>;

// Awaits the permission report and pairs it with its kind, so Request and OpenSettings print the
// same response shape.
QCoro::Task<QJsonObject> requestResponse(CapabilityKind kind, QCoro::Task<CapabilityStatusReport> reporting)
{
    CapabilityStatusReport report = co_await reporting;
    co_return CapabilityRequestResponse{kind, std::move(report)}.toJson();
}

// The operation starts only once the permission is granted.
QCoro::Task<QJsonObject> gated(Operations operations, CapabilityKind kind, Work work)
{
    // The gate's report value is dropped: awaiting it matters only for its exception. When
    // ensureCapabilityGranted throws, the throw leaves this coroutine and work() is never called.
    QCoro::Task<CapabilityStatusReport> gate = operations->ensureCapabilityGranted(kind);
    co_await gate;
    // The work lambda first calls ops->commands() here, after the gate. With
    // BrokerSystemOperations this means a refused permission never loads the desktop commands.
    QCoro::Task<QJsonObject> working = work();
    co_return co_await working;
}

} // namespace

// The operations pointer is shared with any gated task still running.
BrokerDispatch::BrokerDispatch(std::shared_ptr<BrokerOperations> operations, BrokerRequestFiles requestFiles)
    : m_operations(std::move(operations)), m_requestFiles(std::move(requestFiles))
{}

// Taking the command by value puts a copy in this coroutine's frame, which lives as long as the
// awaited task.
QCoro::Task<QJsonObject> BrokerDispatch::run(BrokerCommand command) const
{
    // Anything the command throws before its first suspension, a request file's refusal
    // included, fails the task.
    QCoro::Task<QJsonObject> running = start(command);
    co_return co_await running;
}

// start is not a coroutine. Each alternative runs to the point where it returns its task, so
// request files are read and checked during run's call to start. std::visit needs every lambda to
// return the same QCoro::Task<QJsonObject> type.
QCoro::Task<QJsonObject> BrokerDispatch::start(const BrokerCommand& command) const
{
    // ops and files refer to members and are used by the [&] lambdas only during this synchronous
    // visit.
    const Operations& ops = m_operations;
    const BrokerRequestFiles& files = m_requestFiles;
    using namespace broker;
    return std::visit(
        Overloaded{
            [&](const Status&) { return recordObject(ops->statusReport()); },
            [&](const Request& c) { return requestResponse(c.kind, ops->requestCapability(c.kind)); },
            [&](const OpenSettings& c) { return requestResponse(c.kind, ops->openSettings(c.kind)); },
            [&](const Screenshot& c) { return ops->commands().captureScreenshot(c.outputPath); },
            [&](const ActiveApp&) { return ops->commands().activeApp(); },
            [&](const FocusedElement&) { return ops->commands().focusedElement(); },
            [&](const ActivateApp& c) { return ops->commands().activateApp(c.nameOrBundle); },
            [&](const Click& c) { return ops->commands().click(c.normalizedX, c.normalizedY, c.button); },
            [&](const Type& c) { return ops->commands().typeText(c.text); },
            [&](const Key& c) { return ops->commands().pressKey(rawValue(c.key), c.modifiers); },
            [&](const CalendarList&) { return ops->commands().listCalendars(); },
            [&](const CalendarToday&) { return ops->commands().listToday(); },
            [&](const CalendarDate& c) { return ops->commands().listForDate(c.date); },
            [&](const CalendarNamed& c) { return ops->commands().listCalendarToday(c.name); },
            [&](const CalendarNext&) { return ops->commands().nextEvent(); },
            [&](const CalendarSnapshot& c) {
                return ops->commands().snapshotEvents(c.startAt, c.endAt, c.excludeCalendarIdentifiers,
                                                      c.excludeCalendarNames);
            },
            [&](const CalendarCreate& c) {
                return ops->commands().createEvent(c.calendarName, c.title, c.startAt, c.endAt, c.allDay, c.location,
                                                   c.notes);
            },
            [&](const CalendarRespondInvite& c) {
                return ops->commands().respondToInvite(c.response, c.eventIdentifier, c.sourceKey, c.title, c.startAt,
                                                       c.proposedStartAt, c.proposedEndAt);
            },
            [&](const TodoList& c) { return ops->commands().todoList(c.view); },
            [&](const TodoStats&) { return ops->commands().todoStats(); },
            [&](const TodoAdd& c) { return ops->commands().todoAdd(c.title, c.notes, c.due); },
            [&](const TodoComplete& c) { return ops->commands().todoComplete(c.id); },
            [&](const TodoReopen& c) { return ops->commands().todoReopen(c.id); },
            [&](const TodoDelete& c) { return ops->commands().todoDelete(c.id); },
            [&](const TodoUpdate& c) { return ops->commands().todoUpdate(c.id, c.title, c.notes, c.due, c.clearDue); },
            [&](const ContactsSearch& c) { return ops->commands().searchContacts(c.query); },
            [&](const ContactsSave& c) {
                // The file is read, decoded and checked before saveContact is called. A bad file
                // throws from start, and no operation begins.
                CapabilityContactSaveRequest request = files.readContactSaveRequest(c.requestPath);
                return ops->commands().saveContact(std::move(request));
            },
            [&](const MessagesList& c) {
                // ops and c are captured by value because gated calls this lambda after
                // suspending, when this visit's references are gone.
                return gated(ops, CapabilityKind::messages,
                             [ops, c] { return ops->commands().listRecentChats(c.limit); });
            },
            [&](const MessagesSend& c) {
                return gated(ops, CapabilityKind::messages,
                             [ops, c] { return ops->commands().sendMessage(c.phone, c.message); });
            },
            [&](const MailList& c) {
                return gated(ops, CapabilityKind::mail,
                             [ops, c] { return ops->commands().listMessages(c.view, c.limit); });
            },
            [&](const MailCheckFollowup& c) {
                return gated(ops, CapabilityKind::mail, [ops, c] {
                    return ops->commands().checkFollowup(c.sourceId, c.messageId, c.sender, c.subject, c.sinceAt,
                                                         c.limit);
                });
            },
            [&](const MediaCompose& c) {
                // The decoded request's inputs and output path are moved into the call; the
                // profile and image duration are passed as they are.
                CapabilityMediaComposeRequest request = files.readMediaComposeRequest(c.requestPath);
                return ops->commands().compose(request.profile, std::move(request.inputs),
                                               std::move(request.outputPath), request.imageDurationSeconds);
            },
            [&](const PdfRenderHTML& c) {
                PDFRenderRequest request = files.readPDFRenderRequest(c.requestPath);
                // Fields the file left out take defaults. For example, a file with only html and
                // outputPath renders on letter paper with landscape false.
                return ops->commands().renderHTML(
                    std::move(request.html), std::move(request.outputPath), std::move(request.title),
                    request.paperSize.value_or(CapabilityPDFPaperSize::letter), request.landscape.value_or(false));
            },
        },
        command);
}

} // namespace vesk
