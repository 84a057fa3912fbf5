/*
 * Turns the broker's argument list into one BrokerCommand alternative, or throws a PlatformError
 * through refuse. parseCommand dispatches on the first word. Commands without arguments return at
 * once, and single-option commands read fixed positions through fixed. key and type have their own
 * positional checks, and commands with several options go to scanned, which builds one Scan per
 * command. A Scan is declared with the command's options, read once over the whole list and only
 * then queried; checked options validate each value as it is met and are parsed again for the
 * result.
 */
#include "VeskCapabilityBroker/BrokerCommandLine.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <clocale>
#include <cmath>
#include <functional>
#include <locale.h>

namespace vesk {

namespace {

// Every refusal in this file ends here: a PlatformError carrying the given text with the fixed
// code 64, and control never returns to the caller.
[[noreturn]] void refuse(const QString& text)
{
    throw PlatformError(QStringLiteral("VeskCapabilityBroker"), 64, text);
}

// True for a value that text::trimmed reduces to nothing, so options given only whitespace count
// as missing, while values that pass are still returned untrimmed.
bool isBlank(const QString& value)
{
    return text::trimmed(value).isEmpty();
}

// Lists the raw text of every case of E in allCases order, separated by ", ", for the help part of
// refusal messages.
template <WireEnum E>
QString joinedRawValues()
{
    QStringList names;
    for (const E value : allCases<E>())
        names.append(rawValue(value));
    return names.join(QStringLiteral(", "));
}

// An absent value and a text that enumFromRawValue does not accept both end in the same refusal,
// so callers give one message for missing and wrong.
template <WireEnum E>
E parseEnum(const std::optional<QString>& value, const QString& message)
{
    if (value)
        if (const std::optional<E> parsed = enumFromRawValue<E>(*value))
            return *parsed;
    refuse(message);
}

// An optional sign and ASCII digits only, within 64 bits, above zero.
qint64 parseLimit(const std::optional<QString>& value, const QString& message)
{
    // The anchored pattern must match the whole text, so surrounding spaces, decimals and
    // exponents are refused before any conversion.
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!value || !integer.match(*value).hasMatch())
        refuse(message);
    // After the match the text is ASCII only, so toLatin1 loses nothing.
    QByteArray digits = value->toLatin1();
    // std::from_chars takes a leading minus but not a plus, so the plus is dropped here; a minus
    // is kept and the result then fails the above-zero test.
    if (digits.startsWith('+'))
        digits.remove(0, 1);
    qint64 limit = 0;
    // A value beyond qint64 is reported as out of range and refused; for example "+20" gives 20,
    // while "0", "-3" and "9223372036854775808" are refused.
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), limit);
    if (error != std::errc() || end != digits.constData() + digits.size() || limit <= 0)
        refuse(message);
    return limit;
}

// The whole text as the C library reads a floating-point literal in the C locale (decimal or
// hexadecimal), from 0 to 1.
double parseCoordinate(const std::optional<QString>& value, const QString& message)
{
    // Made once and kept for the process, so strtod_l reads '.' as the decimal point whatever
    // locale the process runs under.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod would skip leading whitespace, so a value starting with a space is refused here; the
    // end check below covers trailing text.
    if (!value || value->isEmpty() || value->front().isSpace())
        refuse(message);
    const QByteArray bytes = value->toUtf8();
    char* end = nullptr;
    // Hexadecimal, exponent, infinity and NaN spellings are read too; for example "0x1p-1" gives
    // 0.5 and "1e0" gives 1.
    const double number = strtod_l(bytes.constData(), &end, cLocale);
    // The number must use every byte, so "0.5 " or "0.5x" is refused; NaN fails every comparison,
    // hence its own test, and infinities fall outside 0 to 1.
    if (end != bytes.constData() + bytes.size() || std::isnan(number) || number < 0 || number > 1)
        refuse(message);
    return number;
}

// Reads the options of a scanned command: every token must be one of its options; a value
// option takes the next token whatever it is; validated values are checked when met.
class Scan {
public:
    using Check = std::function<void(const std::optional<QString>&)>;

    // Holds a reference to arguments, so the list must outlive the Scan; the command name goes
    // into the refusal for unknown tokens, such as "Unknown click argument: --z".
    Scan(const QStringList& arguments, const QString& command)
        : m_arguments(arguments), m_unknown(QStringLiteral("Unknown ") + command + QStringLiteral(" argument: "))
    {}

