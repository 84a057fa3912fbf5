/*
 * Builds the permission checklist: a spinner while the view model lists no capability statuses,
 * then one Row per status with dividers between them. refresh() runs once at construction and
 * again on each changed signal of the model. It rebuilds the rows only when the ordered list of
 * kinds differs from the rows it holds. Otherwise it passes each status, the model's pending-grant
 * flag and its loading flag into the existing rows through present(). A row's button either starts
 * a request coroutine on the model or calls openSettings(), which marks the grant pending, starts
 * the model's watch and asks the capability manager to open the system pane.
 */
#include "PermissionsSection.h"

#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace vesk {

namespace {

// Runs as a detached task. The QPointer becomes null if the model object is destroyed, so the
// request is skipped instead of being made on a dead object.
QCoro::Task<void> requestCapability(CancelToken, QPointer<ShellViewModelInterface> model, CapabilityKind kind)
{
    if (model)
        co_await model->requestCapability(kind);
}

// Granted uses the accent color and not-yet-asked uses system blue. Every refusing or unavailable
// state uses the warning color, and the return after the switch covers a value outside the enum.
QColor stateColor(CapabilityAuthorizationState state)
{
    switch (state) {
    case CapabilityAuthorizationState::granted: return ShellTheme::accent();
    case CapabilityAuthorizationState::notDetermined: return ShellTheme::systemBlue();
    case CapabilityAuthorizationState::denied:
    case CapabilityAuthorizationState::restricted:
    case CapabilityAuthorizationState::unavailable: return ShellTheme::warn();
    }
    return ShellTheme::warn();
}

// This value sets the icon-to-text gap in each row and also feeds the indent below, so the two
// stay equal: 18 + 12 gives the 30-pixel indent used by the stacked status column and the pending
// line.
constexpr int iconSpacing = 12;
// Where a row's text starts: past the 18-wide icon and its spacing.
constexpr int textIndent = 18 + iconSpacing;

// Used for each row's summary, for the pending note and for the page footnote, so they all share
// one secondary 12-point wrapping style.
ShellLabel* wrappingNote(const QString& text)
{
    auto* label = new ShellLabel(text, shellFont(12), ShellForeground::secondary);
    label->setWrapping(true);
    return label;
}

} // namespace

// One capability: its symbol, title and explanation, its state, and the action its state
// allows. Built for one kind; the state and the model's flags come in through present().
class PermissionsSection::Row : public QWidget {
public:
    // The section supplies these callbacks for the row's kind. The row calls them but holds no
    // model itself, so all model and manager access stays in the section.
    struct Actions {
        std::function<void()> request;
        std::function<void()> openSettings;
    };

