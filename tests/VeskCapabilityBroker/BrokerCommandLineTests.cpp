/*
 * Table-driven tests of BrokerCommandLine::parseCommand. One table pairs argument lists with the
 * exact command value expected, compared with ==. The other pairs argument lists with the exact
 * error text expected. Every refusal must be a PlatformError in domain VeskCapabilityBroker with
 * code 64. Each failure message names its case through shown.
 */
#include "VeskCapabilityBroker/BrokerCommandLine.h"
#include "VeskShellCore/base/PlatformError.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::broker;

namespace {

// An argument list together with the command value that parseCommand must return for it.
struct Accepted {
    QStringList arguments;
    BrokerCommand command;
};

// An argument list together with the exact description that the thrown error must carry.
struct Refused {
    QStringList arguments;
    QString message;
};

// Joins the arguments with | inside brackets, so empty and space-only arguments stay visible; for
// example, type, --text and a single space show as [type|--text| ].
std::string shown(const QStringList& arguments)
{
    return ("[" + arguments.join(QStringLiteral("|")) + "]").toStdString();
}

// Messages shared by several cases are kept here, so a wording change is made once.
const QString snapshotUsage
    = QStringLiteral("Use `calendar-snapshot --start \"2026-04-26T00:00:00Z\" --end \"2026-04-27T00:00:00Z\"`");
const QString invalidX = QStringLiteral("Invalid --x value. Use a normalized decimal between 0 and 1.");
const QString chatLimit = QStringLiteral("Invalid chat limit. Use `messages-list --limit 20`.");
const QString keyText = QStringLiteral("Invalid or missing key. Use one of: return, tab, escape, space, delete, left, "
                                       "right, up, down, or `enter` as an alias for `return`");
const QString capabilityText = QStringLiteral("Unknown capability. Use one of: full_disk_access, screen_recording, "
                                              "system_audio, microphone, accessibility, calendar, reminders, "
                                              "contacts, messages, mail, icloud");

// The cases pin down how parsing behaves: status and request ignore trailing extras, and
// activate-app keeps surrounding spaces. When a flag repeats, the last one wins (--view done then
// --view all gives all; --notes n then m gives m). The token after a flag is taken as its value
// even when it looks like a flag, so --title --notes sets the title to --notes. enter maps to
// returnKey.
TEST(BrokerCommandLine, ParsesEveryShape)
{
    // Modifiers are trimmed, empty entries dropped and duplicates removed, keeping first-seen
    // order; a lone comma gives an empty list. An empty --exclude-calendar-id is dropped, and a
    // trailing --exclude-calendar-name with no value is ignored. Limits accept +5 and 007.
    // Defaults: messages-list 20, mail-list unread with 10, mail-check-followup 20. Coordinates
    // accept the bounds 0 and 1 as well as .5, 5e-1 and the hex float 0x1p-1, which equals 0.5.
    const Accepted cases[] = {
        {{"status", "extra", "--flag"}, Status{}},
        {{"active-app"}, ActiveApp{}},
        {{"focused-element"}, FocusedElement{}},
        {{"calendar-list"}, CalendarList{}},
        {{"calendar-today"}, CalendarToday{}},
        {{"calendar-next"}, CalendarNext{}},
        {{"todo-stats"}, TodoStats{}},
        {{"activate-app", "--app", "Mail", "--other"}, ActivateApp{"Mail"}},
        {{"activate-app", "--app", "  Mail  "}, ActivateApp{"  Mail  "}},
        {{"calendar-date", "--date", "2026-04-26"}, CalendarDate{"2026-04-26"}},
        {{"calendar-calendar", "--name", "Work"}, CalendarNamed{"Work"}},
        {{"todo-complete", "--id", "a"}, TodoComplete{"a"}},
        {{"todo-reopen", "--id", "b"}, TodoReopen{"b"}},
        {{"todo-delete", "--id", "c"}, TodoDelete{"c"}},
        {{"contacts-search", "--query", "Mira"}, ContactsSearch{"Mira"}},
        {{"contacts-save", "--request", "/r.json"}, ContactsSave{"/r.json"}},
        {{"screenshot", "--output", "/s.png"}, Screenshot{"/s.png"}},
        {{"media-compose", "--request", "/m.json"}, MediaCompose{"/m.json"}},
        {{"pdf-render-html", "--request", "/p.json"}, PdfRenderHTML{"/p.json"}},
        {{"type", "--text", " "}, Type{" "}},
        {{"request", "calendar", "more"}, Request{CapabilityKind::calendar}},
        {{"open-settings", "icloud"}, OpenSettings{CapabilityKind::iCloud}},
        {{"key", "--key", "enter"}, Key{SupportedControlKey::returnKey, {}}},
        {{"key", "--key", "delete", "--modifiers", " command, ,shift,command,,", "ignored"},
         Key{SupportedControlKey::deleteKey, {CapabilityKeyModifier::command, CapabilityKeyModifier::shift}}},
        {{"key", "--key", "up", "--modifiers", ","}, Key{SupportedControlKey::up, {}}},
        {{"calendar-snapshot", "--start", "A", "--end", "B", "--exclude-calendar-id", "X", "--exclude-calendar-id", "",
          "--exclude-calendar-id", "Y", "--exclude-calendar-name", "N", "--exclude-calendar-name"},
         CalendarSnapshot{"A", "B", {"X", "Y"}, {"N"}}},
        {{"calendar-create", "--all-day", "--calendar", "Work", "--title", "T", "--start", "S"},
         CalendarCreate{"Work", "T", "S", std::nullopt, true, std::nullopt, std::nullopt}},
        {{"calendar-create", "--calendar", "W", "--title", "T", "--start", "S", "--end", "E", "--location", "",
          "--notes", "n", "--notes", "m"},
         CalendarCreate{"W", "T", "S", "E", false, "", "m"}},
        {{"calendar-respond-invite", "--response", "accepted", "--event-id", "e", "--source-key", "k", "--title", "t",
          "--start", "s", "--proposed-start", "ps", "--proposed-end", "pe"},
         CalendarRespondInvite{"accepted", "e", "k", "t", "s", "ps", "pe"}},
        {{"todo-list"}, TodoList{CapabilityTodoView::open}},
        {{"todo-list", "--view", "done", "--view", "all"}, TodoList{CapabilityTodoView::all}},
        {{"todo-add", "--title", "--notes"}, TodoAdd{"--notes", std::nullopt, std::nullopt}},
        {{"todo-add", "--title", "T", "--notes", "N", "--due", "D"}, TodoAdd{"T", "N", "D"}},
        {{"todo-update", "--id", "i", "--due", "D", "--clear-due"},
         TodoUpdate{"i", std::nullopt, std::nullopt, "D", true}},
        {{"messages-list"}, MessagesList{20}},
        {{"messages-list", "--limit", "+5"}, MessagesList{5}},
        {{"messages-list", "--limit", "007"}, MessagesList{7}},
        {{"messages-send", "--phone", "+1555", "--message", "hi"}, MessagesSend{"+1555", "hi"}},
        {{"mail-list"}, MailList{CapabilityMailView::unread, 10}},
        {{"mail-list", "--view", "recent", "--limit", "3"}, MailList{CapabilityMailView::recent, 3}},
        {{"mail-check-followup", "--sender", "x"},
         MailCheckFollowup{std::nullopt, std::nullopt, "x", std::nullopt, std::nullopt, 20}},
        {{"mail-check-followup", "--subject", " ", "--sender", "x", "--since", "S", "--source-id", "1", "--message-id",
          "m", "--limit", "9"},
         MailCheckFollowup{"1", "m", "x", " ", "S", 9}},
        {{"click", "--x", "0", "--y", "1"}, Click{0, 1, CapabilityMouseButton::left}},
        {{"click", "--x", ".5", "--y", "5e-1", "--button", "right"}, Click{0.5, 0.5, CapabilityMouseButton::right}},
        {{"click", "--x", "0x1p-1", "--y", "0.25"}, Click{0.5, 0.25, CapabilityMouseButton::left}},
    };
    for (const Accepted& c : cases) {
        try {
            // Comparison goes through BrokerCommand's ==, so both the command kind and every field
            // must match.
            EXPECT_TRUE(BrokerCommandLine::parseCommand(c.arguments) == c.command) << shown(c.arguments);
        } catch (const PlatformError& error) {
            // A refusal is caught per case, so one wrong case is reported and the loop goes on to
            // the rest.
            ADD_FAILURE() << shown(c.arguments) << " refused: " << error.description().toStdString();
        }
    }
}

// Arguments are checked in order and the first bad one is reported. click --x 2 --foo fails on the
// x value, while click --foo --x 2 fails on the unknown flag. mail-list --limit 0 --view all
// reports the limit. A trailing --title with nothing after it counts as a missing title, even
// though T came before it.
TEST(BrokerCommandLine, RefusesWithTheFirstProblemItMeets)
{
    // Command, key, capability and view words are case-sensitive (Status, Return, Calendar, Open).
    // Space-only values count as missing for the app, screenshot path and message text, yet type
    // accepts a single space and refuses only an empty text. Limits refuse 0, negatives, trailing
    // characters, a leading space, a newline and 9223372036854775808, which is one past qint64's
    // maximum. --calendar=W is not split at =, and --ids is not taken for --id.
    const Refused cases[] = {
        {{},
         "Missing command. Use `status`, `active-app`, `focused-element`, `activate-app`, `calendar-list`, "
         "`calendar-today`, `calendar-date`, `calendar-calendar`, `calendar-next`, `calendar-snapshot`, "
         "`calendar-create`, `calendar-respond-invite`, `todo-list`, `todo-stats`, `todo-add`, `todo-complete`, "
         "`todo-reopen`, `todo-delete`, `todo-update`, `messages-list`, `messages-send`, `mail-list`, `request "
         "<capability>`, `open-settings <capability>`, `screenshot`, `media-compose`, `click`, `type`, or `key`"},
        {{""}, "Unknown command: "},
        {{"Status"}, "Unknown command: Status"},
        {{"activate-app", "--other", "--app", "Mail"},
         "Missing app target. Use `activate-app --app Tallyfin` or pass a bundle id."},
        {{"activate-app", "--app", "   "},
         "Missing app target. Use `activate-app --app Tallyfin` or pass a bundle id."},
        {{"calendar-date", "--date"}, "Missing date. Use `calendar-date --date 2026-04-26`"},
        {{"calendar-calendar"}, "Missing calendar name. Use `calendar-calendar --name Work`"},
        {{"todo-complete", "--id", ""}, "Missing todo id. Use `todo-complete --id <todo-id>`"},
        {{"todo-reopen"}, "Missing todo id. Use `todo-reopen --id <todo-id>`"},
        {{"todo-delete", "--ids", "x"}, "Missing todo id. Use `todo-delete --id <todo-id>`"},
        {{"contacts-search"}, "Missing contacts query. Use `contacts-search --query Mira`"},
        {{"contacts-save"}, "Missing contact save request. Use `contacts-save --request /absolute/path/contact.json`"},
        {{"screenshot", "--output", " "},
         "Missing screenshot output path. Use `screenshot --output /absolute/path.png`"},
        {{"media-compose"},
         "Missing media compose request path. Use `media-compose --request /absolute/path/request.json`"},
        {{"pdf-render-html"},
         "Missing PDF render request path. Use `pdf-render-html --request /absolute/path/request.json`"},
        {{"type", "--text", ""}, "Missing type text. Use `type --text \"hello\"`"},
        {{"key", "--key", "Return"}, keyText},
        {{"key"}, keyText},
        {{"key", "--key", "tab", "extra"}, "Unknown key argument: extra"},
        {{"key", "--key", "tab", "--modifiers"}, "Missing modifier list after --modifiers"},
        {{"key", "--key", "tab", "--modifiers", "shift, cmd"},
         "Unknown modifier: cmd. Use any of: command, shift, option, control"},
        {{"request", "Calendar"}, capabilityText},
        {{"request", "--kind", "calendar"}, capabilityText},
        {{"open-settings"}, capabilityText},
        {{"calendar-snapshot", "--start", "A", "--end"}, "Missing snapshot end time. " + snapshotUsage},
        {{"calendar-snapshot", "--end", "B"}, "Missing snapshot start time. " + snapshotUsage},
        {{"calendar-snapshot", "--start", "A", "--bogus"}, "Unknown calendar-snapshot argument: --bogus"},
        {{"calendar-create", "--calendar", "Work", "--title", "T", "--start", "S", "--title"},
         "Missing event title for calendar-create."},
        {{"calendar-create", "--title", "T"},
         "Missing calendar name. Use `calendar-create --calendar Work --title \"Team Meeting\" --start \"2026-04-26 "
         "14:00\"`"},
        {{"calendar-create", "--calendar", "W", "--title", "T"}, "Missing start time for calendar-create."},
        {{"calendar-create", "--calendar=W"}, "Unknown calendar-create argument: --calendar=W"},
        {{"calendar-respond-invite", "--event-id", "e"},
         "Missing invite response. Use `calendar-respond-invite --response accepted --event-id <event-id>`."},
        {{"calendar-respond-invite", "x"}, "Unknown calendar-respond-invite argument: x"},
        {{"todo-list", "--view", "Open"}, "Invalid todo view. Use `open`, `done`, `all`, or `today`."},
        {{"todo-list", "--view"}, "Invalid todo view. Use `open`, `done`, `all`, or `today`."},
        {{"todo-list", "-v"}, "Unknown todo-list argument: -v"},
        {{"todo-add", "--title", "T", "extra"}, "Unknown todo-add argument: extra"},
        {{"todo-add", "--notes", "n"},
         "Missing todo title. Use `todo-add --title \"Ship onboarding polish\" [--notes ...] [--due ...]`"},
        {{"todo-update", "--title", "t"},
         "Missing todo id. Use `todo-update --id <todo-id> [--title ...] [--notes ...] [--due ...] [--clear-due]`"},
        {{"todo-update", "--id", "i", "x"}, "Unknown todo-update argument: x"},
        {{"messages-list", "--limit", "0"}, chatLimit},
        {{"messages-list", "--limit", "-3"}, chatLimit},
        {{"messages-list", "--limit", "5x"}, chatLimit},
        {{"messages-list", "--limit", " 5"}, chatLimit},
        {{"messages-list", "--limit", "5\n"}, chatLimit},
        {{"messages-list", "--limit", "9223372036854775808"}, chatLimit},
        {{"messages-list", "--limit"}, chatLimit},
        {{"messages-list", "x"}, "Unknown messages-list argument: x"},
        {{"messages-send", "--message", "hi", "--phone"},
         "Missing phone number. Use `messages-send --phone +15555550123 --message \"hello\"`"},
        {{"messages-send", "--phone", "+1", "--message", " "}, "Missing message text for messages-send."},
        {{"messages-send", "y"}, "Unknown messages-send argument: y"},
        {{"mail-list", "--view", "all"}, "Invalid Mail view. Use `unread`, `flagged`, or `recent`."},
        {{"mail-list", "--limit", "0", "--view", "all"},
         "Invalid Mail limit. Use `mail-list --view unread --limit 10`."},
        {{"mail-list", "z"}, "Unknown mail-list argument: z"},
        {{"mail-check-followup", "--subject", " "}, "mail-check-followup requires --subject or --sender."},
        {{"mail-check-followup", "--sender", "x", "--limit", "0"},
         "Invalid Mail follow-up limit. Use `mail-check-followup --subject \"Subject\" --since 2026-06-03T09:00:00Z "
         "--limit 20`."},
        {{"mail-check-followup", "w"}, "Unknown mail-check-followup argument: w"},
        {{"click"}, "Missing click coordinates. Use `click --x 0.5 --y 0.5 [--button left|right]`"},
        {{"click", "--x", "0.5"}, "Missing click coordinates. Use `click --x 0.5 --y 0.5 [--button left|right]`"},
        {{"click", "--x", "2", "--foo"}, invalidX},
        {{"click", "--x", "1.0001", "--y", "0"}, invalidX},
        {{"click", "--x", "-0.1", "--y", "0"}, invalidX},
        {{"click", "--x", "nan", "--y", "0"}, invalidX},
        {{"click", "--x", " 0.5", "--y", "0"}, invalidX},
        {{"click", "--x", "0,5", "--y", "0"}, invalidX},
        {{"click", "--x", "0.5", "--y", "inf"}, "Invalid --y value. Use a normalized decimal between 0 and 1."},
        {{"click", "--x", "0.5", "--y", "0.5", "--button", "middle"}, "Invalid --button value. Use `left` or `right`."},
        {{"click", "--x", "0.5", "--y", "0.5", "--button"}, "Invalid --button value. Use `left` or `right`."},
        {{"click", "--foo", "--x", "2"}, "Unknown click argument: --foo"},
    };
    // A case that does not throw fails as accepted. A case that throws is checked for domain, code
    // and text, and only the text check names its arguments.
    for (const Refused& c : cases) {
        try {
            BrokerCommandLine::parseCommand(c.arguments);
            ADD_FAILURE() << shown(c.arguments) << " accepted";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "VeskCapabilityBroker");
            EXPECT_EQ(error.code(), 64);
            EXPECT_EQ(error.description(), c.message) << shown(c.arguments);
        }
    }
}

} // namespace
