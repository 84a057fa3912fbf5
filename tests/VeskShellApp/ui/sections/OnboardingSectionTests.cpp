/*
 * Tests the onboarding section widget against a fake view model. Each test edits the fake's state
 * and calls emitChanged so the section refreshes, then reads back titles, visible texts, button
 * states and the fake's call log. The fixture seeds a Telegram summary, a guide button title and
 * four activation summary rows before every test. set() changes the step, readiness and loading
 * flags in one update. The tests cover step labels and button gating, which form shows, typed text
 * writing through to the model, the masked token field being replaced when the reset token
 * changes, token hints, activation rows, button calls and screenshots.
 */
#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

namespace vesk {
namespace {

using testing::buttonTitled;
using testing::visibleTexts;

// Expected notes that appear or disappear with the step and readiness. Tests compare them by exact
// string, so any change to the section's copy must also be made here.
const QString summaryText = QStringLiteral("Add the bot token from the real BotFather account.");
const QString readyNote
    = QStringLiteral("Continuing saves the token, starts Vesk in the background, and lets the first "
                     "private Telegram message begin onboarding.");
const QString missingNote = QStringLiteral("Add the Telegram bot token before Vesk can start.");

class OnboardingSectionTest : public testing::WidgetTest {
protected:
    // The base setup runs first, then the state is seeded. The four summary rows are the input
    // that ActivationRowsWithDividersBetween checks: four rows should give three dividers.
    void SetUp() override
    {
        WidgetTest::SetUp();
        model.state.telegramSetupSummary = summaryText;
        model.state.telegramGuideActionTitle = QStringLiteral("Create bot and get token");
        model.state.onboardingSummaryRows = {
            {QStringLiteral("Bot token"), QStringLiteral("Missing")},
            {QStringLiteral("First Telegram message"), QStringLiteral("Needed after start")},
            {QStringLiteral("Profile"), QStringLiteral("Vesk will ask naturally in chat")},
            {QStringLiteral("Groups and topics"), QStringLiteral("Optional later")},
        };
    }

    // All three fields are written before a single emitChanged, so the section sees one consistent
    // update. With the defaults, set(step) means not ready and not loading.
    void set(OnboardingFlowStep step, bool ready = false, bool loading = false)
    {
        model.state.onboardingStep = step;
        model.state.telegramStepReady = ready;
        model.state.isLoading = loading;
        model.emitChanged();
    }

    // back() finds the button by its title. primary() relies on findChild returning the first
    // PrimaryButton, so it assumes the section shows only one.
    QAbstractButton* back() const { return buttonTitled(section, QStringLiteral("Back")); }
    PrimaryButton* primary() const { return section.findChild<PrimaryButton*>(); }