    Row(CapabilityKind kind, Actions actions) : m_kind(kind), m_actions(std::move(actions))
    {
        // Built from the kind's raw value, so each row in the checklist gets a distinct object
        // name.
        setObjectName(QStringLiteral("permission-row-") + rawValue(kind));

        auto* icon = new ShellSymbolLabel(iconName(kind), 13, ShellForeground::secondary);
        icon->setFixedSize(18, 18);
        icon->setAlignment(Qt::AlignCenter);
        auto* iconHolder = new QWidget;
        auto* iconColumn = new QVBoxLayout(iconHolder);
        // The one-pixel top margin lowers the 18-pixel icon so it sits beside the title line.
        iconColumn->setContentsMargins(0, 1, 0, 0);
        iconColumn->addWidget(icon);

        auto* textColumn = new QVBoxLayout;
        textColumn->setSpacing(3);
        auto* titleLabel = new ShellLabel(title(kind), shellFont(13, QFont::Medium), ShellForeground::primary);
        titleLabel->setWrapping(true);
        textColumn->addWidget(titleLabel);
        textColumn->addWidget(wrappingNote(summaryText(kind)));

        // Starts with the warning color; the first present() sets the color that matches the
        // state.
        m_dot = new PresenceDot(6, ShellTheme::warn(), true, false);
        m_state = new ShellLabel(QString(), shellFont(12), ShellForeground::secondary);
        m_state->setWrapping(true);
        auto* stateLine = new QHBoxLayout;
        stateLine->setSpacing(6);
        // The stretch pushes the dot and the state text to the right edge of the status column.
        stateLine->addStretch(1);
        stateLine->addWidget(m_dot, 0, Qt::AlignVCenter);
        stateLine->addWidget(m_state, 0, Qt::AlignVCenter);
        // Has no title until present() gives it one and decides whether it shows.
        m_button = new PrimaryButton(QString());
        // Clicks go through pressButton() so the choice between requesting and opening the pane
        // follows the most recent present().
        connect(m_button, &QAbstractButton::clicked, this, [this] { pressButton(); });
        auto* statusColumn = new QVBoxLayout;
        statusColumn->setSpacing(6);
        statusColumn->addLayout(stateLine);
        statusColumn->addWidget(m_button, 0, Qt::AlignRight);
        statusColumn->addStretch(1);

        auto* described = new QHBoxLayout;
        described->setSpacing(iconSpacing);
        described->addWidget(iconHolder, 0, Qt::AlignTop);
        described->addLayout(textColumn, 1);
        // Where the column is too narrow for both, the state and its button go under the text.
        auto* line = new ShellReflowLayout;
        line->setSpacing(36);
        line->setLeading(described);
        line->setTrailing(statusColumn, Qt::AlignTop);
        line->setStackedIndent(textIndent);

        // Shown or hidden by present() according to the model's pending flag; the 30-pixel left
        // margin lines the spinner up under the title.
        m_pending = new QWidget;
        auto* pendingLine = new QHBoxLayout(m_pending);
        pendingLine->setContentsMargins(textIndent, 4, 0, 0);
        pendingLine->setSpacing(8);
        pendingLine->addWidget(new ShellSpinner(ShellForeground::secondary), 0, Qt::AlignVCenter);
        pendingLine->addWidget(wrappingNote(PermissionsSection::tr(
                                   "Waiting for macOS approval. Finish in System Settings, then return here.")),
                               1);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(6);
        column->addLayout(line);
        column->addWidget(m_pending);

        // A kind without a pane (iCloud) has no menu at all.
        if (systemSettingsURL(kind)) {
            // The menu stays even when the button requests directly or is hidden, so the pane can
            // be reached from any state.
            auto* open = new QAction(PermissionsSection::tr("Open System Settings"), this);
            connect(open, &QAction::triggered, this, [this] { m_actions.openSettings(); });
            addAction(open);
            setContextMenuPolicy(Qt::ActionsContextMenu);
        } else {
            // Without a pane, a right-click on the row shows nothing.
            setContextMenuPolicy(Qt::NoContextMenu);
        }
    }

    CapabilityKind kind() const { return m_kind; }

    // refresh() calls this on every model change. There are three button cases: a direct request
    // shows "Allow access", disabled while pending or loading; a non-granted kind with a pane
    // shows "Open Settings", disabled only while loading; any other case hides the button and
    // keeps its last title.
    void present(CapabilityAuthorizationState state, bool pending, bool loading)
    {
        // Computed first because pressButton() reads it on a later click.
        m_direct = supportsDirectRequest(m_kind, state);
        m_dot->setColor(stateColor(state));
        m_state->showText(stateLabel(m_kind, state));
        // A pending grant holds off a second prompt; opening the pane again stays possible.
        if (m_direct) {
            m_button->showTitle(PermissionsSection::tr("Allow access"));
            m_button->setDisabled(pending || loading);
        } else if (state != CapabilityAuthorizationState::granted && systemSettingsURL(m_kind)) {
            m_button->showTitle(PermissionsSection::tr("Open Settings"));
            m_button->setDisabled(loading);
        }
        // This test repeats the two branches above, so the button shows exactly when one of them
        // gave it a title. For example, a granted kind with no direct request hides it.
        setShown(*m_button, m_direct || (state != CapabilityAuthorizationState::granted && systemSettingsURL(m_kind)));
        // The waiting line follows only the pending flag, whatever the state is.
        setShown(*m_pending, pending);
    }

private:
    void pressButton()
    {
        if (m_direct)
            m_actions.request();
        else
            m_actions.openSettings();
    }

