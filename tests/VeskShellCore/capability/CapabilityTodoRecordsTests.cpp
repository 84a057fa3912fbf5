#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// An open item with every field set, including a timed due date. It encodes exactly to
// dueItemJson, which also carries overdue false even though overdue is never set here, so that
// flag defaults to false and is still written.
CapabilityTodoItem dueItem()
{
    return {.id = "rem-1",
            .title = "Pay rent",
            .notes = "Transfer before noon",
            .completed = false,
            .due
            = CapabilityTodoDuePayload{.iso = "2026-03-02T09:30", .local = "Mar 2, 2026 at 9:30 AM", .hasTime = true},
            .createdAt = "2026-02-20T08:00:00Z",
            .updatedAt = "2026-02-21T08:00:00Z",
            .dueToday = true};
}

// A completed item with no due date whose title is empty rather than absent. Its expected JSON
// shows that unset optional fields are left out, while the empty title, dueToday and overdue are
// still written.
CapabilityTodoItem bareItem()
{
    return {.id = "rem-2", .title = "", .completed = true, .completionDate = "2026-03-01T17:00:00Z"};
}

// Counters that match statsJson field for field, so the value form and the JSON form of a list
// response describe the same result.
CapabilityTodoStats stats()
{
    return {.total = 5, .open = 3, .completed = 2, .dueToday = 1, .overdue = 1, .needsAttentionToday = 2};
}

const char* const statsJson = R"({"total": 5, "open": 3, "completed": 2, "dueToday": 1, "overdue": 1,
    "needsAttentionToday": 2})";

// JSON form of dueItem(). Refusal cases reuse it as the item inside a response, swapping one key
// to make it invalid.
const char* const dueItemJson = R"({"id": "rem-1", "title": "Pay rent", "notes": "Transfer before noon",
    "completed": false, "due": {"iso": "2026-03-02T09:30", "local": "Mar 2, 2026 at 9:30 AM", "hasTime": true},
    "createdAt": "2026-02-20T08:00:00Z", "updatedAt": "2026-02-21T08:00:00Z", "dueToday": true,
    "overdue": false})";

// JSON counterpart of listResponse(), with the same keys as its expected encoding. The counters
// are spliced in from statsJson so they are defined in one place, and refusal cases start from
// this object and alter a single key.
QJsonObject listResponseObject()
{
    QJsonObject response = parseObject(R"({"brokerPath": "Vesk.app", "operation": "list", "list": "Vesk Todos",
        "view": "today", "items": [], "detail": "Nothing due."})");
    response.insert(u"stats"_qs, parseObject(statsJson));
    return response;
}

CapabilityTodoResponse listResponse()
{
    return {.brokerPath = "Vesk.app",
            .operation = "list",
            .list = "Vesk Todos",
            .view = CapabilityTodoView::today,
            .items = QList<CapabilityTodoItem>{},
            .stats = stats(),
            .detail = "Nothing due."};
}

// Each case encodes a value and compares the result with the JSON text. An optional key is written
// only when set, as bundlePath, view, item and notes show. An empty but present items list is
// written as [], and a default stats value is written with every counter at zero.
INSTANTIATE_TEST_SUITE_P(
    Todo, RecordEncoding,
    ::testing::Values(
        encodes("whole-day due date", CapabilityTodoDuePayload{.iso = "2026-03-02", .local = "Mar 2, 2026"},
                R"({"iso": "2026-03-02", "local": "Mar 2, 2026", "hasTime": false})"),
        encodes("item with due date and times", dueItem(), dueItemJson),
        encodes("completed item without due date keeps an empty title", bareItem(),
                R"({"id": "rem-2", "title": "", "completed": true, "completionDate": "2026-03-01T17:00:00Z",
                    "dueToday": false, "overdue": false})"),
        encodes("empty list result still writes view and stats", listResponse(),
                R"({"brokerPath": "Vesk.app", "operation": "list", "list": "Vesk Todos", "view": "today",
                    "items": [], "detail": "Nothing due.",
                    "stats": {"total": 5, "open": 3, "completed": 2, "dueToday": 1, "overdue": 1,
                              "needsAttentionToday": 2}})"),
        encodes("stats result",
                CapabilityTodoResponse{.brokerPath = "Vesk.app",
                                       .bundlePath = "/Applications/Vesk.app",
                                       .operation = "stats",
                                       .list = "Vesk Todos",
                                       .stats = CapabilityTodoStats{},
                                       .detail = "Counted."},
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "operation": "stats",
                    "list": "Vesk Todos", "detail": "Counted.",
                    "stats": {"total": 0, "open": 0, "completed": 0, "dueToday": 0, "overdue": 0,
                              "needsAttentionToday": 0}})"),
        encodes("add result",
                CapabilityTodoResponse{.brokerPath = "Vesk.app",
                                       .operation = "add",
                                       .list = "Vesk Todos",
                                       .item = bareItem(),
                                       .detail = "Added."},
                R"({"brokerPath": "Vesk.app", "operation": "add", "list": "Vesk Todos", "detail": "Added.",
                    "item": {"id": "rem-2", "title": "", "completed": true,
                             "completionDate": "2026-03-01T17:00:00Z", "dueToday": false, "overdue": false}})")),
    caseName<EncodingCase>);

