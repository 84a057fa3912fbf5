#pragma once

#include "VeskShellApp/viewmodel/values/ShellSummaryRow.h"

#include <QList>
#include <QWidget>

#include <utility>

class QVBoxLayout;

namespace vesk {

class ShellLabel;

// Rows of a label and its value, a divider between two rows and none after the last. The
// value of an emphasised row is medium weight.
class ShellSummaryList : public QWidget {
    Q_OBJECT

public:
    explicit ShellSummaryList(QWidget* parent = nullptr);

    void setRows(const QList<ShellSummaryRow>& rows);

private:
    QVBoxLayout* m_rows;
    QList<std::pair<ShellLabel*, ShellLabel*>> m_labels;
};

} // namespace vesk
