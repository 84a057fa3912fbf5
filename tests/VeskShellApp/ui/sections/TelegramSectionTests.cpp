/*
 * Tests TelegramSection against a fake view model by stepping it through four setup situations and
 * checking the header, detail text, status dot, summary rows, token field wording and both
 * buttons. Each Situation holds the model fields that the fixture's set() copies into the model
 * before it emits a change. type() changes only the form's token text. Further tests cover
 * rejection of blank tokens, the busy state, which model calls the save and guide buttons make,
 * renewal of the token field when the reset token changes, and screenshots of each situation.
 */
#include "VeskShellApp/ui/sections/TelegramSection.h"
#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace vesk {
namespace {

using testing::visibleTexts;

// What the view model says in each situation of the setup.
struct Situation {
    // Used in SCOPED_TRACE output and, with spaces turned to hyphens, in screenshot names such as
    // "telegram-no-token".
    const char* name;
    bool ready;
    bool needsAttention;
    QString state;
    QString detail;
    // The test expects one ShellRowDivider fewer than there are rows, and each row's value in
    // Medium weight only when emphasis is set.
    QList<ShellSummaryRow> rows;
    QString guide;
};

// Only the Token row is emphasised, so its value is expected in Medium weight and the other three
// in Normal.
QList<ShellSummaryRow> fourRows(const QString& token, const QString& bot, const QString& firstMessage,
                                const QString& groups)
{
    return {
        {"Token", token, true}, {"Bot", bot, false}, {"First message", firstMessage, false}, {"Groups", groups, false}};
}

// A single "Checking" row, so the divider check expects 1 - 1 = 0 dividers.
const Situation noReport{"no report",
                         false,
                         true,
                         "Needs setup",
                         "Add the Telegram bot token from BotFather so Vesk can receive your messages.",
                         {{"Token", "Checking", true}},
                         "Create bot and get token"};
const Situation noToken{"no token",
                        false,
                        true,
                        "Needs bot token",
                        "Add the Telegram bot token from BotFather so Vesk can receive your messages.",
                        fourRows("Missing", "Not connected", "Needed", "Optional"),
                        "Create bot and get token"};
// Ready but still needing attention: the table expects the warning tone alongside the
// replace-token wording.
const Situation waiting{"waiting for the first message",
                        true,
                        true,
                        "Waiting for first message",
                        "The bot token is saved. Open Telegram and send the bot a private message to finish connecting "
                        "Vesk.",
                        fourRows("Saved", "@vesk_bot", "Needed", "Optional"),
                        "Open Telegram"};
// The only situation with needsAttention false, and so the only one where the table expects the
// ready tone.
const Situation bound{"owner bound",
                      true,
                      false,
                      "DM ready",
                      "Telegram DM access is ready. Groups and topics are optional and can be added later.",
                      fourRows("Saved", "@vesk_bot", "Received", "Optional"),
                      "Open Telegram"};

class TelegramSectionTest : public testing::WidgetTest {
protected:
    // Fills every field the Situation carries, so state left over from an earlier situation cannot
    // leak into the next one; `loading` maps to isLoading, the busy state that disables both
    // buttons.
    void set(const Situation& situation, bool loading = false)
    {
        model.state.telegramReady = situation.ready;
        model.state.telegramNeedsAttention = situation.needsAttention;
        model.state.telegramSetupState = situation.state;
        model.state.telegramCapabilityDetailText = situation.detail;
        model.state.telegramCapabilitySummaryRows = situation.rows;
        model.state.telegramGuideActionTitle = situation.guide;
        model.state.isLoading = loading;
        model.emitChanged();
        // Runs pending deferred deletions so that widgets the section swapped out are destroyed
        // before findChildren, the divider count or QPointer checks look at them.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Sets the model's form token directly rather than typing keys; the save button's state is
    // expected to follow this model value.
    void type(const QString& token)
    {
        model.state.form.telegramBotToken = token;
        model.emitChanged();
    }

    // The label showing `text`; fails when there is none.
    QLabel* label(const QString& text) const
    {
        for (QLabel* label : section.findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(&section))
                return label;
        }
        ADD_FAILURE() << "no label " << text.toStdString();
        return nullptr;
    }

