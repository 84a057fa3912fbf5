#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace vesk {

class ShellCapabilityManaging;
class ShellSpinner;
class ShellViewModelInterface;

// The permission checklist: each capability the assistant may use with its state, and the
// way to ask for it here or to open its pane of the Privacy window. Requests go through the
// view model, panes through the permission manager; the page itself asks nothing.
class PermissionsSection : public QWidget {
    Q_OBJECT

public:
    PermissionsSection(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities,
                       QWidget* parent = nullptr);

    // The symbol and the one-sentence explanation of each kind's row.
    static QString iconName(CapabilityKind kind);
    static QString summaryText(CapabilityKind kind);
    // The state as the row names it ("not determined"; iCloud says "Sign in needed").
    static QString stateLabel(CapabilityKind kind, CapabilityAuthorizationState state);

    // The row of `kind`; null while the checklist lists no status of that kind.
    QWidget* row(CapabilityKind kind) const;

private:
    class Row;

    void refresh();
    void openSettings(CapabilityKind kind);

    ShellViewModelInterface& m_model;
    ShellCapabilityManaging& m_capabilities;
    ShellSpinner* m_spinner;
    QWidget* m_spinnerRow;
    QVBoxLayout* m_rows;
    QList<Row*> m_rowWidgets;
};

} // namespace vesk