    // Declarations chain and must all be made before read; declaring a name again replaces its
    // kind.
    Scan& text(const char* name) { return declare(name, Kind::text); }
    Scan& flag(const char* name) { return declare(name, Kind::flag); }
    Scan& list(const char* name) { return declare(name, Kind::list); }
    // The check runs on each occurrence as read meets it and is meant to throw through refuse; its
    // result is dropped, so callers parse the stored value again afterwards.
    Scan& checked(const char* name, Check check)
    {
        m_checks.insert(QString::fromLatin1(name), std::move(check));
        return declare(name, Kind::checked);
    }

    // Walks the list once from position 1, position 0 being the command word; any token that is
    // not a declared option, including a stray value, refuses at once.
    const Scan& read()
    {
        for (qsizetype i = 1; i < m_arguments.size(); ++i) {
            const QString& token = m_arguments[i];
            const auto kind = m_kinds.constFind(token);
            if (kind == m_kinds.cend())
                refuse(m_unknown + token);
            // A flag takes no value and may repeat with no further effect.
            if (*kind == Kind::flag) {
                m_flags.insert(token);
                continue;
            }
            // Every check in this file refuses an absent value, so a checked option given last
            // refuses with its own message rather than the caller's missing-value one.
            if (i + 1 == m_arguments.size()) {
                // A value option with nothing after it ends the reading.
                if (*kind == Kind::checked)
                    m_checks.value(token)(std::nullopt);
                // A text option given last with no value loses any earlier value, so `--title a
                // --title` leaves the title absent; a list option keeps what it had.
                if (*kind == Kind::text)
                    m_values.remove(token);
                break;
            }
            // The next token is taken as the value whatever it looks like, so `--title --notes`
            // sets the title to "--notes".
            const QString& value = m_arguments[++i];
            // Checking before storing means an invalid occurrence refuses even when a later repeat
            // of the option would be valid.
            if (*kind == Kind::checked)
                m_checks.value(token)(value);
            // List values accumulate in the given order with blanks dropped; text and checked
            // values keep only the last occurrence, since insert replaces.
            if (*kind == Kind::list) {
                if (!isBlank(value))
                    m_lists[token].append(value);
            } else {
                m_values.insert(token, value);
            }
        }
        return *this;
    }

    // Absent when the option never appeared with a value; a present value may still be blank.
    std::optional<QString> value(const char* name) const
    {
        const auto found = m_values.constFind(QString::fromLatin1(name));
        if (found == m_values.cend())
            return std::nullopt;
        return *found;
    }
    // Refuses when the option is absent or blank; the value returned keeps its surrounding
    // whitespace.
    QString required(const char* name, const QString& message) const
    {
        const std::optional<QString> found = value(name);
        if (!found || isBlank(*found))
            refuse(message);
        return *found;
    }
    bool isSet(const char* name) const { return m_flags.contains(QString::fromLatin1(name)); }
    // An empty list when the option never appeared or had only blank values.
    QStringList values(const char* name) const { return m_lists.value(QString::fromLatin1(name)); }

private:
    // text keeps one value, flag none, list every non-blank value, and checked one value validated
    // on each occurrence.
    enum class Kind { text, flag, list, checked };

    Scan& declare(const char* name, Kind kind)
    {
        m_kinds.insert(QString::fromLatin1(name), kind);
        return *this;
    }

    const QStringList& m_arguments;
    QString m_unknown;
    // Declared options and their kinds; read looks each token up here by exact text.
    QHash<QString, Kind> m_kinds;
    QHash<QString, Check> m_checks;
    QHash<QString, QString> m_values;
    QHash<QString, QStringList> m_lists;
    QSet<QString> m_flags;
};

// One option at position 1 with a usable value at position 2; the rest is never looked at.
QString fixed(const QStringList& arguments, const char* option, const QString& message)
{
    // The option must sit exactly at position 1; a blank value refuses like a missing one, and the
    // value is returned untrimmed.
    if (arguments.size() < 3 || arguments[1] != QLatin1StringView(option) || isBlank(arguments[2]))
        refuse(message);
    return arguments[2];
}

