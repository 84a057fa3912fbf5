/*
 * Tests the overview section. The fixture seeds status texts and button titles in the fake model's
 * state. Each test then changes recovery actions, attention flags or update lifecycle fields,
 * calls emitChanged, and checks the attention title and items, the status rows, the visible
 * dividers, and the update row's symbol, buttons and progress indicator. Button clicks are checked
 * against the fake's call log. The permission answer goes to a separate fake updater bound in the
 * state. The last tests check where the status dot sits at narrow widths and save screenshots in
 * light and dark palettes.
 */
#include "VeskShellApp/ui/sections/AppUpdateAttentionRow.h"
#include "VeskShellApp/ui/sections/OverviewSection.h"
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellElidedLabel.h"
#include "VeskShellApp/ui/widgets/ShellProgressBar.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellSpinner.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <limits>
#include <tuple>

namespace vesk {
namespace {

using Stage = AppUpdateLifecycleStage;
using testing::FakeShellViewModel;

// Counts only dividers visible relative to the section. Hidden dividers are still children, and
// each bool adds 0 or 1.
int shownDividers(const QWidget& section)
{
    int count = 0;
    for (const ShellRowDivider* divider : section.findChildren<ShellRowDivider*>())
        count += divider->isVisibleTo(&section);
    return count;
}

class OverviewSectionTest : public testing::WidgetTest {
protected:
    // The constructor body runs after model and section are constructed, so the section is built
    // before these values are set.
    OverviewSectionTest()
    {
        model.state.assistantOverviewState = QStringLiteral("Running");
        model.state.assistantStatusLabel = QStringLiteral("Assistant stopped");
        model.state.assistantStatusDetail = QStringLiteral("Start the background assistant to use Vesk in Telegram.");
        model.state.telegramSetupState = QStringLiteral("DM ready");
        model.state.telegramAttentionTitle = QStringLiteral("Telegram needs attention.");
        model.state.telegramSetupSummary = QStringLiteral("Open Telegram and send the bot a private message.");
        model.state.appUpdateTitle = QStringLiteral("A Vesk update is available.");
        model.state.appUpdateActionTitle = QStringLiteral("Update now");
    }

    FakeShellViewModel model;
    OverviewSection section{model};
};

// The title is absent when nothing needs attention. A single assistant or update entry uses its
// own name. Telegram alone, or any two or more entries, gives "Needs attention". Only the
// assistant and Telegram become attention items; the update has a row of its own. The attention
// dividers follow the table, for example 2 with all three entries and 0 with assistant and update
// only.
TEST_F(OverviewSectionTest, AttentionTitleAndDividers)
{
    struct Case {
        bool assistant;
        bool update;
        bool telegram;
        std::optional<QString> title;
        int attentionDividers;
    };
    const Case cases[] = {
        {false, false, false, std::nullopt, 0},
        {false, true, false, QStringLiteral("Vesk update"), 0},
        {true, false, false, QStringLiteral("Assistant"), 0},
        {false, false, true, QStringLiteral("Needs attention"), 0},
        {false, true, true, QStringLiteral("Needs attention"), 1},
        {true, true, false, QStringLiteral("Needs attention"), 0},
        {true, false, true, QStringLiteral("Needs attention"), 1},
        {true, true, true, QStringLiteral("Needs attention"), 2},
    };
    // The assistant flag is driven through the recovery action: start when on, none when off.
    for (const Case& entry : cases) {
        model.state.assistantRecoveryAction
            = entry.assistant ? std::optional(AssistantRecoveryAction::start) : std::nullopt;
        model.state.showsAppUpdateAttention = entry.update;
        model.state.telegramNeedsAttention = entry.telegram;
        model.emitChanged();
        EXPECT_EQ(section.attentionTitle(), entry.title);
        EXPECT_EQ(section.attentionSection()->isVisibleTo(&section), entry.title.has_value());
        EXPECT_EQ(section.updateRow()->isVisibleTo(&section), entry.update);
        EXPECT_EQ(section.attentionItems().size(), int(entry.assistant) + int(entry.telegram));
        // Two dividers between the three status lines, and those between attention lines.
        EXPECT_EQ(shownDividers(section), 2 + (entry.title ? entry.attentionDividers : 0))
            << entry.assistant << entry.update << entry.telegram;
    }
}

// Every recovery action shows a button except retryUpdate, which needs at least one reconciliation
// failure. For example, 0 failures shows no button and 1 shows "Try again". Every button calls
// performAssistantAttentionAction, and disabling lifecycle controls disables the button.
TEST_F(OverviewSectionTest, AssistantItemByRecoveryAndRetryThreshold)
{
    struct Case {
        AssistantRecoveryAction action;
        int failures;
        std::optional<QString> button;
    };
    const Case cases[] = {
        {AssistantRecoveryAction::install, 0, QStringLiteral("Install Assistant")},
        {AssistantRecoveryAction::start, 0, QStringLiteral("Start Assistant")},
        {AssistantRecoveryAction::retryUpdate, 0, std::nullopt},
        {AssistantRecoveryAction::retryUpdate, 1, QStringLiteral("Try again")},
        {AssistantRecoveryAction::checkStatus, 0, QStringLiteral("Check again")},
    };
    // Rendered at a fixed size so the button has a real position for the mouse clicks.
    testing::render(section, QSize(560, 600));
    for (const Case& entry : cases) {
        model.state.assistantRecoveryAction = entry.action;
        model.state.runtimeReconciliationFailureCount = entry.failures;
        model.emitChanged();
        const QList<OverviewSection::AttentionItem> items = section.attentionItems();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].title, QStringLiteral("Assistant stopped"));
        EXPECT_EQ(items[0].detail, model.state.assistantStatusDetail);
        EXPECT_EQ(items[0].actionTitle, entry.button);
        QStringList buttons;
        // Collects the visible primary buttons, so the list holds either the one expected title or
        // nothing.
        for (const PrimaryButton* button : section.findChildren<PrimaryButton*>()) {
            if (button->isVisibleTo(&section))
                buttons.append(button->text());
        }
        EXPECT_EQ(buttons, entry.button ? QStringList({*entry.button}) : QStringList());
        if (entry.button) {
            model.calls.clear();
            QTest::mouseClick(testing::buttonTitled(section, *entry.button), Qt::LeftButton);
            EXPECT_EQ(model.calls, QStringList({QStringLiteral("performAssistantAttentionAction")}));
        }
    }
    // The loop ended on checkStatus, so "Check again" is the button still showing.
    model.state.assistantLifecycleControlsDisabled = true;
    model.emitChanged();
    EXPECT_FALSE(testing::buttonTitled(section, QStringLiteral("Check again"))->isEnabled());
}

