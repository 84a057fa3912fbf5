/*
 * Shows how far the Telegram connection has come and offers a form to save or replace the bot
 * token, all driven by the view model. refresh() runs at construction and on every changed signal.
 * It recolors the header dot, refills the texts and summary rows, and swaps in a fresh token field
 * when the model's secret-field reset token has changed. It then echoes the model's form text into
 * the field and switches labels between first-save and replace wording according to
 * telegramReady(). Typing writes each edit into the model's form state, and Save starts a
 * coroutine that asks the model to configure the token from that state.
 */
#include "TelegramSection.h"

#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellBorderlessButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSummaryList.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The QPointer lets the task skip the call if the model has been destroyed before it runs.
QCoro::Task<void> configureTelegramBotToken(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->configureTelegramBotToken();
}

} // namespace

TelegramSection::TelegramSection(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_headerDot(new PresenceDot(6, ShellTheme::warn(), true, false)),
      m_headerLabel(new ShellLabel(QString(), shellFont(12), ShellForeground::secondary)),
      m_detail(new ShellLabel(QString(), shellFont(12), ShellForeground::secondary)),
      m_summaryList(new ShellSummaryList),
      m_guide(new ShellBorderlessButton(QString(), shellFont(11))),
      m_save(new PrimaryButton(QString()))
{
    auto* header = new QWidget;
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(6);
    headerLine->addWidget(m_headerDot, 0, Qt::AlignVCenter);
    headerLine->addWidget(m_headerLabel, 0, Qt::AlignVCenter);

    m_headerLabel->setWrapping(true);
    m_detail->setWrapping(true);

    // Records the current reset token, so the first refresh() finds it unchanged and keeps this
    // field.
    m_tokenField = newTokenField();
    // Starts with no label; refresh() sets the label and hint to match readiness.
    m_tokenRow = new OnboardingField(QString(), std::nullopt, m_tokenField);
    auto* tokenHolder = new QWidget;
    auto* tokenColumn = new QVBoxLayout(tokenHolder);
    tokenColumn->setContentsMargins(0, 2, 0, 0);
    tokenColumn->addWidget(m_tokenRow);

    connect(m_guide, &QAbstractButton::clicked, this, [this] { m_model.openRelevantTelegramGuide(); });
    // Passes no text: the model configures the token from the form text that textEdited has
    // already stored.
    connect(m_save, &QAbstractButton::clicked, this,
            [this] { startTask(configureTelegramBotToken, QPointer<ShellViewModelInterface>(&m_model)); });
    auto* actions = new ShellReflowLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(10);
    actions->setLeading(m_guide, Qt::AlignLeft);
    actions->setTrailing(m_save, Qt::AlignVCenter);

    auto* section = new ShellPageSection(tr("Telegram"), header);
    QVBoxLayout* content = section->contentLayout();
    content->setSpacing(12);
    content->addWidget(m_detail);
    content->addWidget(m_summaryList);
    content->addWidget(tokenHolder);
    content->addLayout(actions);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);
    column->addWidget(section);
    column->addStretch(1);

    connect(&m_model, &ShellViewModelInterface::changed, this, &TelegramSection::refresh);
    refresh();
}

// Each field gets a new object name, the prefix plus the reset token without braces. It also
// updates m_tokenFieldToken, which is what lets refresh()'s comparison settle after a swap.
ShellTextField* TelegramSection::newTokenField()
{
    auto* field = new ShellTextField(QString());
    field->setEchoMode(QLineEdit::Password);
    m_tokenFieldToken = m_model.secretFieldResetToken();
    field->setObjectName(tokenFieldPrefix + m_tokenFieldToken.toString(QUuid::WithoutBraces));
    // Unlike textChanged, textEdited fires only for user edits, so mirroring the form text back in
    // refresh() does not write it to the model again.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setFormText(OnboardingFormState::TextField::telegramBotToken, text);
    });
    return field;
}

void TelegramSection::refresh()
{
    const bool ready = m_model.telegramReady();
    const bool loading = m_model.isLoading();
    // The dot is ready only when the connection is ready and needs no attention. For example,
    // ready but needing attention still shows the warning tone.
    const StatusTone tone = ready && !m_model.telegramNeedsAttention() ? StatusTone::ready : StatusTone::warning;
    m_headerDot->setColor(ShellTheme::toneColor(tone));
    m_headerLabel->showText(m_model.telegramSetupState());
    m_detail->showText(m_model.telegramCapabilityDetailText());
    m_summaryList->setRows(m_model.telegramCapabilitySummaryRows());

    // A new reset token discards the typed token with its field.
    if (m_model.secretFieldResetToken() != m_tokenFieldToken) {
        // m_tokenField is reassigned before replaceField(), so the lines below already work on the
        // new field.
        m_tokenField = newTokenField();
        m_tokenRow->replaceField(m_tokenField);
    }
    // The field always mirrors the model's form text, so if the model clears that text, the field
    // empties too.
    const QString& typed = m_model.form().telegramBotToken;
    m_tokenField->showText(typed);
    m_tokenField->setPlaceholderText(ready ? tr("New bot token\u2026") : OnboardingSection::tokenPlaceholder());
    m_tokenRow->setLabel(ready ? tr("Replace bot token") : tr("Bot token from BotFather"));
    m_tokenRow->setHint(ready ? tr("Saved on this Mac. Replace only when you rotate the token or change bots.")
                              : tr("Stored in macOS Keychain on this Mac."));

    m_guide->setText(m_model.telegramGuideActionTitle());
    m_guide->setDisabled(loading);
    m_save->showTitle(ready ? tr("Replace token") : tr("Save token"));
    // A token that is only whitespace, such as "  ", leaves Save disabled.
    m_save->setDisabled(loading || typed.trimmed().isEmpty());
}

} // namespace vesk