// The capability is the bare word at position 1, with no option name before it; words after it are
// ignored.
CapabilityKind capability(const QStringList& arguments)
{
    return parseEnum<CapabilityKind>(arguments.value(1), QStringLiteral("Unknown capability. Use one of: ")
                                                             + joinedRawValues<CapabilityKind>());
}

// Reads fixed positions: `--key` and its name at 1 and 2, then optionally `--modifiers` and its
// list at 3 and 4; anything after position 4 is ignored. For example `key --key enter` gives
// returnKey with no modifiers.
broker::Key key(const QStringList& arguments)
{
    std::optional<SupportedControlKey> key;
    // A missing or misplaced --key and an unknown key name give the same refusal.
    if (arguments.size() >= 3 && arguments[1] == u"--key")
        key = parseSupportedControlKey(arguments[2]);
    if (!key)
        refuse(QStringLiteral("Invalid or missing key. Use one of: ") + joinedRawValues<SupportedControlKey>()
               + QStringLiteral(", or `enter` as an alias for `return`"));
    if (arguments.size() == 3)
        return {*key, {}};
    if (arguments[3] != u"--modifiers")
        refuse(QStringLiteral("Unknown key argument: ") + arguments[3]);
    if (arguments.size() == 4)
        refuse(QStringLiteral("Missing modifier list after --modifiers"));
    // parseModifiers may itself refuse an unknown name; a list of only commas or blanks gives no
    // modifiers.
    return {*key, BrokerCommandLine::parseModifiers(arguments[4])};
}

// Coordinates and button are validated while reading, so a bad value refuses at once; they are
// then parsed again from the stored last occurrence, which has already passed its check and so
// cannot fail here.
broker::Click click(const QStringList& arguments)
{
    const QString invalidX = QStringLiteral("Invalid --x value. Use a normalized decimal between 0 and 1.");
    const QString invalidY = QStringLiteral("Invalid --y value. Use a normalized decimal between 0 and 1.");
    const QString invalidButton = QStringLiteral("Invalid --button value. Use `left` or `right`.");
    Scan scan(arguments, QStringLiteral("click"));
    scan.checked("--x", [&](const std::optional<QString>& v) { parseCoordinate(v, invalidX); })
        .checked("--y", [&](const std::optional<QString>& v) { parseCoordinate(v, invalidY); })
        .checked("--button",
                 [&](const std::optional<QString>& v) { parseEnum<CapabilityMouseButton>(v, invalidButton); })
        .read();
    // A coordinate given with no value has already refused inside read; this catches one never
    // given.
    if (!scan.value("--x") || !scan.value("--y"))
        refuse(QStringLiteral("Missing click coordinates. Use `click --x 0.5 --y 0.5 [--button left|right]`"));
    broker::Click command{parseCoordinate(scan.value("--x"), invalidX), parseCoordinate(scan.value("--y"), invalidY),
                          CapabilityMouseButton::left};
    if (scan.value("--button"))
        command.button = parseEnum<CapabilityMouseButton>(scan.value("--button"), invalidButton);
    return command;
}

