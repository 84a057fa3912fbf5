/*
 * Draws the dashboard's Home page from the view model and redraws it whenever the model emits
 * changed(). A Status block holds three fixed lines filled from statusRows(). An attention block,
 * shown only when attentionTitle() has a value, stacks the update row and two item lines separated
 * by dividers that refresh toggles. assistantItem and telegramItem turn the model's state into an
 * AttentionItem with a title, a detail and an optional action. showItem copies that into a line
 * and stores the callback that the line's button runs.
 */
#include "OverviewSection.h"

#include "VeskShellApp/ui/sections/AppUpdateAttentionRow.h"
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellElidedLabel.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellRowDivider.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The stack has zero spacing, so rows touch and only the dividers separate them.
QVBoxLayout* rowStack(ShellPageSection& section)
{
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    section.contentLayout()->addLayout(stack);
    return stack;
}

} // namespace

// addItemLine touches no members, so it can run in the initializer list. The order here follows
// the members' declaration order.
OverviewSection::OverviewSection(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_attention(new ShellPageSection(QString())),
      m_updateRow(new AppUpdateAttentionRow(model)),
      m_updateDivider(new ShellRowDivider),
      m_assistantLine(addItemLine()),
      m_itemDivider(new ShellRowDivider),
      m_telegramLine(addItemLine())
{
    auto* status = new ShellPageSection(tr("Status"));
    QVBoxLayout* statusStack = rowStack(*status);
    // Exactly three lines are built to match the three rows statusRows returns, since refresh
    // indexes m_statusLines by row position.
    for (int index = 0; index < 3; ++index) {
        if (index > 0)
            statusStack->addWidget(new ShellRowDivider);
        const StatusLine line = addStatusLine();
        // The label was created with the line's box as its parent, so parentWidget() yields the
        // whole line.
        statusStack->addWidget(line.label->parentWidget());
        m_statusLines.append(line);
    }

    QVBoxLayout* attentionStack = rowStack(*m_attention);
    attentionStack->addWidget(m_updateRow);
    attentionStack->addWidget(m_updateDivider);
    attentionStack->addWidget(m_assistantLine.box);
    attentionStack->addWidget(m_itemDivider);
    attentionStack->addWidget(m_telegramLine.box);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);
    column->addWidget(status);
    column->addWidget(m_attention);
    column->addStretch(1);

    // Each lambda captures a pointer to a member ItemLine, which lives as long as the section. It
    // reads action at click time, so it runs whatever showItem stored last.
    for (ItemLine* line : {&m_assistantLine, &m_telegramLine}) {
        connect(line->button, &QAbstractButton::clicked, this, [line] {
            // The action may publish a change that replaces it: run a copy.
            if (const std::function<void()> action = line->action)
                action();
        });
    }
    connect(&m_model, &ShellViewModelInterface::changed, this, &OverviewSection::refresh);
    refresh();
}

QList<OverviewSection::StatusRowData> OverviewSection::statusRows() const
{
    // Activity takes precedence: while the assistant is busy its tone is neutral even if a
    // recovery action exists. Otherwise a recovery action makes it a warning, and no recovery
    // means ready.
    StatusTone assistantTone = StatusTone::ready;
    if (m_model.assistantActivity())
        assistantTone = StatusTone::neutral;
    else if (m_model.assistantRecoveryAction())
        assistantTone = StatusTone::warning;
    return {
        {tr("Assistant"), m_model.assistantOverviewState(), assistantTone},
        {tr("Telegram"), m_model.telegramSetupState(),
         m_model.telegramNeedsAttention() ? StatusTone::warning : StatusTone::ready},
        {tr("Permissions"), tr("On demand"), StatusTone::neutral},
    };
}

std::optional<OverviewSection::AttentionItem> OverviewSection::assistantItem() const
{
    // Without a recovery action the assistant has no attention item at all.
    const std::optional<AssistantRecoveryAction> recovery = m_model.assistantRecoveryAction();
    if (!recovery)
        return std::nullopt;
    // The item starts with no action title. The lifecycle-disabled flag is carried through to the
    // button's disabled state.
    AttentionItem item{m_model.assistantStatusLabel(), m_model.assistantStatusDetail(), std::nullopt,
                       m_model.assistantLifecycleControlsDisabled(), nullptr};
    switch (*recovery) {
    case AssistantRecoveryAction::install: item.actionTitle = tr("Install Assistant"); break;
    case AssistantRecoveryAction::start: item.actionTitle = tr("Start Assistant"); break;
    // Before the first failure this case leaves no title, so the item shows without a button.
    case AssistantRecoveryAction::retryUpdate:
        // Before a repair has failed the view model is still finishing it on its own.
        if (m_model.runtimeReconciliationFailureCount() >= 1)
            item.actionTitle = tr("Try again");
        break;
    case AssistantRecoveryAction::checkStatus: item.actionTitle = tr("Check again"); break;
    }
    // An action is attached only when there is a title. It captures the model pointer, not the
    // section.
    if (item.actionTitle)
        item.action = [model = &m_model] { model->performAssistantAttentionAction(); };
    return item;
}

