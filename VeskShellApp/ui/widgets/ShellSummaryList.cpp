/*
 * A vertical stack of rows. Each row is a reflow layout with a wrapping primary label leading and
 * a wrapping secondary value trailing, so a long value moves under its label in a narrow column.
 * m_labels holds the label and value of each built row, in order. setRows rebuilds the rows only
 * when their number changes and otherwise writes the new texts into the existing labels.
 */
#include "ShellSummaryList.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"

#include <QVBoxLayout>

namespace vesk {

ShellSummaryList::ShellSummaryList(QWidget* parent) : QWidget(parent), m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

void ShellSummaryList::setRows(const QList<ShellSummaryRow>& rows)
{
    // Rows are made again only when their number changes; new texts go into the ones shown.
    if (rows.size() != m_labels.size()) {
        discardWidgets(*m_rows);
        m_labels.clear();
        for (qsizetype index = 0; index < rows.size(); ++index) {
            // Each row but the first gets a divider before it, so no divider follows the last row.
            if (index > 0)
                m_rows->addWidget(new ShellRowDivider);
            auto* row = new QWidget;
            auto* line = new ShellReflowLayout(row);
            // The vertical margins pad each row. The list's zero spacing lets the dividers meet
            // the rows directly.
            line->setContentsMargins(0, 10, 0, 10);
            line->setSpacing(12);
            auto* label = new ShellLabel(QString(), shellFont(13), ShellForeground::primary);
            auto* value = new ShellLabel(QString(), shellFont(13), ShellForeground::secondary);
            label->setWrapping(true);
            value->setWrapping(true);
            line->setLeading(label);
            line->setTrailing(value, Qt::AlignVCenter);
            m_rows->addWidget(row);
            // m_labels index matches row index, which the update loop below relies on.
            m_labels.append(std::pair{label, value});
        }
    }
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const auto [label, value] = m_labels[index];
        label->showText(rows[index].label);
        value->showText(rows[index].value);
        // The font is set on every call because a reused row may change its emphasis.
        value->setFont(shellFont(13, rows[index].emphasis ? QFont::Medium : QFont::Normal));
    }
}

} // namespace vesk