    testing::FakeShellViewModel model;
    // Declared after `model` because members are built in declaration order and the section is
    // constructed from the model.
    TelegramSection section{model};
};

TEST_F(TelegramSectionTest, TheFourSituations)
{
    // Holds a reference to one of the file-level Situation constants, which outlive the table.
    struct Expected {
        const Situation& situation;
        StatusTone tone;
        QString fieldLabel;
        QString hint;
        QString placeholder;
        QString button;
    };
    const QString newHint = QStringLiteral("Stored in macOS Keychain on this Mac.");
    const QString replaceHint
        = QStringLiteral("Saved on this Mac. Replace only when you rotate the token or change bots.");
    // Before a token is saved (ready false) the field asks for a new token; once ready it offers
    // replacement. Only `bound` expects the ready tone.
    const Expected table[] = {
        {noReport, StatusTone::warning, "Bot token from BotFather", newHint, "123456789:AAE\u2026", "Save token"},
        {noToken, StatusTone::warning, "Bot token from BotFather", newHint, "123456789:AAE\u2026", "Save token"},
        {waiting, StatusTone::warning, "Replace bot token", replaceHint, "New bot token\u2026", "Replace token"},
        {bound, StatusTone::ready, "Replace bot token", replaceHint, "New bot token\u2026", "Replace token"},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.situation.name);
        set(expected.situation);
        const QStringList texts = visibleTexts(section);
        EXPECT_TRUE(texts.contains(QStringLiteral("Telegram")));
        EXPECT_TRUE(texts.contains(expected.situation.state));
        EXPECT_TRUE(texts.contains(expected.situation.detail));
        EXPECT_EQ(section.headerDot()->color(), ShellTheme::toneColor(expected.tone));
        for (const ShellSummaryRow& row : expected.situation.rows) {
            EXPECT_TRUE(texts.contains(row.label)) << row.label.toStdString();
            EXPECT_EQ(label(row.value)->font().weight(), row.emphasis ? QFont::Medium : QFont::Normal)
                << row.value.toStdString();
        }
        // For example, four rows give three dividers, and noReport's single row gives none.
        EXPECT_EQ(section.findChildren<ShellRowDivider*>().size(), expected.situation.rows.size() - 1);
        EXPECT_TRUE(texts.contains(expected.fieldLabel));
        EXPECT_EQ(section.tokenRow()->hintText(), expected.hint);
        EXPECT_EQ(section.tokenField()->placeholderText(), expected.placeholder);
        EXPECT_EQ(section.saveButton()->text(), expected.button);
        // No token has been typed in the form yet, so saving must be off in every situation.
        EXPECT_FALSE(section.saveButton()->isEnabled()) << "nothing typed yet";
        EXPECT_EQ(section.guideButton()->text(), expected.situation.guide);
        EXPECT_TRUE(section.guideButton()->isEnabled());
    }
    // A situation that needs attention though a token is stored (a group gone unreachable).
    Situation unreachable = bound;
    // Same stored token as `bound`, but needsAttention alone must turn the dot back to the warning
    // tone.
    unreachable.needsAttention = true;
    set(unreachable);
    EXPECT_EQ(section.headerDot()->color(), ShellTheme::toneColor(StatusTone::warning));
}

TEST_F(TelegramSectionTest, ABlankTypedTokenCannotBeSaved)
{
    // One situation that saves a new token and one that replaces a token, so blank handling is
    // checked under both wordings.
    for (const Situation* situation : {&noToken, &bound}) {
        SCOPED_TRACE(situation->name);
        set(*situation);
        // Empty text, spaces alone, and mixed newlines, tabs and spaces all count as blank.
        for (const QString& blank : {QStringLiteral(""), QStringLiteral("   "), QStringLiteral("\n\t \r\n")}) {
            type(blank);
            EXPECT_FALSE(section.saveButton()->isEnabled());
        }
        // " x " is accepted because a non-space character remains inside the surrounding spaces.
        type(QStringLiteral(" x "));
        EXPECT_TRUE(section.saveButton()->isEnabled());
        // Busy: both buttons wait.
        set(*situation, true);
        EXPECT_FALSE(section.saveButton()->isEnabled());
        EXPECT_FALSE(section.guideButton()->isEnabled());
        // Clears the typed token so the next situation starts with an empty form.
        type(QString());
    }
}

TEST_F(TelegramSectionTest, TypingSavingAndAFreshField)
{
    set(noToken);
    testing::render(section);
    QPointer<ShellTextField> first = section.tokenField();
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    // The field's object name carries the current reset token, so each renewed field gets a
    // different name.
    EXPECT_EQ(first->objectName(), QStringLiteral("telegram-capability-secret-")
                                       + model.state.secretFieldResetToken.toString(QUuid::WithoutBraces));
    model.calls.clear();
    QTest::keyClicks(first, QStringLiteral("12:ab"));
    // Only the last call is checked; it carries the whole typed text "12:ab".
    EXPECT_EQ(model.calls.last(), u"setFormText telegramBotToken 12:ab");
    ASSERT_TRUE(section.saveButton()->isEnabled());

    model.calls.clear();
    QTest::mouseClick(section.saveButton(), Qt::LeftButton);
    QTest::mouseClick(section.guideButton(), Qt::LeftButton);
    // The guide call is recorded at once, while the save's request has not yet appeared among the
    // recorded calls.
    EXPECT_EQ(model.calls, QStringList({"openRelevantTelegramGuide"}));
    QApplication::processEvents();
    // After the event loop runs, the save shows up as a held call rather than in `calls`.
    EXPECT_EQ(model.heldCalls(), QStringList({"configureTelegramBotToken"}));

    // A failed save leaves the typed token; a successful one renews the field, empty.
    model.settle(QStringLiteral("configureTelegramBotToken"));
    EXPECT_EQ(section.tokenField(), first.data());
    EXPECT_EQ(first->text(), u"12:ab");
    model.state.form.telegramBotToken.clear();
    // A cleared form plus a new reset token stand for a successful save, after which the section
    // must build a new, empty password field.
    model.state.secretFieldResetToken = QUuid::createUuid();
    set(bound);
    EXPECT_NE(section.tokenField(), first.data());
    EXPECT_TRUE(section.tokenField()->text().isEmpty());
    EXPECT_EQ(section.tokenField()->echoMode(), QLineEdit::Password);
    // set() ran the deferred deletions, so the old field has been destroyed and the QPointer is
    // now null.
    EXPECT_FALSE(first);
    EXPECT_FALSE(section.saveButton()->isEnabled());
}

TEST_F(TelegramSectionTest, Pictures)
{
    for (const Situation* situation : {&noReport, &noToken, &waiting, &bound}) {
        set(*situation);
        // The 560-pixel width keeps the images the same size from run to run.
        testing::saveScreenshot(testing::renderAtWidth(section, 560),
                                QStringLiteral("telegram-") + QString::fromLatin1(situation->name).replace(u' ', u'-'));
    }
    type(QStringLiteral("123456:secret"));
    // The token is typed before switching to the dark palette, so this picture shows the typed
    // state in dark appearance.
    testing::setApplicationPalette(testing::darkPalette());
    set(bound);
    testing::saveScreenshot(testing::renderAtWidth(section, 560), QStringLiteral("telegram-typed-dark"));
}

} // namespace
} // namespace vesk