std::optional<OverviewSection::AttentionItem> OverviewSection::telegramItem() const
{
    if (!m_model.telegramNeedsAttention())
        return std::nullopt;
    // If Telegram is not ready, the action opens the Telegram section. If it is ready but still
    // needs attention, the action opens the relevant guide.
    AttentionItem item{m_model.telegramAttentionTitle(), m_model.telegramSetupSummary(), std::nullopt, false, nullptr};
    if (!m_model.telegramReady()) {
        item.actionTitle = tr("Open Telegram setup");
        item.action = [model = &m_model] { model->setSelectedSection(ShellSection::telegram); };
    } else {
        item.actionTitle = m_model.telegramGuideActionTitle();
        item.action = [model = &m_model] { model->openRelevantTelegramGuide(); };
    }
    return item;
}

QList<OverviewSection::AttentionItem> OverviewSection::attentionItems() const
{
    QList<AttentionItem> items;
    // Order matters: the assistant item comes before the Telegram item.
    for (std::optional<AttentionItem> item : {assistantItem(), telegramItem()}) {
        if (item)
            items.append(std::move(*item));
    }
    return items;
}

std::optional<QString> OverviewSection::attentionTitle() const
{
    const bool assistant = m_model.assistantRecoveryAction().has_value();
    const bool update = m_model.showsAppUpdateAttention();
    const bool telegram = m_model.telegramNeedsAttention();
    // An update alone gives "Vesk update", and the assistant alone gives "Assistant". Telegram
    // alone, or any two or three reasons together, gives "Needs attention".
    const int reasons = int(assistant) + int(update) + int(telegram);
    if (reasons == 0)
        return std::nullopt;
    if (reasons == 1 && update)
        return tr("Vesk update");
    if (reasons == 1 && assistant)
        return tr("Assistant");
    return tr("Needs attention");
}

OverviewSection::StatusLine OverviewSection::addStatusLine()
{
    auto* box = new QWidget;
    // All three widgets are parented to the box on creation. refresh later sets their text, dot
    // colour and activity.
    StatusLine line{new ShellLabel(QString(), shellFont(13), ShellForeground::primary, box),
                    new PresenceDot(6, ShellTheme::toneColor(StatusTone::neutral), false, false, box),
                    new ShellElidedLabel(QString(), shellFont(13), ShellForeground::secondary, box)};
    auto* state = new QHBoxLayout;
    state->setSpacing(8);
    state->addWidget(line.dot, 0, Qt::AlignVCenter);
    state->addWidget(line.value);
    // The dot and the value keep to the far end, or go under the label where the column is
    // narrow; a value longer than the room left is cut.
    auto* layout = new ShellReflowLayout(box);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    layout->setLeading(line.label);
    layout->setTrailing(state, Qt::AlignVCenter);
    return line;
}

OverviewSection::ItemLine OverviewSection::addItemLine()
{
    auto* box = new QWidget;
    ItemLine line{box, new ShellLabel(QString(), shellFont(13, QFont::Medium), ShellForeground::primary),
                  new ShellLabel(QString(), shellFont(12), ShellForeground::secondary), new PrimaryButton(QString()),
                  nullptr};
    line.title->setWrapping(true);
    line.detail->setWrapping(true);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(line.title);
    texts->addWidget(line.detail);
    auto* layout = new ShellReflowLayout(box);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    layout->setLeading(texts);
    layout->setTrailing(line.button, Qt::AlignTop);
    line.button->setContentsMargins(0, 1, 0, 0);
    return line;
}

void OverviewSection::showItem(ItemLine& line, const std::optional<AttentionItem>& item)
{
    // With no item the whole line hides and returns early, leaving the previous text in the hidden
    // widgets.
    setShown(*line.box, item.has_value());
    if (!item)
        return;
    line.title->showText(item->title);
    line.detail->showText(item->detail);
    setShown(*line.detail, !item->detail.isEmpty());
    // The button shows only when both a title and a callback exist. A retryUpdate item before any
    // failure has neither.
    const bool hasAction = item->actionTitle && item->action;
    setShown(*line.button, hasAction);
    line.button->showTitle(item->actionTitle.value_or(QString()));
    line.button->setDisabled(item->actionDisabled);
    // This stored callback is the one the click lambda copies and runs.
    line.action = item->action;
}

void OverviewSection::refresh()
{
    const QList<StatusRowData> rows = statusRows();
    // The list has three rows, matching the three lines. A row's dot is active only for the ready
    // tone.
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const StatusLine& line = m_statusLines[index];
        line.label->showText(rows[index].label);
        line.value->showFullText(rows[index].value);
        line.dot->setColor(ShellTheme::toneColor(rows[index].tone));
        line.dot->setActive(rows[index].tone == StatusTone::ready);
    }

    const std::optional<QString> title = attentionTitle();
    // With no title the whole block hides, and nothing inside it is updated.
    setShown(*m_attention, title.has_value());
    if (!title)
        return;
    m_attention->setTitle(*title);
    const bool update = m_model.showsAppUpdateAttention();
    const std::optional<AttentionItem> assistant = assistantItem();
    const std::optional<AttentionItem> telegram = telegramItem();
    setShown(*m_updateRow, update);
    // The update row's divider leads into the Telegram item only; an assistant item alone
    // after it stands without one.
    setShown(*m_updateDivider, update && telegram.has_value());
    showItem(m_assistantLine, assistant);
    // The divider between the items shows only when both the assistant and the Telegram items are
    // present.
    setShown(*m_itemDivider, assistant.has_value() && telegram.has_value());
    showItem(m_telegramLine, telegram);
}

} // namespace vesk