    // model is declared before section, so it is constructed first and destroyed last, and section
    // is built from it.
    testing::FakeShellViewModel model;
    OnboardingSection section{model};
};

// Runs each of the four steps through every combination of ready and loading, 16 cases in all. The
// primary button should be enabled only when not loading and (ready or the step needs no token).
// For example, telegram with not ready and not loading gives disabled, while preferences with the
// same flags gives enabled.
TEST_F(OnboardingSectionTest, StepsByReadinessAndLoading)
{
    // One row of expectations per step: title, counter text, progress fraction, whether Back
    // shows, primary label, and whether the primary button waits for a token.
    struct Step {
        OnboardingFlowStep step;
        QString title;
        QString counter;
        double fraction;
        bool back;
        QString primary;
        bool needsToken;
    };
    const Step steps[] = {
        {OnboardingFlowStep::about, "About You", "Step 1 of 2", 0.5, false, "Continue", false},
        {OnboardingFlowStep::telegram, "Connect Telegram", "Step 1 of 2", 0.5, false, "Continue", true},
        {OnboardingFlowStep::preferences, "Setup Preferences", "Step 1 of 2", 0.5, false, "Continue", false},
        {OnboardingFlowStep::activate, "Start Vesk", "Step 2 of 2", 1.0, true, "Set Up Vesk", true},
    };
    for (const Step& s : steps) {
        for (const bool ready : {false, true}) {
            for (const bool loading : {false, true}) {
                // Tags any failure with the step and flags, so a failing case among the 16 can be
                // identified.
                SCOPED_TRACE(s.title.toStdString() + (ready ? " ready" : " not ready") + (loading ? " loading" : ""));
                set(s.step, ready, loading);
                EXPECT_EQ(section.stepTitle(), s.title);
                EXPECT_EQ(section.stepCounter(), s.counter);
                EXPECT_DOUBLE_EQ(section.progressFraction(), s.fraction);
                EXPECT_EQ(back()->isVisibleTo(&section), s.back);
                // Back's visibility depends only on the step, and its enabled state depends only
                // on loading.
                EXPECT_EQ(back()->isEnabled(), !loading);
                EXPECT_EQ(primary()->text(), s.primary);
                EXPECT_EQ(primary()->isEnabled(), !loading && (ready || !s.needsToken));
                EXPECT_TRUE(section.currentForm()->isVisibleTo(&section));

                const QStringList texts = visibleTexts(section);
                // The setup summary is expected only on the telegram step while the token is not
                // ready. The activation step shows the ready note or the missing note, never both.
                EXPECT_EQ(texts.contains(summaryText), s.step == OnboardingFlowStep::telegram && !ready);
                EXPECT_EQ(texts.contains(readyNote), s.step == OnboardingFlowStep::activate && ready);
                EXPECT_EQ(texts.contains(missingNote), s.step == OnboardingFlowStep::activate && !ready);
                // The guide button is never disabled.
                EXPECT_EQ(buttonTitled(section, QStringLiteral("Create bot and get token"))->isEnabled(), true);
            }
        }
    }
}

// Checks that only the current step's form shows text. findChildren also returns hidden widgets,
// so the 5 counts every OnboardingField in the section, while the hint loop counts only fields
// visible on this step.
TEST_F(OnboardingSectionTest, OnlyTheCurrentFormShows)
{
    set(OnboardingFlowStep::about);
    const QStringList about = visibleTexts(section);
    EXPECT_TRUE(about.contains(QStringLiteral("What should Vesk call you?")));
    EXPECT_TRUE(about.contains(QStringLiteral("Optional \u2014 helps Vesk give you accurate weather and local info.")));
    EXPECT_FALSE(about.contains(QStringLiteral("Bot token from BotFather")));
    EXPECT_EQ(section.findChildren<OnboardingField*>().size(), 5);
    int hints = 0;
    for (const OnboardingField* field : section.findChildren<OnboardingField*>())
        hints += field->isVisibleTo(&section) && field->showsHint();
    EXPECT_EQ(hints, 1) << "only the postal-code field has a hint";

    set(OnboardingFlowStep::preferences);
    EXPECT_TRUE(visibleTexts(section).contains(
        QStringLiteral("Vesk finishes the rest of setup automatically when you continue.")));
}

// Clearing the summary and then showing the telegram step while not ready covers the one case
// where the summary would otherwise appear.
TEST_F(OnboardingSectionTest, SummaryNoteHiddenWhenEmpty)
{
    model.state.telegramSetupSummary.clear();
    set(OnboardingFlowStep::telegram);
    EXPECT_FALSE(visibleTexts(section).contains(summaryText));
}

// Each keystroke should produce exactly one setFormText call carrying the whole text so far: "K",
// then "Ka". A value set by the model should reach the field without being sent back. Fields are
// addressed by findChildren order: 0 is the name field and 2 is the city field.
TEST_F(OnboardingSectionTest, AKeystrokeWritesThroughOnce)
{
    set(OnboardingFlowStep::about);
    testing::render(section);
    auto* name = qobject_cast<ShellTextField*>(section.findChildren<OnboardingField*>().at(0)->field());
    ASSERT_NE(name, nullptr);
    // Clears the log so the comparison sees only the calls caused by typing.
    model.calls.clear();
    QTest::keyClicks(name, QStringLiteral("Ka"));
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setFormText preferredName K"),
                                        QStringLiteral("setFormText preferredName Ka")}));
    EXPECT_EQ(model.state.form.preferredName, QStringLiteral("Ka"));
    EXPECT_EQ(name->text(), QStringLiteral("Ka"));

    // A value the model sets shows without being written back.
    model.calls.clear();
    // The model changes the value here, and the empty call log afterwards confirms there is no
    // write-back loop.
    model.state.form.city = QStringLiteral("Berlin");
    model.emitChanged();
    auto* city = qobject_cast<ShellTextField*>(section.findChildren<OnboardingField*>().at(2)->field());
    EXPECT_EQ(city->text(), QStringLiteral("Berlin"));
    EXPECT_TRUE(model.calls.isEmpty());
}