// Assistant tone: ready with no activity and no recovery, warning with a recovery action, and
// neutral while starting even if a recovery is set. Telegram is warning only when it needs
// attention. Permissions always reads "On demand" in the neutral tone. The row values come from
// the texts seeded in the constructor.
TEST_F(OverviewSectionTest, StatusTones)
{
    struct Case {
        std::optional<AssistantActivityKind> activity;
        std::optional<AssistantRecoveryAction> recovery;
        bool telegram;
        StatusTone assistantTone;
        StatusTone telegramTone;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, StatusTone::ready, StatusTone::ready},
        {std::nullopt, AssistantRecoveryAction::start, true, StatusTone::warning, StatusTone::warning},
        {AssistantActivityKind::starting, AssistantRecoveryAction::start, false, StatusTone::neutral,
         StatusTone::ready},
    };
    for (const Case& entry : cases) {
        model.state.assistantActivity = entry.activity;
        model.state.assistantRecoveryAction = entry.recovery;
        model.state.telegramNeedsAttention = entry.telegram;
        model.emitChanged();
        const QList<OverviewSection::StatusRowData> expected{
            {QStringLiteral("Assistant"), QStringLiteral("Running"), entry.assistantTone},
            {QStringLiteral("Telegram"), QStringLiteral("DM ready"), entry.telegramTone},
            {QStringLiteral("Permissions"), QStringLiteral("On demand"), StatusTone::neutral},
        };
        EXPECT_EQ(section.statusRows(), expected);
    }
}

// While Telegram is not ready, its item opens the Telegram section. Once ready, the same item uses
// the guide title and opens the guide instead.
TEST_F(OverviewSectionTest, TelegramItemAction)
{
    model.state.telegramNeedsAttention = true;
    model.state.telegramReady = false;
    model.emitChanged();
    testing::render(section, QSize(560, 600));
    QTest::mouseClick(testing::buttonTitled(section, QStringLiteral("Open Telegram setup")), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setSelectedSection Telegram")}));

    model.state.telegramReady = true;
    model.state.telegramGuideActionTitle = QStringLiteral("Open bot in Telegram");
    model.emitChanged();
    model.calls.clear();
    QTest::mouseClick(testing::buttonTitled(section, QStringLiteral("Open bot in Telegram")), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("openRelevantTelegramGuide")}));
}