// Builds a Scan with only the options of word, reads the whole list, then fills the struct;
// options left out stay absent, flags false, and defaulted fields keep the struct's defaults. Only
// words in parseCommand's list reach here, so the final fallthrough is taken by click alone.
BrokerCommand scanned(const QString& word, const QStringList& arguments)
{
    // Both times are required but passed on as text, unparsed; the two exclusion options may
    // repeat and collect into lists.
    if (word == u"calendar-snapshot") {
        Scan scan(arguments, word);
        scan.text("--start").text("--end").list("--exclude-calendar-id").list("--exclude-calendar-name").read();
        const QString usage
            = QStringLiteral("Use `calendar-snapshot --start \"2026-04-26T00:00:00Z\" --end \"2026-04-27T00:00:00Z\"`");
        QString start = scan.required("--start", QStringLiteral("Missing snapshot start time. ") + usage);
        QString end = scan.required("--end", QStringLiteral("Missing snapshot end time. ") + usage);
        return broker::CalendarSnapshot{start, end, scan.values("--exclude-calendar-id"),
                                        scan.values("--exclude-calendar-name")};
    }
    // Calendar, title and start must be non-blank; end, location and notes pass through as given,
    // possibly blank, and all-day is true when the flag is present.
    if (word == u"calendar-create") {
        Scan scan(arguments, word);
        scan.text("--calendar")
            .text("--title")
            .text("--start")
            .text("--end")
            .flag("--all-day")
            .text("--location")
            .text("--notes")
            .read();
        QString calendar = scan.required("--calendar", QStringLiteral("Missing calendar name. Use `calendar-create "
                                                                      "--calendar Work --title \"Team Meeting\" "
                                                                      "--start \"2026-04-26 14:00\"`"));
        QString title = scan.required("--title", QStringLiteral("Missing event title for calendar-create."));
        QString start = scan.required("--start", QStringLiteral("Missing start time for calendar-create."));
        return broker::CalendarCreate{calendar,
                                      title,
                                      start,
                                      scan.value("--end"),
                                      scan.isSet("--all-day"),
                                      scan.value("--location"),
                                      scan.value("--notes")};
    }
    // Only the response is required, and its text is not checked against any list here; the event
    // fields pass through as given.
    if (word == u"calendar-respond-invite") {
        Scan scan(arguments, word);
        scan.text("--response")
            .text("--event-id")
            .text("--source-key")
            .text("--title")
            .text("--start")
            .text("--proposed-start")
            .text("--proposed-end")
            .read();
        QString response = scan.required(
            "--response", QStringLiteral("Missing invite response. Use `calendar-respond-invite --response accepted "
                                         "--event-id <event-id>`."));
        return broker::CalendarRespondInvite{response,
                                             scan.value("--event-id"),
                                             scan.value("--source-key"),
                                             scan.value("--title"),
                                             scan.value("--start"),
                                             scan.value("--proposed-start"),
                                             scan.value("--proposed-end")};
    }
    // The view is checked on each occurrence and stays the struct's open when the option is
    // absent.
    if (word == u"todo-list") {
        const QString invalid = QStringLiteral("Invalid todo view. Use `open`, `done`, `all`, or `today`.");
        Scan scan(arguments, word);
        scan.checked("--view", [&](const std::optional<QString>& v) { parseEnum<CapabilityTodoView>(v, invalid); })
            .read();
        broker::TodoList command;
        if (scan.value("--view"))
            command.view = parseEnum<CapabilityTodoView>(scan.value("--view"), invalid);
        return command;
    }
    if (word == u"todo-add") {
        Scan scan(arguments, word);
        scan.text("--title").text("--notes").text("--due").read();
        QString title = scan.required(
            "--title", QStringLiteral("Missing todo title. Use `todo-add --title \"Ship onboarding polish\" [--notes "
                                      "...] [--due ...]`"));
        return broker::TodoAdd{title, scan.value("--notes"), scan.value("--due")};
    }
    // --due and --clear-due are read independently; giving both yields a due text and clearDue
    // true together.
    if (word == u"todo-update") {
        Scan scan(arguments, word);
        scan.text("--id").text("--title").text("--notes").text("--due").flag("--clear-due").read();
        QString id = scan.required("--id", QStringLiteral("Missing todo id. Use `todo-update --id <todo-id> [--title "
                                                          "...] [--notes ...] [--due ...] [--clear-due]`"));
        return broker::TodoUpdate{id, scan.value("--title"), scan.value("--notes"), scan.value("--due"),
                                  scan.isSet("--clear-due")};
    }
    // The limit must be a positive integer; when absent it stays the struct's 20.
    if (word == u"messages-list") {
        const QString invalid = QStringLiteral("Invalid chat limit. Use `messages-list --limit 20`.");
        Scan scan(arguments, word);
        scan.checked("--limit", [&](const std::optional<QString>& v) { parseLimit(v, invalid); }).read();
        broker::MessagesList command;
        if (scan.value("--limit"))
            command.limit = parseLimit(scan.value("--limit"), invalid);
        return command;
    }
    if (word == u"messages-send") {
        Scan scan(arguments, word);
        scan.text("--phone").text("--message").read();
        QString phone = scan.required("--phone", QStringLiteral("Missing phone number. Use `messages-send --phone "
                                                                "+15555550123 --message \"hello\"`"));
        QString message = scan.required("--message", QStringLiteral("Missing message text for messages-send."));
        return broker::MessagesSend{phone, message};
    }
    // View and limit are each optional, validated as met, and otherwise keep the struct's unread
    // and 10.
    if (word == u"mail-list") {
        const QString invalidView = QStringLiteral("Invalid Mail view. Use `unread`, `flagged`, or `recent`.");
        const QString invalidLimit = QStringLiteral("Invalid Mail limit. Use `mail-list --view unread --limit 10`.");
        Scan scan(arguments, word);
        scan.checked("--view", [&](const std::optional<QString>& v) { parseEnum<CapabilityMailView>(v, invalidView); })
            .checked("--limit", [&](const std::optional<QString>& v) { parseLimit(v, invalidLimit); })
            .read();
        broker::MailList command;
        if (scan.value("--view"))
            command.view = parseEnum<CapabilityMailView>(scan.value("--view"), invalidView);
        if (scan.value("--limit"))
            command.limit = parseLimit(scan.value("--limit"), invalidLimit);
        return command;
    }
    if (word == u"mail-check-followup") {
        const QString invalid = QStringLiteral("Invalid Mail follow-up limit. Use `mail-check-followup --subject "
                                               "\"Subject\" --since 2026-06-03T09:00:00Z --limit 20`.");
        Scan scan(arguments, word);
        scan.text("--source-id")
            .text("--message-id")
            .text("--sender")
            .text("--subject")
            .text("--since")
            .checked("--limit", [&](const std::optional<QString>& v) { parseLimit(v, invalid); })
            .read();
        const std::optional<QString> sender = scan.value("--sender");
        const std::optional<QString> subject = scan.value("--subject");
        // At least one of subject and sender must be non-blank; the other is passed on as given,
        // so a blank one may still be present.
        if ((!subject || isBlank(*subject)) && (!sender || isBlank(*sender)))
            refuse(QStringLiteral("mail-check-followup requires --subject or --sender."));
        broker::MailCheckFollowup command;
        command.sourceId = scan.value("--source-id");
        command.messageId = scan.value("--message-id");
        command.sender = sender;
        command.subject = subject;
        command.sinceAt = scan.value("--since");
        if (scan.value("--limit"))
            command.limit = parseLimit(scan.value("--limit"), invalid);
        return command;
    }
    return click(arguments);
}

