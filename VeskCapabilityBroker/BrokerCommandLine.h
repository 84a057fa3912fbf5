/*
 * Declares the parsed form of the broker's command line: the control keys the key command accepts,
 * with their wire texts; one plain struct per command, gathered in the BrokerCommand variant; and
 * the static parser entry points. parseCommand yields exactly one alternative of that variant or
 * throws. Each struct has defaulted equality, so two parses compare field by field. Field
 * initializers give the values a command keeps when its option is absent.
 */
#pragma once

#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vesk {

// The key names the `key` command accepts. `return` and `delete` are C++ keywords, hence the
// suffix; their wire texts are the plain words.
enum class SupportedControlKey {
    returnKey,
    tab,
    escape,
    space,
    deleteKey,
    left,
    right,
    up,
    down,
};

// Pairs each key with the text read and written for it; the array size must stay equal to the
// number of pairs listed, one per enumerator.
template <>
struct EnumStrings<SupportedControlKey> {
    static constexpr std::string_view typeName = "SupportedControlKey";
    static constexpr std::array<std::pair<SupportedControlKey, std::string_view>, 9> entries{{
        {SupportedControlKey::returnKey, "return"},
        {SupportedControlKey::tab, "tab"},
        {SupportedControlKey::escape, "escape"},
        {SupportedControlKey::space, "space"},
        {SupportedControlKey::deleteKey, "delete"},
        {SupportedControlKey::left, "left"},
        {SupportedControlKey::right, "right"},
        {SupportedControlKey::up, "up"},
        {SupportedControlKey::down, "down"},
    }};
};

// One parsed broker command per case. Texts hold their arguments unchanged (never trimmed);
// an optional field is absent when its option was not given.
namespace broker {

struct Status {
    bool operator==(const Status&) const = default;
};
struct ActiveApp {
    bool operator==(const ActiveApp&) const = default;
};
struct FocusedElement {
    bool operator==(const FocusedElement&) const = default;
};
// The non-blank value after --app; nothing here checks whether it names an app or a bundle id.
struct ActivateApp {
    QString nameOrBundle;
    bool operator==(const ActivateApp&) const = default;
};
struct CalendarList {
    bool operator==(const CalendarList&) const = default;
};
struct CalendarToday {
    bool operator==(const CalendarToday&) const = default;
};
struct CalendarDate {
    QString date;
    bool operator==(const CalendarDate&) const = default;
};
struct CalendarNamed {
    QString name;
    bool operator==(const CalendarNamed&) const = default;
};
struct CalendarNext {
    bool operator==(const CalendarNext&) const = default;
};
// Start and end are non-blank texts, not parsed as times; each exclusion list keeps values in the
// order given, with blanks dropped.
struct CalendarSnapshot {
    QString startAt;
    QString endAt;
    QStringList excludeCalendarIdentifiers;
    QStringList excludeCalendarNames;
    bool operator==(const CalendarSnapshot&) const = default;
};
// When parsed, calendarName, title and startAt are non-blank, and allDay is true only when
// --all-day appeared.
struct CalendarCreate {
    QString calendarName;
    QString title;
    QString startAt;
    std::optional<QString> endAt;
    bool allDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    bool operator==(const CalendarCreate&) const = default;
};
// When parsed, response is non-blank but otherwise unchecked.
struct CalendarRespondInvite {
    QString response;
    std::optional<QString> eventIdentifier;
    std::optional<QString> sourceKey;
    std::optional<QString> title;
    std::optional<QString> startAt;
    std::optional<QString> proposedStartAt;
    std::optional<QString> proposedEndAt;
    bool operator==(const CalendarRespondInvite&) const = default;
};
// open when --view is not given.
struct TodoList {
    CapabilityTodoView view = CapabilityTodoView::open;
    bool operator==(const TodoList&) const = default;
};
struct TodoStats {
    bool operator==(const TodoStats&) const = default;
};
struct TodoAdd {
    QString title;
    std::optional<QString> notes;
    std::optional<QString> due;
    bool operator==(const TodoAdd&) const = default;
};
struct TodoComplete {
    QString id;
    bool operator==(const TodoComplete&) const = default;
};
struct TodoReopen {
    QString id;
    bool operator==(const TodoReopen&) const = default;
};
struct TodoDelete {
    QString id;
    bool operator==(const TodoDelete&) const = default;
};
// clearDue and due are set independently, so both can be present together.
struct TodoUpdate {
    QString id;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QString> due;
    bool clearDue = false;
    bool operator==(const TodoUpdate&) const = default;
};
struct ContactsSearch {
    QString query;
    bool operator==(const ContactsSearch&) const = default;
};
struct ContactsSave {
    QString requestPath;
    bool operator==(const ContactsSave&) const = default;
};
// A parsed limit is above zero; 20 when --limit is not given.
struct MessagesList {
    qint64 limit = 20;
    bool operator==(const MessagesList&) const = default;
};
struct MessagesSend {
    QString phone;
    QString message;
    bool operator==(const MessagesSend&) const = default;
};
// Defaults used when --view or --limit is absent; a parsed limit is above zero.
struct MailList {
    CapabilityMailView view = CapabilityMailView::unread;
    qint64 limit = 10;
    bool operator==(const MailList&) const = default;
};
// When parsed, sender or subject is present and non-blank; limit stays 20 without --limit.
struct MailCheckFollowup {
    std::optional<QString> sourceId;
    std::optional<QString> messageId;
    std::optional<QString> sender;
    std::optional<QString> subject;
    std::optional<QString> sinceAt;
    qint64 limit = 20;
    bool operator==(const MailCheckFollowup&) const = default;
};
// The capability named by the bare word after `request`.
struct Request {
    CapabilityKind kind{};
    bool operator==(const Request&) const = default;
};
struct OpenSettings {
    CapabilityKind kind{};
    bool operator==(const OpenSettings&) const = default;
};
struct Screenshot {
    QString outputPath;
    bool operator==(const Screenshot&) const = default;
};
struct MediaCompose {
    QString requestPath;
    bool operator==(const MediaCompose&) const = default;
};
struct PdfRenderHTML {
    QString requestPath;
    bool operator==(const PdfRenderHTML&) const = default;
};
// As parsed, both coordinates lie from 0 to 1 inclusive, read in the C locale; the button is left
// unless --button says otherwise.
struct Click {
    double normalizedX = 0;
    double normalizedY = 0;
    CapabilityMouseButton button = CapabilityMouseButton::left;
    bool operator==(const Click&) const = default;
};
// Non-empty when parsed, though possibly only whitespace.
struct Type {
    QString text;
    bool operator==(const Type&) const = default;
};
// modifiers holds each modifier at most once, in order of first mention, and is empty when
// --modifiers is absent.
struct Key {
    SupportedControlKey key{};
    QList<CapabilityKeyModifier> modifiers;
    bool operator==(const Key&) const = default;
};

} // namespace broker