// Covers every lifecycle stage. "Update now" shows at idle only when a release is available, at
// checking and downloading only when canCancel is set, and always at available, cancelled and
// failed. At preparing it stays hidden even when canCancel is set. The indicator check only tests
// whether progressIndicator returns something.
TEST_F(OverviewSectionTest, UpdateRowForEveryStage)
{
    struct Case {
        Stage stage;
        QString symbol;
        bool canCancel;
        bool releaseAvailable;
        QString buttons; // shown buttons, joined by ","
        QString indicator;
    };
    const Case cases[] = {
        {Stage::idle, QStringLiteral("arrow.down.circle.fill"), false, false, QString(), QString()},
        {Stage::idle, QStringLiteral("arrow.down.circle.fill"), false, true, QStringLiteral("Update now"), QString()},
        {Stage::permission, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false,
         QStringLiteral("Allow,Not now"), QString()},
        {Stage::checking, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::checking, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), true, false,
         QStringLiteral("Update now"), QStringLiteral("spinner")},
        {Stage::available, QStringLiteral("arrow.down.circle.fill"), false, false, QStringLiteral("Update now"),
         QString()},
        {Stage::downloading, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::downloading, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), true, false,
         QStringLiteral("Update now"), QStringLiteral("spinner")},
        {Stage::preparing, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), true, false, QString(),
         QStringLiteral("spinner")},
        {Stage::stoppingAssistant, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::installing, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::startingAssistant, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::finishing, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), false, false, QString(),
         QStringLiteral("spinner")},
        {Stage::complete, QStringLiteral("checkmark.circle.fill"), false, false, QString(), QString()},
        {Stage::cancelled, QStringLiteral("exclamationmark.triangle.fill"), false, false, QStringLiteral("Update now"),
         QString()},
        {Stage::failed, QStringLiteral("exclamationmark.triangle.fill"), false, false, QStringLiteral("Update now"),
         QString()},
    };
    model.state.showsAppUpdateAttention = true;
    AvailableAppUpdate update;
    // One default update value is reused for every case that needs a release available.
    for (const Case& entry : cases) {
        model.state.appUpdateLifecycle.stage = entry.stage;
        model.state.appUpdateLifecycle.canCancel = entry.canCancel;
        model.state.appReleaseState
            = entry.releaseAvailable ? AppReleaseCheckState::available(update) : AppReleaseCheckState::idle();
        model.emitChanged();
        AppUpdateAttentionRow* row = section.updateRow();
        EXPECT_EQ(row->symbol()->symbolName(), entry.symbol) << int(entry.stage);
        QStringList buttons;
        // Buttons are gathered in findChildren order and only if visible relative to the row, so
        // the joined string also pins their order, for example "Allow,Not now".
        for (const QPushButton* button : row->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(row))
                buttons.append(button->text());
        }
        EXPECT_EQ(buttons.join(u','), entry.buttons) << int(entry.stage);
        QWidget* indicator = row->progressIndicator();
        EXPECT_EQ(indicator ? QStringLiteral("spinner") : QString(), entry.indicator) << int(entry.stage);
    }
}

// A warning tone maps to the warn foreground on the symbol, and the disabled flag disables the
// primary button.
TEST_F(OverviewSectionTest, UpdateRowToneActionsAndPercentage)
{
    model.state.showsAppUpdateAttention = true;
    model.state.appUpdateTone = StatusTone::warning;
    model.state.appUpdateLifecycle.stage = Stage::failed;
    model.state.appUpdatePrimaryActionDisabled = true;
    model.state.appUpdateActionTitle = QStringLiteral("Try again");
    model.emitChanged();
    AppUpdateAttentionRow* row = section.updateRow();
    EXPECT_EQ(row->symbol()->foreground(), ShellForeground::warn);
    EXPECT_FALSE(row->primaryButton()->isEnabled());

    model.state.appUpdateLifecycle.stage = Stage::downloading;
    model.state.appUpdateLifecycle.progress = 0.425;
    model.state.appUpdateTitle = QStringLiteral("Downloading the update…");
    model.emitChanged();
    // With progress set during downloading, the indicator casts to a progress bar. Its accessible
    // name is the update title, and its value is whole percent truncated: 0.425 reads as 42 and
    // 0.999 as 99, not 100.
    auto* bar = qobject_cast<ShellProgressBar*>(row->progressIndicator());
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.425);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Downloading the update…"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("42 percent"));
    model.state.appUpdateLifecycle.progress = 0.999;
    model.emitChanged();
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("99 percent"));
    // Out of range or not a number: read out as the bar draws it.
    const std::tuple<double, QString, double> odd[] = {
        {std::nan(""), QStringLiteral("0 percent"), 0.0},
        {-std::numeric_limits<double>::infinity(), QStringLiteral("0 percent"), 0.0},
        {2.0, QStringLiteral("100 percent"), 1.0},
        {-0.5, QStringLiteral("0 percent"), 0.0},
    };
    // NaN, negative infinity and -0.5 are spoken as 0 percent and drawn at 0.0, and 2.0 is clamped
    // to 100 percent and 1.0, so the spoken value always matches the bar.
    for (const auto& [progress, expected, drawn] : odd) {
        model.state.appUpdateLifecycle.progress = progress;
        model.emitChanged();
        EXPECT_EQ(accessible->text(QAccessible::Value), expected) << progress;
        EXPECT_DOUBLE_EQ(bar->fraction(), drawn) << progress;
    }

    // "Not now" answers the bound driver, and nothing without one.
    model.state.appUpdateLifecycle = AppUpdateLifecycle{};
    model.state.appUpdateLifecycle.stage = Stage::permission;
    model.emitChanged();
    testing::render(section, QSize(560, 600));
    // This first click happens with no updater bound; the test only needs it not to fail. The next
    // click, with the driver bound, records respondToPermission false on the driver. Allow goes
    // through the model instead.
    QTest::mouseClick(row->notNowButton(), Qt::LeftButton);
    testing::FakeAppUpdater driver;
    model.state.appUpdater = &driver;
    QTest::mouseClick(row->notNowButton(), Qt::LeftButton);
    EXPECT_EQ(driver.calls, QStringList({QStringLiteral("respondToPermission false")}));
    model.calls.clear();
    QTest::mouseClick(row->allowButton(), Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("performAppUpdatePrimaryAction")}));
    // Unbound because the driver is a local and would be left dangling in the state.
    model.state.appUpdater = nullptr;
}

