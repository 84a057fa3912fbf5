/*
 * Builds the setup flow's widgets once and then redraws them from the view model whenever it emits
 * changed(). The constructor makes one form per step and stores it in m_forms at the step's
 * integer value. refresh() shows only the current step's form, updates the header counter and bar,
 * and writes the model's form text back into the fields. Typing goes the other way: the bound
 * fields and the token field forward textEdited to setFormText, so the model owns the text and
 * refresh echoes it back. The primary button advances the step, or on the activate step starts the
 * asynchronous activation as a task.
 */
#include "OnboardingSection.h"

#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellProgressBar.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSummaryList.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "VeskShellApp/ui/widgets/ShellWrappingButton.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

using Field = OnboardingFormState::TextField;

// The model arrives as a QPointer, so if it has been destroyed by the time the task body runs, the
// check skips the call instead of using a dangling pointer.
QCoro::Task<void> activateOnboarding(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->activateOnboarding();
}

// The step's place in the flow, from 0; a step the flow does not visit counts as the first.
int flowPosition(OnboardingFlowStep step)
{
    // Linear search of the flow's step list. A step in the third place gives 2, and a step the
    // list does not contain gives 0, the same as the first step.
    const auto found = std::find(onboardingFlowSteps.begin(), onboardingFlowSteps.end(), step);
    return found == onboardingFlowSteps.end() ? 0 : int(found - onboardingFlowSteps.begin());
}

// Needed beside flowPosition because position 0 alone cannot tell the first step from a step
// outside the flow.
bool isInFlow(OnboardingFlowStep step)
{
    return std::find(onboardingFlowSteps.begin(), onboardingFlowSteps.end(), step) != onboardingFlowSteps.end();
}

// Notes are 12-point wrapping labels in the secondary colour by default. The missing-token note
// passes the warn colour instead.
ShellLabel* note(const QString& text, ShellForeground foreground = ShellForeground::secondary)
{
    auto* label = new ShellLabel(text, shellFont(12), foreground);
    label->setWrapping(true);
    return label;
}

// A form's column with the step's spacing.
QVBoxLayout* formColumn(QWidget* form, int spacing)
{
    // The layout is installed on the form itself, so the form owns it. The zero margins leave the
    // section's outer spacing to separate the form from the header.
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// `widget` with `top` of padding above it.
QWidget* paddedTop(QWidget* widget, int top)
{
    // The holder is the widget that refresh later hides through parentWidget(). Hiding a note this
    // way also hides its padding.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, top, 0, 0);
    column->addWidget(widget);
    return holder;
}

} // namespace

OnboardingSection::OnboardingSection(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new ShellLabel(QString(), shellFont(15, QFont::DemiBold), ShellForeground::primary)),
      m_counter(new ShellLabel(QString(), shellFont(12, QFont::Medium), ShellForeground::secondary)),
      m_bar(new ShellProgressBar(3))
{
    m_title->setWrapping(true);
    auto* headline = new ShellReflowLayout;
    headline->setSpacing(8);
    headline->setLeading(m_title);
    headline->setTrailing(m_counter, Qt::AlignVCenter);
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    header->addLayout(headline);
    header->addWidget(m_bar);

    // Each form sits at its step's integer value in a four-slot array. currentForm, focusStepForm
    // and refresh all index the same array with the model's step.
    m_forms[int(OnboardingFlowStep::about)] = buildAboutForm();
    m_forms[int(OnboardingFlowStep::telegram)] = buildTelegramForm();
    m_forms[int(OnboardingFlowStep::preferences)] = buildPreferencesForm();
    m_forms[int(OnboardingFlowStep::activate)] = buildActivateForm();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addLayout(header);
    // Only the current step's form shows; hidden forms take no room or spacing.
    auto* forms = new QVBoxLayout;
    forms->setSpacing(0);
    // All four forms go into the layout up front. refresh decides which one is visible.
    for (QWidget* form : m_forms)
        forms->addWidget(form);
    column->addLayout(forms);
    column->addWidget(buildActionBar());

    // Connecting first and then calling refresh() fills every widget from the model's current
    // state, since no changed() has fired yet.
    connect(&m_model, &ShellViewModelInterface::changed, this, &OnboardingSection::refresh);
    refresh();
}

QString OnboardingSection::stepTitle() const
{
    return m_title->text();
}

QString OnboardingSection::stepCounter() const
{
    return m_counter->text();
}

double OnboardingSection::progressFraction() const
{
    return m_bar->fraction();
}

QWidget* OnboardingSection::currentForm() const
{
    // Indexes by the model's step directly, so it returns that step's form even when the step is
    // outside the flow.
    return m_forms[int(m_model.onboardingStep())];
}

ShellTextField* OnboardingSection::tokenField() const
{
    return m_tokenField;
}