// The token entry is masked. Its object name is built from the reset token, never from the typed
// secret. A new reset token replaces the widget, and an unchanged token keeps it.
TEST_F(OnboardingSectionTest, ANewResetTokenGivesAnEmptyMaskedField)
{
    set(OnboardingFlowStep::telegram);
    testing::render(section);
    // Held as a QPointer so the test can later observe that the old field has been deleted.
    QPointer<ShellTextField> first = section.tokenField();
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    EXPECT_EQ(first->objectName(),
              QStringLiteral("telegram-secret-") + model.state.secretFieldResetToken.toString(QUuid::WithoutBraces));
    const QString secret = QStringLiteral("123:secret-token");
    QTest::keyClicks(first, secret);
    EXPECT_EQ(model.calls.last(), QStringLiteral("setFormText telegramBotToken ") + secret);
    // The typed secret must not leak into the object name, the tooltip, or the accessible name and
    // value.
    EXPECT_FALSE(first->objectName().contains(QStringLiteral("secret-token")));
    EXPECT_FALSE(first->toolTip().contains(QStringLiteral("secret-token")));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(first);
    EXPECT_FALSE(accessible->text(QAccessible::Name).contains(QStringLiteral("secret-token")));
    EXPECT_FALSE(accessible->text(QAccessible::Value).contains(QStringLiteral("secret-token")));

    // A successful save empties the entry and renews the token.
    model.state.form.telegramBotToken.clear();
    // A fresh UUID is what triggers the field replacement; clearing the text alone is not what the
    // test relies on.
    model.state.secretFieldResetToken = QUuid::createUuid();
    model.emitChanged();
    ShellTextField* second = section.tokenField();
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(second->echoMode(), QLineEdit::Password);
    EXPECT_EQ(second->objectName(),
              QStringLiteral("telegram-secret-") + model.state.secretFieldResetToken.toString(QUuid::WithoutBraces));
    // The old field goes away only after deferred deletes are flushed, so the QPointer becomes
    // null only after this call.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // An unchanged token keeps the field.
    model.emitChanged();
    EXPECT_EQ(section.tokenField(), second);
}

// Checks the hint under the token field. With no doctor report it shows the fallback. If the
// report says no token is present, it shows the fallback even when a source is given. If a token
// is present with no source or an empty source, it shows "configured". If a token is present with
// a source, it shows the source.
TEST_F(OnboardingSectionTest, TokenHintFromTheStoredTokenState)
{
    const QString fallback = QStringLiteral(
        "Use the verified BotFather account in Telegram. The token is stored in macOS Keychain on this Mac.");
    // Finds the row whose inner field is the current token field. If none matches, it returns a
    // sentinel string so a failed comparison still prints something readable.
    const auto hint = [this] {
        for (const OnboardingField* field : section.findChildren<OnboardingField*>()) {
            if (field->field() == section.tokenField())
                return field->hintText();
        }
        return QStringLiteral("no token row");
    };
    set(OnboardingFlowStep::telegram);
    EXPECT_EQ(hint(), fallback);
    struct Case {
        bool present;
        std::optional<QString> source;
        QString expected;
    };
    for (const Case& c : {Case{false, QStringLiteral("keychain"), fallback}, Case{true, std::nullopt, "configured"},
                          Case{true, QString(), "configured"}, Case{true, QStringLiteral("keychain"), "keychain"}}) {
        PackagedDoctorReport doctor;
        doctor.telegram.botTokenPresent = c.present;
        doctor.telegram.botTokenSource = c.source;
        model.state.doctor = doctor;
        model.emitChanged();
        EXPECT_EQ(hint(), c.expected);
    }
}

