#pragma once

// What the todo operations hand to the assistant runtime about the reminders of its list.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Which todos a listing selects. Requests name a view by its wire text, matched exactly.
enum class CapabilityTodoView {
    open,
    done,
    all,
    today,
};

template <>
struct EnumStrings<CapabilityTodoView> {
    static constexpr std::string_view typeName = "CapabilityTodoView";
    static constexpr std::array<std::pair<CapabilityTodoView, std::string_view>, 4> entries{{
        {CapabilityTodoView::open, "open"},
        {CapabilityTodoView::done, "done"},
        {CapabilityTodoView::all, "all"},
        {CapabilityTodoView::today, "today"},
    }};
};

// `iso` is the reminder's own wall-clock date ("YYYY-MM-DD", with "THH:MM" only when both
// hour and minute are known); `local` is the same date as the user reads it.
struct CapabilityTodoDuePayload {
    QString iso{};
    QString local{};
    bool hasTime = false;

    VESK_JSON_RECORD(CapabilityTodoDuePayload, iso, local, hasTime)
};

struct CapabilityTodoItem {
    QString id{};
    QString title{};
    std::optional<QString> notes{};
    bool completed = false;
    std::optional<CapabilityTodoDuePayload> due{};
    std::optional<QString> completionDate{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    bool dueToday = false;
    bool overdue = false;

    VESK_JSON_RECORD(CapabilityTodoItem, id, title, notes, completed, due, completionDate, createdAt, updatedAt,
                     dueToday, overdue)
};

// Counts over the whole list, whatever view a listing used.
struct CapabilityTodoStats {
    qint64 total = 0;
    qint64 open = 0;
    qint64 completed = 0;
    qint64 dueToday = 0;
    qint64 overdue = 0;
    qint64 needsAttentionToday = 0;

    VESK_JSON_RECORD(CapabilityTodoStats, total, open, completed, dueToday, overdue, needsAttentionToday)
};

// `operation` ("list", "stats", "add", "complete", "reopen", "update", "delete") decides
// which of `view`, `item`, `items` and `stats` are present.
struct CapabilityTodoResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString operation{};
    QString list{};
    std::optional<CapabilityTodoView> view{};
    std::optional<CapabilityTodoItem> item{};
    std::optional<QList<CapabilityTodoItem>> items{};
    std::optional<CapabilityTodoStats> stats{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityTodoResponse, brokerPath, bundlePath, operation, list, view, item, items, stats, detail)
};

} // namespace vesk