using BrokerCommand
    = std::variant<broker::Status, broker::ActiveApp, broker::FocusedElement, broker::ActivateApp, broker::CalendarList,
                   broker::CalendarToday, broker::CalendarDate, broker::CalendarNamed, broker::CalendarNext,
                   broker::CalendarSnapshot, broker::CalendarCreate, broker::CalendarRespondInvite, broker::TodoList,
                   broker::TodoStats, broker::TodoAdd, broker::TodoComplete, broker::TodoReopen, broker::TodoDelete,
                   broker::TodoUpdate, broker::ContactsSearch, broker::ContactsSave, broker::MessagesList,
                   broker::MessagesSend, broker::MailList, broker::MailCheckFollowup, broker::Request,
                   broker::OpenSettings, broker::Screenshot, broker::MediaCompose, broker::PdfRenderHTML, broker::Click,
                   broker::Type, broker::Key>;

// The broker's command line. Parsing only: no file, permission or environment is looked at.
// Every refusal is a PlatformError of the domain "VeskCapabilityBroker", code 64, whose
// description says what is missing or wrong.
class BrokerCommandLine {
public:
    // Only static members; no instance can be made.
    BrokerCommandLine() = delete;

    // `arguments` are those after the program path.
    static BrokerCommand parseCommand(const QStringList& arguments);
    // The text after `--modifiers`: comma-separated names, blanks ignored, each named once.
    static QList<CapabilityKeyModifier> parseModifiers(const QString& text);
};

// "enter" is `return`; any other text must be a key's wire text exactly.
std::optional<SupportedControlKey> parseSupportedControlKey(const QString& name);

} // namespace vesk