// Four rows should give three dividers. After the last row is removed and deferred deletes are
// flushed, two dividers should remain. The flush is needed because removed dividers are still
// children until they are deleted.
TEST_F(OnboardingSectionTest, ActivationRowsWithDividersBetween)
{
    set(OnboardingFlowStep::activate, true);
    const QStringList texts = visibleTexts(section);
    for (const ShellSummaryRow& row : model.state.onboardingSummaryRows) {
        EXPECT_TRUE(texts.contains(row.label));
        EXPECT_TRUE(texts.contains(row.value));
    }
    // The rows must appear in the model's order, so the first label comes before the last.
    EXPECT_LT(texts.indexOf(QStringLiteral("Bot token")), texts.indexOf(QStringLiteral("Groups and topics")));
    EXPECT_EQ(section.currentForm()->findChildren<ShellRowDivider*>().size(), 3);

    model.state.onboardingSummaryRows[0].value = QStringLiteral("Ready");
    model.state.onboardingSummaryRows.removeLast();
    model.emitChanged();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(section.currentForm()->findChildren<ShellRowDivider*>().size(), 2);
    EXPECT_TRUE(visibleTexts(section).contains(QStringLiteral("Ready")));
    EXPECT_FALSE(visibleTexts(section).contains(QStringLiteral("Groups and topics")));
}

// Guide and Continue call the model straight away. The activation is queued, so right after the
// clicks only goToPreviousOnboardingStep is logged. activateOnboarding is logged after the event
// loop runs, and the fake holds that call until settle.
TEST_F(OnboardingSectionTest, ButtonsCallTheModel)
{
    testing::render(section);
    set(OnboardingFlowStep::telegram, true);
    model.calls.clear();
    QTest::mouseClick(primary(), Qt::LeftButton);
    QTest::mouseClick(buttonTitled(section, QStringLiteral("Create bot and get token")), Qt::LeftButton);
    EXPECT_EQ(model.calls,
              QStringList({QStringLiteral("advanceOnboardingStep"), QStringLiteral("openRelevantTelegramGuide")}));

    set(OnboardingFlowStep::activate, true);
    model.calls.clear();
    QTest::mouseClick(back(), Qt::LeftButton);
    QTest::mouseClick(primary(), Qt::LeftButton);
    // The activation runs as a task of its own, on a later turn.
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("goToPreviousOnboardingStep")}));
    QApplication::processEvents();
    EXPECT_EQ(model.calls.last(), QStringLiteral("activateOnboarding"));
    EXPECT_EQ(model.heldCalls(), QStringList({QStringLiteral("activateOnboarding")}));
    EXPECT_TRUE(model.settle(QStringLiteral("activateOnboarding")));

    // While loading only the guide answers.
    set(OnboardingFlowStep::activate, true, true);
    model.calls.clear();
    QTest::mouseClick(back(), Qt::LeftButton);
    QTest::mouseClick(primary(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(model.calls.isEmpty());
}

// Saves one screenshot per step and readiness at width 460. The name is set once, so the
// about-step picture shows a filled field.
TEST_F(OnboardingSectionTest, Pictures)
{
    model.state.form.preferredName = QStringLiteral("Kai");
    const struct {
        OnboardingFlowStep step;
        bool ready;
        const char* name;
    } shots[] = {
        {OnboardingFlowStep::about, false, "setup-about"},
        {OnboardingFlowStep::telegram, false, "setup-telegram"},
        {OnboardingFlowStep::telegram, true, "setup-telegram-ready"},
        {OnboardingFlowStep::preferences, false, "setup-preferences"},
        {OnboardingFlowStep::activate, true, "setup-activate-ready"},
        {OnboardingFlowStep::activate, false, "setup-activate-missing"},
    };
    for (const auto& shot : shots) {
        set(shot.step, shot.ready);
        testing::saveScreenshot(testing::renderAtWidth(section, 460), QString::fromLatin1(shot.name));
    }
}

} // namespace
} // namespace vesk