// Each case decodes a broken response and expects an error kind, the dotted key path with array
// indexes, and, for bad text, the offending value. A view must match its wire spelling exactly,
// and a number there is a type mismatch. Counters must be whole and fit a signed 64-bit integer:
// 2.5 fails, and so does 1e19, which is above the largest signed 64-bit value of about 9.22e18. A
// null required flag is a missing value, while an absent key is a missing key.
INSTANTIATE_TEST_SUITE_P(
    Todo, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityTodoResponse>("view with a capital letter", with(listResponseObject(), "view", "Today"),
                                        Kind::corruptedData, "view", "Today"),
        refuses<CapabilityTodoResponse>("view with a leading space", with(listResponseObject(), "view", " today"),
                                        Kind::corruptedData, "view", " today"),
        refuses<CapabilityTodoResponse>("empty view", with(listResponseObject(), "view", ""), Kind::corruptedData,
                                        "view", ""),
        refuses<CapabilityTodoResponse>("mail view word", with(listResponseObject(), "view", "recent"),
                                        Kind::corruptedData, "view", "recent"),
        refuses<CapabilityTodoResponse>("view as a number", with(listResponseObject(), "view", 3), Kind::typeMismatch,
                                        "view"),
        refuses<CapabilityTodoResponse>("stats missing a counter",
                                        with(listResponseObject(), "stats",
                                             without(parseObject(statsJson), "needsAttentionToday")),
                                        Kind::missingKey, "stats.needsAttentionToday"),
        refuses<CapabilityTodoResponse>("fractional counter",
                                        with(listResponseObject(), "stats", with(parseObject(statsJson), "open", 2.5)),
                                        Kind::corruptedData, "stats.open"),
        refuses<CapabilityTodoResponse>(
            "counter beyond 64 bits", with(listResponseObject(), "stats", with(parseObject(statsJson), "total", 1e19)),
            Kind::corruptedData, "stats.total"),
        refuses<CapabilityTodoResponse>("counter as text",
                                        with(listResponseObject(), "stats", with(parseObject(statsJson), "total", "5")),
                                        Kind::typeMismatch, "stats.total"),
        refuses<CapabilityTodoResponse>(
            "due date without its time flag",
            with(listResponseObject(), "items",
                 QJsonArray{with(parseObject(dueItemJson), "due",
                                 parseObject(R"({"iso": "2026-03-02", "local": "Mar 2, 2026"})"))}),
            Kind::missingKey, "items[0].due.hasTime"),
        refuses<CapabilityTodoResponse>("item with a null flag",
                                        with(listResponseObject(), "item",
                                             with(parseObject(dueItemJson), "overdue", null())),
                                        Kind::missingValue, "item.overdue"),
        refuses<CapabilityTodoResponse>("without a list title", without(listResponseObject(), "list"), Kind::missingKey,
                                        "list")),
    caseName<RefusalCase>);

// Nulls for optional keys read as absent, and the unknown schemaVersion key is skipped. The
// compare cases show that whether an optional is present counts toward equality: an empty items
// list differs from no list, and a due date differs from none.
INSTANTIATE_TEST_SUITE_P(
    Todo, RecordEquality,
    ::testing::Values(
        spells(CapabilityTodoView::open, "open"), spells(CapabilityTodoView::done, "done"),
        spells(CapabilityTodoView::all, "all"), spells(CapabilityTodoView::today, "today"),
        reads("result with every optional null and an unknown key",
              parseObject(R"({"brokerPath": "Vesk.app", "bundlePath": null, "operation": "delete", "list": "Vesk Todos",
                          "view": null, "item": null, "items": null, "stats": null, "detail": "Deleted.",
                          "schemaVersion": 2})"),
              CapabilityTodoResponse{.brokerPath = "Vesk.app",
                                     .operation = "delete",
                                     .list = "Vesk Todos",
                                     .detail = "Deleted."}),
        compares(
            "items absent and empty", listResponse(),
            [] {
                // Same response with items absent instead of an empty list. Presence alone makes
                // the two unequal.
                CapabilityTodoResponse response = listResponse();
                response.items.reset();
                return response;
            }(),
            false),
        compares(
            "another view", listResponse(),
            [] {
                // Only the view changes, from today to open.
                CapabilityTodoResponse response = listResponse();
                response.view = CapabilityTodoView::open;
                return response;
            }(),
            false),
        compares(
            "one counter differs", listResponse(),
            [] {
                // listResponse always sets stats, so dereferencing it here is valid. The overdue
                // counter drops from 1 to 0.
                CapabilityTodoResponse response = listResponse();
                response.stats->overdue = 0;
                return response;
            }(),
            false),
        compares(
            "notes precomposed and decomposed",
            [] {
                // Notes spelled with precomposed accented letters. The other side uses base
                // letters plus a combining acute accent, and the case expects equality, so text
                // comparison follows Unicode canonical equivalence rather than raw code units.
                CapabilityTodoItem item = dueItem();
                item.notes = "R\u00e9sum\u00e9";
                return item;
            }(),
            [] {
                CapabilityTodoItem item = dueItem();
                item.notes = "Re\u0301sume\u0301";
                return item;
            }(),
            true),
        compares(
            "due date absent and present", bareItem(),
            [] {
                // Adds a whole-day due date to an otherwise identical bare item, so only the
                // presence of due tells the two apart.
                CapabilityTodoItem item = bareItem();
                item.due = CapabilityTodoDuePayload{.iso = "2026-03-02", .local = "Mar 2, 2026"};
                return item;
            }(),
            false)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