// The refusal text for an empty argument list.
const QString missingCommand = QStringLiteral(
    "Missing command. Use `status`, `active-app`, `focused-element`, `activate-app`, `calendar-list`, "
    "`calendar-today`, `calendar-date`, `calendar-calendar`, `calendar-next`, `calendar-snapshot`, "
    "`calendar-create`, `calendar-respond-invite`, `todo-list`, `todo-stats`, `todo-add`, `todo-complete`, "
    "`todo-reopen`, `todo-delete`, `todo-update`, `messages-list`, `messages-send`, `mail-list`, `request "
    "<capability>`, `open-settings <capability>`, `screenshot`, `media-compose`, `click`, `type`, or `key`");

} // namespace

// The alias is matched exactly, so only the lower-case word is rewritten; every other text goes to
// enumFromRawValue.
std::optional<SupportedControlKey> parseSupportedControlKey(const QString& name)
{
    if (name == u"enter")
        return SupportedControlKey::returnKey;
    return enumFromRawValue<SupportedControlKey>(name);
}

// Splits on commas, drops empty pieces, trims each name and skips blank ones; the first unknown
// name refuses with the full list of accepted names. A repeated name is kept only at its first
// position, so the result follows the order of first mention.
QList<CapabilityKeyModifier> BrokerCommandLine::parseModifiers(const QString& text)
{
    QList<CapabilityKeyModifier> modifiers;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = text::trimmed(piece);
        if (name.isEmpty())
            continue;
        const std::optional<CapabilityKeyModifier> modifier = enumFromRawValue<CapabilityKeyModifier>(name);
        if (!modifier)
            refuse(QStringLiteral("Unknown modifier: ") + name + QStringLiteral(". Use any of: ")
                   + joinedRawValues<CapabilityKeyModifier>());
        if (!modifiers.contains(*modifier))
            modifiers.append(*modifier);
    }
    return modifiers;
}