// The field is kept with its enum value as an int, so refresh can write the model's text back into
// it. The lambda captures the same value.
ShellTextField* OnboardingSection::boundField(const QString& placeholder, int field)
{
    auto* edit = new ShellTextField(placeholder);
    // QLineEdit emits textEdited only for user edits, not for programmatic text changes. So
    // refresh writing the text back does not loop into setFormText.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& text) { m_model.setFormText(Field(field), text); });
    m_boundFields.append({edit, field});
    return edit;
}

QWidget* OnboardingSection::buildAboutForm()
{
    auto* form = new QWidget;
    QVBoxLayout* column = formColumn(form, 18);
    column->addWidget(new OnboardingField(tr("What should Vesk call you?"), std::nullopt,
                                          boundField(tr("Your first name"), int(Field::preferredName))));
    column->addWidget(new OnboardingField(tr("What do you do?"), std::nullopt,
                                          boundField(tr("Founder, designer, parent\u2026"), int(Field::profession))));
    column->addWidget(
        new OnboardingField(tr("Where do you live?"), std::nullopt, boundField(tr("City"), int(Field::city))));
    column->addWidget(new OnboardingField(tr("Can you share your postal/ZIP code?"),
                                          tr("Optional \u2014 helps Vesk give you accurate weather and local info."),
                                          boundField(tr("e.g. 10115"), int(Field::postalCode))));

    auto* privacy = new QWidget;
    auto* row = new QHBoxLayout(privacy);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(10);
    row->addWidget(paddedTop(new ShellSymbolLabel(QStringLiteral("lock.shield"), 13, ShellForeground::accent), 1), 0,
                   Qt::AlignTop);
    row->addWidget(note(tr("Everything you enter stays on this Mac. Vesk never sends it to a server, and it's never "
                           "used for tracking or training.")),
                   1, Qt::AlignTop);
    column->addWidget(privacy);
    return form;
}

QString OnboardingSection::tokenPlaceholder()
{
    return tr("123456789:AAE\u2026");
}

// Password echo hides the token as it is typed. The object name carries the model's current reset
// token after tokenFieldPrefix.
ShellTextField* OnboardingSection::newTokenField()
{
    auto* field = new ShellTextField(tokenPlaceholder());
    field->setEchoMode(QLineEdit::Password);
    // Recording the token here keeps refresh's comparison equal until the model issues a new reset
    // token.
    m_tokenFieldToken = m_model.secretFieldResetToken();
    field->setObjectName(tokenFieldPrefix + m_tokenFieldToken.toString(QUuid::WithoutBraces));
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setFormText(Field::telegramBotToken, text); });
    return field;
}

QWidget* OnboardingSection::buildTelegramForm()
{
    auto* form = new QWidget;
    QVBoxLayout* column = formColumn(form, 18);
    // Both the field and its row are kept because refresh swaps a fresh field into the same row.
    m_tokenField = newTokenField();
    m_tokenRow = new OnboardingField(tr("Bot token from BotFather"), std::nullopt, m_tokenField);
    column->addWidget(m_tokenRow);

    m_guide = new ShellWrappingButton(QString());
    m_guide->setAutoDefault(false);
    // The button starts without a title; refresh sets it from the model on every change.
    connect(m_guide, &QAbstractButton::clicked, this, [this] { m_model.openRelevantTelegramGuide(); });
    auto* guideRow = new QHBoxLayout;
    guideRow->addStretch(1);
    guideRow->addWidget(m_guide);
    column->addLayout(guideRow);

    // The summary starts empty. refresh fills it and hides its padded holder when Telegram is
    // ready or the summary is empty.
    m_telegramSummary = note(QString());
    column->addWidget(paddedTop(m_telegramSummary, 2));
    return form;
}

QWidget* OnboardingSection::buildPreferencesForm()
{
    auto* form = new QWidget;
    formColumn(form, 16)->addWidget(note(tr("Vesk finishes the rest of setup automatically when you continue.")));
    return form;
}

QWidget* OnboardingSection::buildActivateForm()
{
    auto* form = new QWidget;
    QVBoxLayout* column = formColumn(form, 14);
    auto* confirm = new ShellLabel(tr("Confirm everything"), shellFont(13, QFont::DemiBold), ShellForeground::primary);
    confirm->setWrapping(true);
    column->addWidget(confirm);
    m_summaryList = new ShellSummaryList;
    column->addWidget(m_summaryList);
    // Both notes are built here, and refresh shows exactly one of them depending on
    // telegramStepReady.
    m_readyNote = note(tr("Continuing saves the token, starts Vesk in the background, and lets the first private "
                          "Telegram message begin onboarding."));
    m_missingNote = note(tr("Add the Telegram bot token before Vesk can start."), ShellForeground::warn);
    column->addWidget(paddedTop(m_readyNote, 4));
    column->addWidget(paddedTop(m_missingNote, 4));
    return form;
}

