#pragma once

#include <QString>

namespace vesk {

// One row of a summary: a label and its value.
struct ShellSummaryRow {
    QString label;
    QString value;
    // Shown stronger than the other rows.
    bool emphasis = false;

    friend bool operator==(const ShellSummaryRow&, const ShellSummaryRow&) = default;
};

} // namespace vesk