// Dispatches on the exact text at position 0. Commands without options return at once and ignore
// every later token, so `status extra` is accepted.
BrokerCommand BrokerCommandLine::parseCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        refuse(missingCommand);
    const QString& word = arguments.front();
    if (word == u"status")
        return broker::Status{};
    if (word == u"active-app")
        return broker::ActiveApp{};
    if (word == u"focused-element")
        return broker::FocusedElement{};
    if (word == u"calendar-list")
        return broker::CalendarList{};
    if (word == u"calendar-today")
        return broker::CalendarToday{};
    if (word == u"calendar-next")
        return broker::CalendarNext{};
    if (word == u"todo-stats")
        return broker::TodoStats{};
    // These single-option commands take their value from fixed positions through fixed.
    if (word == u"activate-app")
        return broker::ActivateApp{
            fixed(arguments, "--app",
                  QStringLiteral("Missing app target. Use `activate-app --app Tallyfin` or pass a bundle id."))};
    if (word == u"calendar-date")
        return broker::CalendarDate{
            fixed(arguments, "--date", QStringLiteral("Missing date. Use `calendar-date --date 2026-04-26`"))};
    if (word == u"calendar-calendar")
        return broker::CalendarNamed{
            fixed(arguments, "--name", QStringLiteral("Missing calendar name. Use `calendar-calendar --name Work`"))};
    // The three id commands share one check, whose message names the command given.
    if (word == u"todo-complete" || word == u"todo-reopen" || word == u"todo-delete") {
        const QString id = fixed(arguments, "--id",
                                 QStringLiteral("Missing todo id. Use `") + word + QStringLiteral(" --id <todo-id>`"));
        if (word == u"todo-complete")
            return broker::TodoComplete{id};
        if (word == u"todo-reopen")
            return broker::TodoReopen{id};
        return broker::TodoDelete{id};
    }
    if (word == u"contacts-search")
        return broker::ContactsSearch{
            fixed(arguments, "--query", QStringLiteral("Missing contacts query. Use `contacts-search --query Mira`"))};
    if (word == u"contacts-save")
        return broker::ContactsSave{fixed(arguments, "--request",
                                          QStringLiteral("Missing contact save request. Use `contacts-save --request "
                                                         "/absolute/path/contact.json`"))};
    if (word == u"screenshot")
        return broker::Screenshot{
            fixed(arguments, "--output",
                  QStringLiteral("Missing screenshot output path. Use `screenshot --output /absolute/path.png`"))};
    if (word == u"media-compose")
        return broker::MediaCompose{fixed(arguments, "--request",
                                          QStringLiteral("Missing media compose request path. Use `media-compose "
                                                         "--request /absolute/path/request.json`"))};
    if (word == u"pdf-render-html")
        return broker::PdfRenderHTML{fixed(arguments, "--request",
                                           QStringLiteral("Missing PDF render request path. Use `pdf-render-html "
                                                          "--request /absolute/path/request.json`"))};
    if (word == u"type") {
        // Unlike fixed, this only needs non-empty text, so text made only of spaces is accepted
        // and kept as is; later tokens are ignored.
        if (arguments.size() < 3 || arguments[1] != u"--text" || arguments[2].isEmpty())
            refuse(QStringLiteral("Missing type text. Use `type --text \"hello\"`"));
        return broker::Type{arguments[2]};
    }
    if (word == u"key")
        return key(arguments);
    if (word == u"request")
        return broker::Request{capability(arguments)};
    if (word == u"open-settings")
        return broker::OpenSettings{capability(arguments)};
    // The words routed to scanned; a word listed here but with no branch in scanned would be
    // parsed as a click.
    static const QStringList scannedWords{QStringLiteral("calendar-snapshot"),
                                          QStringLiteral("calendar-create"),
                                          QStringLiteral("calendar-respond-invite"),
                                          QStringLiteral("todo-list"),
                                          QStringLiteral("todo-add"),
                                          QStringLiteral("todo-update"),
                                          QStringLiteral("messages-list"),
                                          QStringLiteral("messages-send"),
                                          QStringLiteral("mail-list"),
                                          QStringLiteral("mail-check-followup"),
                                          QStringLiteral("click")};
    if (scannedWords.contains(word))
        return scanned(word, arguments);
    // Anything else, including an option name in first position, refuses and names the word.
    refuse(QStringLiteral("Unknown command: ") + word);
}

} // namespace vesk