// Each status line reads label, then dot and value at the far end, the dot before the value;
// a value too long for the line is cut rather than pushing the dot out.
TEST_F(OverviewSectionTest, StatusLinesPutTheDotBeforeTheValue)
{
    // A short value and a 200-character value are both checked, the long one forcing the label to
    // be cut.
    for (const QString& value : {QStringLiteral("Running"), QString(200, u'x')}) {
        model.state.assistantOverviewState = value;
        model.emitChanged();
        testing::renderAtWidth(section, 420);
        const QList<PresenceDot*> dots = section.findChildren<PresenceDot*>();
        int lines = 0;
        for (const PresenceDot* dot : dots) {
            // Each dot is paired with the label in the same parent; dots without a label or hidden
            // ones are skipped.
            const auto* shown = dot->parentWidget()->findChild<ShellElidedLabel*>();
            if (!shown || !dot->isVisibleTo(&section))
                continue;
            ++lines;
            SCOPED_TRACE(shown->fullText().toStdString());
            // The dot must end left of the label, the label must reach the right edge of the
            // parent's contents, and the dot must not be pushed to a negative x.
            EXPECT_LT(dot->geometry().right(), shown->geometry().left());
            EXPECT_EQ(shown->geometry().right(), dot->parentWidget()->contentsRect().right());
            EXPECT_GE(dot->geometry().left(), 0);
        }
        EXPECT_EQ(lines, 3);
    }
}

// Saves four screenshots at width 520: the default all-well state, all three attention sources
// with a download in progress, the update permission prompt, and the same prompt in the dark
// palette.
TEST_F(OverviewSectionTest, Pictures)
{
    testing::saveScreenshot(testing::renderAtWidth(section, 520), QStringLiteral("home-all-well"));
    model.state.assistantRecoveryAction = AssistantRecoveryAction::start;
    model.state.telegramNeedsAttention = true;
    model.state.showsAppUpdateAttention = true;
    model.state.appUpdateLifecycle.stage = Stage::downloading;
    model.state.appUpdateLifecycle.progress = 0.425;
    model.state.appUpdateTitle = QStringLiteral("Downloading the update…");
    model.state.appUpdateDetail = QStringLiteral("Vesk 1.5.0 is downloading.");
    model.state.appUpdateTone = StatusTone::neutral;
    model.emitChanged();
    testing::saveScreenshot(testing::renderAtWidth(section, 520), QStringLiteral("home-needs-attention"));
    model.state.assistantRecoveryAction.reset();
    model.state.telegramNeedsAttention = false;
    model.state.appUpdateLifecycle = AppUpdateLifecycle{};
    model.state.appUpdateLifecycle.stage = Stage::permission;
    model.state.appUpdateTitle = QStringLiteral("Check for updates automatically?");
    model.state.appUpdateDetail = QStringLiteral(
        "Vesk can periodically check its current release channel. No system profile information is sent.");
    model.emitChanged();
    testing::saveScreenshot(testing::renderAtWidth(section, 520), QStringLiteral("home-update-permission"));
    testing::setApplicationPalette(testing::darkPalette());
    testing::saveScreenshot(testing::renderAtWidth(section, 520), QStringLiteral("home-update-permission-dark"));
}

} // namespace
} // namespace vesk
