/*
 * Tests the permissions section, built from the fake model and a recording capability manager that
 * writes its openSystemSettings calls into the same call log. show() replaces the statuses, the
 * pending grant and the loading flag, emits a change, and flushes deferred deletes so removed rows
 * are gone before anything is counted. The tests cover the button and state label for every kind
 * and state, fixed icons and texts, how a pending grant disables buttons, the context menu, the
 * click paths (opening settings right away, deferring a request), the spinner before the first
 * statuses, the dividers, and screenshots.
 */
#include "VeskShellApp/ui/sections/PermissionsSection.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAction>
#include <QApplication>
#include <QTest>

namespace vesk {
namespace {

using testing::visibleTexts;
using State = CapabilityAuthorizationState;

// Shown on the row whose kind matches the pending grant.
const QString waitingLine = QStringLiteral("Waiting for macOS approval. Finish in System Settings, then return here.");

// A permission manager that writes the panes it opens into the view model's call log, so a
// test reads one order across both.
class RecordingCapabilities final : public ShellCapabilityManaging {
public:
    // Keeps a reference to the model. The fixture declares model before capabilities, so the model
    // outlives it.
    explicit RecordingCapabilities(testing::FakeShellViewModel& model) : m_model(model) {}

    // Both return an empty report at once; the requestCapability entry in the log comes from the
    // model, not from this class.
    QCoro::Task<CapabilityStatusReport> statusReport() override { co_return CapabilityStatusReport{}; }
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind) override { co_return CapabilityStatusReport{}; }
    void openSystemSettings(CapabilityKind kind) override
    {
        m_model.calls.append(QStringLiteral("openSystemSettings ") + rawValue(kind));
    }

private:
    testing::FakeShellViewModel& m_model;
};

// The detail holds a sentinel string so tests can assert that status details never reach a row.
CapabilityStatus status(CapabilityKind kind, State state)
{
    CapabilityStatus status;
    status.kind = kind;
    status.state = state;
    status.detail = QStringLiteral("detail is never shown");
    return status;
}

class PermissionsSectionTest : public testing::WidgetTest {
protected:
    // The statuses are taken by value and moved into the state.
    void show(QList<CapabilityStatus> statuses, std::optional<CapabilityKind> pending = std::nullopt,
              bool loading = false)
    {
        model.state.permissionStatuses = std::move(statuses);
        model.state.pendingCapabilityGrant = pending;
        model.state.isLoading = loading;
        model.emitChanged();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The row's action button, or null when the row shows none.
    PrimaryButton* button(CapabilityKind kind) const
    {
        // A kind with no status has no row. A hidden button counts as null, so a missing button
        // compares as an empty title.
        QWidget* row = section.row(kind);
        PrimaryButton* button = row ? row->findChild<PrimaryButton*>() : nullptr;
        return button && button->isVisibleTo(row) ? button : nullptr;
    }

    // Dereferences the row, so it is only called for kinds present in the statuses.
    bool waiting(CapabilityKind kind) const { return visibleTexts(*section.row(kind)).contains(waitingLine); }

    testing::FakeShellViewModel model;
    RecordingCapabilities capabilities{model};
    PermissionsSection section{model, capabilities};
};

// Runs five states for each kind. For example, denied calendar is index 2, which uses the refused
// column and gives "Open Settings", while denied screen recording gives "Allow access". iCloud
// never has a button and relabels indices 1 and 3.
TEST_F(PermissionsSectionTest, ButtonAndLabelForEveryKindAndState)
{
    const QString allow = QStringLiteral("Allow access");
    const QString open = QStringLiteral("Open Settings");
    const QString none;
    // The button per state: granted, not determined, then denied, restricted and unavailable.
    struct Expected {
        QList<CapabilityKind> kinds;
        QString granted, notDetermined, refused;
    };
    const Expected table[] = {
        {{CapabilityKind::screenRecording, CapabilityKind::systemAudio, CapabilityKind::accessibility},
         none,
         allow,
         allow},
        {{CapabilityKind::microphone, CapabilityKind::calendar, CapabilityKind::reminders, CapabilityKind::contacts,
          CapabilityKind::messages, CapabilityKind::mail},
         none,
         allow,
         open},
        {{CapabilityKind::fullDiskAccess}, none, open, open},
        {{CapabilityKind::iCloud}, none, none, none},
    };
    const QStringList labels{"granted", "not determined", "denied", "restricted", "unavailable"};
    const QStringList iCloudLabels{"granted", "Sign in needed", "denied", "Config issue", "unavailable"};
    for (const Expected& expected : table) {
        for (const CapabilityKind kind : expected.kinds) {
            for (int index = 0; index < 5; ++index) {
                // The cast relies on the enum order granted, notDetermined, denied, restricted,
                // unavailable, which both label lists follow.
                const State state = State(index);
                SCOPED_TRACE(rawValue(kind).toStdString() + " " + rawValue(state).toStdString());
                show({status(kind, state)});
                const QString expectedTitle = index == 0   ? expected.granted
                                              : index == 1 ? expected.notDetermined
                                                           : expected.refused;
                PrimaryButton* shown = button(kind);
                EXPECT_EQ(shown ? shown->text() : QString(), expectedTitle);
                const QStringList texts = visibleTexts(*section.row(kind));
                EXPECT_TRUE(texts.contains((kind == CapabilityKind::iCloud ? iCloudLabels : labels)[index]))
                    << texts.join(u'|').toStdString();
                EXPECT_TRUE(texts.contains(title(kind)));
                EXPECT_TRUE(texts.contains(PermissionsSection::summaryText(kind)));
                EXPECT_FALSE(texts.contains(QStringLiteral("detail is never shown")));
            }
        }
    }
}

// Checks fixed icon names, explanations and a display title against exact strings.
TEST_F(PermissionsSectionTest, IconsAndExplanations)
{
    EXPECT_EQ(PermissionsSection::iconName(CapabilityKind::accessibility), u"cursorarrow.click");
    EXPECT_EQ(PermissionsSection::iconName(CapabilityKind::iCloud), u"icloud");
    EXPECT_EQ(PermissionsSection::summaryText(CapabilityKind::systemAudio),
              u"Reserved for a future system-audio feature.");
    EXPECT_EQ(PermissionsSection::summaryText(CapabilityKind::iCloud),
              u"Used for Vesk-owned iCloud files when iCloud is available.");
    EXPECT_EQ(PermissionsSection::summaryText(CapabilityKind::microphone),
              u"Reserved for a future live-voice feature.");
    EXPECT_EQ(title(CapabilityKind::accessibility), u"Computer control");
}

// A pending grant disables only the pending row's "Allow access" button. A pending "Open Settings"
// row stays enabled. Loading disables every button but leaves the row's menu action enabled.
TEST_F(PermissionsSectionTest, APendingGrantDisablesOnlyAllowAccess)
{
    show(
        {status(CapabilityKind::calendar, State::notDetermined), status(CapabilityKind::fullDiskAccess, State::denied)},
        CapabilityKind::calendar);
    EXPECT_TRUE(waiting(CapabilityKind::calendar));
    EXPECT_FALSE(waiting(CapabilityKind::fullDiskAccess));
    EXPECT_FALSE(button(CapabilityKind::calendar)->isEnabled());
    EXPECT_TRUE(button(CapabilityKind::fullDiskAccess)->isEnabled());

    // An "Open Settings" row stays enabled while its own grant is pending.
    show(model.state.permissionStatuses, CapabilityKind::fullDiskAccess);
    EXPECT_FALSE(waiting(CapabilityKind::calendar));
    EXPECT_TRUE(waiting(CapabilityKind::fullDiskAccess));
    EXPECT_TRUE(button(CapabilityKind::calendar)->isEnabled());
    EXPECT_TRUE(button(CapabilityKind::fullDiskAccess)->isEnabled());

    // Loading disables both buttons, never the menu item.
    show(model.state.permissionStatuses, std::nullopt, true);
    EXPECT_FALSE(button(CapabilityKind::calendar)->isEnabled());
    EXPECT_FALSE(button(CapabilityKind::fullDiskAccess)->isEnabled());
    EXPECT_TRUE(section.row(CapabilityKind::calendar)->actions().at(0)->isEnabled());
}

// A non-iCloud row gets an actions context menu with one item, and iCloud gets none. Triggering
// the item logs setPendingCapabilityGrant and beginCapabilityGrantWatch before the recorder logs
// openSystemSettings, so the pending state is set before the pane opens.
TEST_F(PermissionsSectionTest, MenuOpensSettingsExceptForICloud)
{
    show({status(CapabilityKind::calendar, State::granted), status(CapabilityKind::iCloud, State::restricted)});
    QWidget* calendar = section.row(CapabilityKind::calendar);
    EXPECT_EQ(button(CapabilityKind::calendar), nullptr);
    EXPECT_EQ(calendar->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(calendar->actions().size(), 1);
    EXPECT_EQ(calendar->actions().at(0)->text(), u"Open System Settings");

    QWidget* iCloud = section.row(CapabilityKind::iCloud);
    EXPECT_EQ(iCloud->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(iCloud->actions().isEmpty());

    model.calls.clear();
    calendar->actions().at(0)->trigger();
    EXPECT_EQ(model.calls, QStringList({"setPendingCapabilityGrant calendar", "beginCapabilityGrantWatch calendar",
                                        "openSystemSettings calendar"}));
    EXPECT_TRUE(waiting(CapabilityKind::calendar));
}

// Denied contacts takes the "Open Settings" path, which runs the same three calls at once. Denied
// screen recording shows "Allow access", whose request is logged only after the event loop runs,
// using the raw kind value screen_recording.
TEST_F(PermissionsSectionTest, ButtonsRequestOrOpenSettings)
{
    show({status(CapabilityKind::contacts, State::denied), status(CapabilityKind::screenRecording, State::denied)});
    testing::render(section);

    model.calls.clear();
    QTest::mouseClick(button(CapabilityKind::contacts), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({"setPendingCapabilityGrant contacts", "beginCapabilityGrantWatch contacts",
                                        "openSystemSettings contacts"}));

    // The request runs as a task of its own, on a later turn.
    model.calls.clear();
    QTest::mouseClick(button(CapabilityKind::screenRecording), Qt::LeftButton);
    EXPECT_TRUE(model.calls.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(model.calls, QStringList({"requestCapability screen_recording"}));
    EXPECT_TRUE(model.settle(QStringLiteral("requestCapability")));
}

// With no statuses there is one visible spinner and no dividers. One row gives no dividers and
// hides the spinner. Eight rows give seven dividers, and iCloud, absent from the list, has no row.
// A state change reuses the same row widget.
TEST_F(PermissionsSectionTest, SpinnerUntilTheFirstStatusThenRowsWithDividersBetween)
{
    show({});
    const QStringList empty = visibleTexts(section);
    EXPECT_TRUE(empty.contains(QStringLiteral("Mac access")));
    EXPECT_TRUE(empty.contains(QStringLiteral(
        "Vesk works without these permissions. It asks on this Mac only when your request needs a capability, and "
        "declining access limits only that capability.")));
    ASSERT_EQ(section.findChildren<ShellSpinner*>().size(), 1);
    EXPECT_TRUE(section.findChildren<ShellSpinner*>().at(0)->isVisibleTo(&section));
    EXPECT_TRUE(section.findChildren<ShellRowDivider*>().isEmpty());

    show({status(CapabilityKind::mail, State::granted)});
    EXPECT_TRUE(section.findChildren<ShellRowDivider*>().isEmpty());
    for (const ShellSpinner* spinner : section.findChildren<ShellSpinner*>())
        EXPECT_FALSE(spinner->isVisibleTo(&section));

    QList<CapabilityStatus> eight;
    for (const CapabilityKind kind :
         {CapabilityKind::fullDiskAccess, CapabilityKind::screenRecording, CapabilityKind::accessibility,
          CapabilityKind::calendar, CapabilityKind::reminders, CapabilityKind::contacts, CapabilityKind::messages,
          CapabilityKind::mail})
        eight.append(status(kind, State::notDetermined));
    show(eight);
    EXPECT_EQ(section.findChildren<ShellRowDivider*>().size(), 7);
    EXPECT_EQ(section.row(CapabilityKind::iCloud), nullptr);

    // A new state keeps the rows.
    QWidget* calendar = section.row(CapabilityKind::calendar);
    // Index 3 is calendar in the list above; it changes to granted, which removes its button.
    eight[3].state = State::granted;
    show(eight);
    EXPECT_EQ(section.row(CapabilityKind::calendar), calendar);
    EXPECT_EQ(button(CapabilityKind::calendar), nullptr);
}

// Saves screenshots at width 560 of the loading state, eight mixed rows with calendar pending, the
// same rows while loading, and the dark palette with full disk access pending.
TEST_F(PermissionsSectionTest, Pictures)
{
    show({});
    testing::saveScreenshot(testing::renderAtWidth(section, 560), QStringLiteral("permissions-loading"));
    show({status(CapabilityKind::fullDiskAccess, State::denied),
          status(CapabilityKind::screenRecording, State::granted), status(CapabilityKind::accessibility, State::denied),
          status(CapabilityKind::calendar, State::notDetermined), status(CapabilityKind::reminders, State::denied),
          status(CapabilityKind::contacts, State::granted), status(CapabilityKind::messages, State::unavailable),
          status(CapabilityKind::mail, State::restricted)},
         CapabilityKind::calendar);
    testing::saveScreenshot(testing::renderAtWidth(section, 560), QStringLiteral("permissions-rows"));
    show(model.state.permissionStatuses, std::nullopt, true);
    testing::saveScreenshot(testing::renderAtWidth(section, 560), QStringLiteral("permissions-loading-flag"));
    testing::setApplicationPalette(testing::darkPalette());
    show(model.state.permissionStatuses, CapabilityKind::fullDiskAccess);
    testing::saveScreenshot(testing::renderAtWidth(section, 560), QStringLiteral("permissions-rows-dark"));
}

} // namespace
} // namespace vesk