    CapabilityKind m_kind;
    Actions m_actions;
    PresenceDot* m_dot;
    ShellLabel* m_state;
    PrimaryButton* m_button;
    QWidget* m_pending;
    // False until the first present(), which runs from the constructor's refresh() before any row
    // can be clicked.
    bool m_direct = false;
};

// m_rows holds the rows and their dividers. The spinner row sits above it in the same card and
// shows only while the status list is empty.
PermissionsSection::PermissionsSection(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities,
                                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_capabilities(capabilities),
      m_spinner(new ShellSpinner),
      m_spinnerRow(new QWidget),
      m_rows(new QVBoxLayout)
{
    auto* spinnerLine = new QHBoxLayout(m_spinnerRow);
    spinnerLine->setContentsMargins(0, 14, 0, 14);
    spinnerLine->addStretch(1);
    spinnerLine->addWidget(m_spinner);
    spinnerLine->addStretch(1);

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    cardColumn->addWidget(m_spinnerRow);
    m_rows->setSpacing(0);
    cardColumn->addLayout(m_rows);

    auto* section = new ShellPageSection(tr("Mac access"));
    section->contentLayout()->addWidget(card);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(section);
    column->addWidget(wrappingNote(tr("Vesk works without these permissions. It asks on this Mac only when your "
                                      "request needs a capability, and declining access limits only that "
                                      "capability.")));
    column->addStretch(1);

    // Connected before the first refresh(), so no change signal is missed after the initial fill.
    connect(&m_model, &ShellViewModelInterface::changed, this, &PermissionsSection::refresh);
    refresh();
}

// Each kind maps to a symbol name, and the fallback after the switch handles a value outside the
// enum.
QString PermissionsSection::iconName(CapabilityKind kind)
{
    switch (kind) {
    case CapabilityKind::fullDiskAccess: return QStringLiteral("internaldrive");
    case CapabilityKind::screenRecording: return QStringLiteral("display");
    case CapabilityKind::systemAudio: return QStringLiteral("speaker.wave.2");
    case CapabilityKind::microphone: return QStringLiteral("mic");
    case CapabilityKind::accessibility: return QStringLiteral("cursorarrow.click");
    case CapabilityKind::calendar: return QStringLiteral("calendar");
    case CapabilityKind::reminders: return QStringLiteral("checklist");
    case CapabilityKind::contacts: return QStringLiteral("person.crop.circle");
    case CapabilityKind::messages: return QStringLiteral("message");
    case CapabilityKind::mail: return QStringLiteral("envelope");
    case CapabilityKind::iCloud: return QStringLiteral("icloud");
    }
    return QStringLiteral("icloud");
}

// Two kinds reuse shortSummary() rather than a longer sentence written for this page.
QString PermissionsSection::summaryText(CapabilityKind kind)
{
    switch (kind) {
    case CapabilityKind::fullDiskAccess:
        return tr("Vesk asks only if a file request needs protected locations across this Mac.");
    case CapabilityKind::screenRecording: return tr("Vesk asks when you want it to see what is on this Mac's screen.");
    case CapabilityKind::microphone: return tr("Reserved for a future live-voice feature.");
    case CapabilityKind::accessibility: return tr("Vesk asks when you want it to click, type, or control a Mac app.");
    case CapabilityKind::calendar: return tr("Vesk asks when you want it to read or update Apple Calendar.");
    case CapabilityKind::reminders: return tr("Vesk asks when you want it to read or update Reminders.");
    case CapabilityKind::contacts: return tr("Vesk asks when you want it to look up or save someone in Contacts.");
    case CapabilityKind::messages: return tr("Vesk asks when you want it to read from or send through Messages.");
    case CapabilityKind::mail: return tr("Vesk asks when you want it to read or summarize messages from Mail.");
    case CapabilityKind::systemAudio:
    case CapabilityKind::iCloud: return shortSummary(kind);
    }
    return shortSummary(kind);
}

// Only iCloud renames two of its states. For every other case, each underscore in the state's raw
// value becomes a space.
QString PermissionsSection::stateLabel(CapabilityKind kind, CapabilityAuthorizationState state)
{
    if (kind == CapabilityKind::iCloud) {
        if (state == CapabilityAuthorizationState::notDetermined)
            return tr("Sign in needed");
        if (state == CapabilityAuthorizationState::restricted)
            return tr("Config issue");
    }
    return rawValue(state).replace(u'_', u' ');
}

// A linear search over the current rows; it returns null when no listed status has this kind,
// including while the spinner shows.
QWidget* PermissionsSection::row(CapabilityKind kind) const
{
    for (Row* row : m_rowWidgets) {
        if (row->kind() == kind)
            return row;
    }
    return nullptr;
}

// Both model calls run before the pane opens. On the next refresh the pending flag shows the row's
// waiting line and disables a direct-request button.
void PermissionsSection::openSettings(CapabilityKind kind)
{
    m_model.setPendingCapabilityGrant(kind);
    m_model.beginCapabilityGrantWatch(kind);
    m_capabilities.openSystemSettings(kind);
}

void PermissionsSection::refresh()
{
    const QList<CapabilityStatus> statuses = m_model.permissionStatuses();
    // The spinner replaces the rows only while the model reports no statuses at all.
    setShown(*m_spinnerRow, statuses.isEmpty());

    // Rows are made again only when the listed kinds change; a new state only redraws them.
    bool sameKinds = statuses.size() == m_rowWidgets.size();
    // Compares kinds position by position and stops at the first mismatch. For example, statuses
    // [calendar, mail] against rows [calendar, contacts] fail at index 1, and every row is
    // rebuilt.
    for (qsizetype index = 0; sameKinds && index < statuses.size(); ++index)
        sameKinds = statuses[index].kind == m_rowWidgets[index]->kind();
    if (!sameKinds) {
        // The layout is cleared and the list emptied together, so m_rowWidgets holds no discarded
        // row.
        discardWidgets(*m_rows);
        m_rowWidgets.clear();
        for (const CapabilityStatus& status : statuses) {
            // A divider goes in only before the second and later rows, so three statuses get two
            // dividers.
            if (!m_rowWidgets.isEmpty())
                m_rows->addWidget(new ShellRowDivider);
            const CapabilityKind kind = status.kind;
            // Each callback captures the kind by value. The request passes a QPointer so the task
            // can notice a destroyed model.
            Row::Actions actions{
                [this, kind] { startTask(requestCapability, QPointer<ShellViewModelInterface>(&m_model), kind); },
                [this, kind] { openSettings(kind); },
            };
            auto* row = new Row(kind, std::move(actions));
            m_rows->addWidget(row);
            m_rowWidgets.append(row);
        }
    }

    // Read once, so every row is presented with the same loading flag.
    const bool loading = m_model.isLoading();
    // After the check or the rebuild, statuses[i] and m_rowWidgets[i] have the same kind, so
    // indexing both by one counter is valid.
    for (qsizetype index = 0; index < statuses.size(); ++index) {
        const CapabilityKind kind = statuses[index].kind;
        m_rowWidgets[index]->present(statuses[index].state, m_model.isCapabilityGrantPending(kind), loading);
    }
}

} // namespace vesk