QWidget* OnboardingSection::buildActionBar()
{
    auto* bar = new QWidget;
    auto* row = new ShellReflowLayout(bar);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(10);
    m_back = new ShellWrappingButton(tr("Back"));
    m_back->setAutoDefault(false);
    m_primary = new PrimaryButton(QString());
    row->setLeading(m_back, Qt::AlignLeft);
    row->setTrailing(m_primary, Qt::AlignVCenter);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_model.goToPreviousOnboardingStep(); });
    connect(m_primary, &QAbstractButton::clicked, this, &OnboardingSection::pressPrimary);
    return bar;
}

// On the activate step the press starts the asynchronous activation instead of advancing. Every
// other step just asks the model for the next step.
void OnboardingSection::pressPrimary()
{
    if (m_model.onboardingStep() == OnboardingFlowStep::activate)
        startTask(activateOnboarding, QPointer<ShellViewModelInterface>(&m_model));
    else
        m_model.advanceOnboardingStep();
}

// Only a show caused by the program, not one coming from the window system, moves focus. Restoring
// the window therefore does not pull the cursor back to the first field.
void OnboardingSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        focusStepForm();
}

// Recording the step lets refresh refocus only when the step really changes.
void OnboardingSection::focusStepForm()
{
    // Each step opens with the insertion point in its first field, so typing fills the form.
    const OnboardingFlowStep step = m_model.onboardingStep();
    m_focusedStep = step;
    OnboardingField::focusFirstIn(*m_forms[int(step)]);
}

void OnboardingSection::refresh()
{
    const OnboardingFlowStep step = m_model.onboardingStep();
    const bool loading = m_model.isLoading();
    const bool telegramReady = m_model.telegramStepReady();

    // The titles are indexed by the step's integer value, in the same order as the m_forms slots.
    const QString titles[4] = {tr("About You"), tr("Connect Telegram"), tr("Setup Preferences"), tr("Start Vesk")};
    m_title->showText(titles[int(step)]);
    const int count = int(onboardingFlowSteps.size());
    // With a flow of three steps, the second step gives "Step 2 of 3". A step outside the flow
    // counts as position 0 and shows "Step 1". std::min keeps the number from exceeding the count.
    const int number = std::min(flowPosition(step) + 1, count);
    m_counter->showText(tr("Step ") + QString::number(number) + tr(" of ") + QString::number(count));
    m_bar->setProgress(number, count);
    // Every step is visited, including those outside the flow, so each form except the current one
    // ends up hidden.
    for (const OnboardingFlowStep candidate : allOnboardingFlowSteps)
        setShown(*m_forms[int(candidate)], candidate == step);
    // A model change that keeps the same step, such as typing, leaves the focus where it is. Only
    // a step change while the section is visible moves it.
    if (isVisible() && m_focusedStep != step)
        focusStepForm();

    const OnboardingFormState& form = m_model.form();
    // The model's text is pushed into each bound field, so the fields always mirror the form
    // state.
    for (const auto& [edit, field] : m_boundFields)
        edit->showText(form.text(Field(field)));

    // A new reset token discards the typed token with its field.
    if (m_model.secretFieldResetToken() != m_tokenFieldToken) {
        // The new field replaces the old one in its row, so whatever the old field held goes with
        // it. newTokenField records the new token, so this runs once per reset.
        m_tokenField = newTokenField();
        m_tokenRow->replaceField(m_tokenField);
    }
    m_tokenField->showText(form.telegramBotToken);
    std::optional<QString> tokenHint;
    // A doctor report, when present, supplies the hint from the secret's presence and source.
    // Without one, the row shows the fixed default hint.
    if (const std::optional<PackagedDoctorReport>& doctor = m_model.doctor())
        tokenHint = secretStatusLabel(doctor->telegram.botTokenPresent, doctor->telegram.botTokenSource);
    m_tokenRow->setHint(tokenHint.value_or(
        tr("Use the verified BotFather account in Telegram. The token is stored in macOS Keychain on this Mac.")));
    m_guide->setText(m_model.telegramGuideActionTitle());
    const QString summary = m_model.telegramSetupSummary();
    m_telegramSummary->showText(summary);
    // The summary shows only while Telegram is not ready and the summary has text. Hiding the
    // holder removes its padding too.
    setShown(*m_telegramSummary->parentWidget(), !telegramReady && !summary.isEmpty());

    m_summaryList->setRows(m_model.onboardingSummaryRows());
    setShown(*m_readyNote->parentWidget(), telegramReady);
    setShown(*m_missingNote->parentWidget(), !telegramReady);

    // Back shows only on steps past the first; a step outside the flow never shows it. Back is
    // disabled while the model is loading.
    setShown(*m_back, isInFlow(step) && flowPosition(step) > 0);
    m_back->setDisabled(loading);
    m_primary->showTitle(step == OnboardingFlowStep::activate ? tr("Set Up Vesk") : tr("Continue"));
    const bool needsToken = step == OnboardingFlowStep::telegram || step == OnboardingFlowStep::activate;
    // The primary button is disabled while loading. On the telegram and activate steps it also
    // stays disabled until the Telegram step is ready.
    m_primary->setDisabled(loading || (needsToken && !telegramReady));
}

} // namespace vesk
