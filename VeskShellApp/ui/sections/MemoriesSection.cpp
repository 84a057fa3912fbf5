/*
 * Builds the Memories section: a list with one row per memory, or a card of starter examples when
 * there is none, plus a refresh button, an add button and a guidance line from the view model.
 * Each `changed` signal from the view model runs `refresh`, which sets the title and button states
 * and rebuilds the list through `refreshList`. The editor sheet is created lazily by `showEditor`,
 * keeps the draft in the section through its signals, and saves through a coroutine that closes it
 * only when the view model reports success. Dates in the rows come from one shared
 * `MemoryTimestampFormat` per locale and zone.
 */
#include "MemoriesSection.h"

#include "VeskShellApp/ui/sections/MemoryEditorSheet.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellBorderlessButton.h"
#include "VeskShellApp/ui/widgets/ShellFlowLayout.h"
#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellSymbols.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <utility>

namespace vesk {

namespace {

// Holds only a guarded pointer to the view model, so a task that starts after the model is gone
// does nothing.
QCoro::Task<void> refreshMemories(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->refreshMemories();
}

// The control background in a rounded frame of the divider colour at 0.7; a control that has
// keyboard focus wears the focus ring over the frame.
void paintCard(QWidget& widget, qreal radius)
{
    // Insetting the rectangle by half a pixel puts the 1-pixel stroke on pixel centres, so the
    // antialiased frame stays sharp and inside the widget.
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, ShellTheme::controlBackground());
    QColor stroke = ShellTheme::divider();
    // Scales the divider's own alpha: a fully opaque divider is drawn at 0.7, and one at 0.5 is
    // drawn at 0.35.
    stroke.setAlphaF(stroke.alphaF() * 0.7);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
    if (ShellFocusRing::shows(widget))
        ShellFocusRing::paint(painter, QRectF(widget.rect()), radius);
}

// A short text (a meta line's, a note's): it wraps only where it is narrower than its line.
// QLabel would prefer a short wrapping text in a quarter of eighty characters, and so break a
// date in two at any width of the window.
class ShortText : public ShellLabel {
public:
    ShortText(const QString& text, ShellForeground foreground) : ShellLabel(text, shellFont(11), foreground)
    {
        setWrapping(true);
    }

    QSize sizeHint() const override
    {
        // Flags 0 measure the text unwrapped, so the preferred width is the whole line and
        // wrapping starts only once the layout gives less than that.
        const int width = fontMetrics().size(0, text()).width();
        return QSize(width, heightForWidth(width));
    }
};

class EmptyStateCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintCard(*this, 12); }
};

// One example to start a memory with: a sparkle and the example, on a small card.
class StarterButton : public QAbstractButton {
public:
    explicit StarterButton(const QString& example)
    {
        setText(example);
        // The accessible name carries the full example, because the child labels never take mouse
        // events and are not the control.
        setAccessibleName(MemoriesSection::tr("Start memory with example: ") + example);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab, where it shows its focus ring; a click starts without focusing.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* sparkle = new ShellSymbolLabel(QStringLiteral("sparkles"), 11, ShellForeground::accent);
        auto* sparkleHolder = new QWidget;
        auto* sparkleColumn = new QVBoxLayout(sparkleHolder);
        // The 1-pixel top margin lowers the sparkle so it lines up with the first line of the
        // label beside it.
        sparkleColumn->setContentsMargins(0, 1, 0, 0);
        sparkleColumn->addWidget(sparkle);
        auto* label = new ShellLabel(example, shellFont(12), ShellForeground::primary);
        label->setWrapping(true);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(8);
        line->addWidget(sparkleHolder, 0, Qt::AlignTop);
        line->addWidget(label, 1, Qt::AlignTop);
        // Both children let mouse events through, so a click anywhere on the card reaches the
        // button and emits `clicked`.
        for (QWidget* child : {static_cast<QWidget*>(sparkleHolder), static_cast<QWidget*>(label)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // QAbstractButton has no size of its own, so all three sizing methods defer to the layout;
    // height-for-width lets a wrapped example grow taller in a narrow window.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override { paintCard(*this, 8); }
};

QWidget* paddedHolder(QLayout* content, int left, int top, int right, int bottom)
{
    auto* holder = new QWidget;
    // The layout is installed before its margins are set; the holder then owns the layout and
    // every widget in it.
    holder->setLayout(content);
    content->setContentsMargins(left, top, right, bottom);
    return holder;
}

} // namespace

// Dates as one locale writes them in one zone. ICU takes far longer to build the pattern
// generator and the format than to format a date (about 2 ms, a section's whole entry), so
// the rows of every list in that locale and zone share one.
class MemoryTimestampFormat {
public:
    static std::shared_ptr<MemoryTimestampFormat> shared(const QLocale& locale, const QTimeZone& zone)
    {
        // One cached instance: asking again with the same locale and zone returns it, and a
        // different pair replaces it. Rows built earlier keep the old instance alive through their
        // own shared pointers.
        static std::shared_ptr<MemoryTimestampFormat> last;
        if (!last || last->m_locale != locale || last->m_zone != zone)
            last = std::make_shared<MemoryTimestampFormat>(locale, zone);
        return last;
    }

    MemoryTimestampFormat(const QLocale& locale, const QTimeZone& zone)
        : m_locale(locale), m_zone(zone), m_icuLocale(locale.name().toUtf8().constData())
    {
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(m_icuLocale, m_status));
        icu::UnicodeString pattern;
        if (U_SUCCESS(m_status))
            pattern = generator->getBestPattern(icu::UnicodeString("yMMMdjmm"), m_status);
        m_format = std::make_unique<icu::SimpleDateFormat>(pattern, m_icuLocale, m_status);
        const QByteArray zoneId = zone.id();
        std::unique_ptr<icu::TimeZone> icuZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.data())));
        m_zoneKnown = *icuZone != icu::TimeZone::getUnknown();
        // `adoptTimeZone` takes ownership, hence `release`. When the zone is not adopted, the
        // unique_ptr frees it and the format keeps ICU's default zone until `format` adopts a
        // fixed offset.
        if (m_zoneKnown && U_SUCCESS(m_status))
            m_format->adoptTimeZone(icuZone.release());
    }

    QString format(qint64 milliseconds)
    {
        // The runtime counts milliseconds; the moment is that count over 1000 in seconds, the
        // fraction kept.
        const double seconds = double(milliseconds) / 1000.0;
        if (U_FAILURE(m_status)) {
            // With no usable ICU format, Qt's short format in the same zone is used, so a row
            // still shows a date.
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), m_zone);
            return m_locale.toString(moment, QLocale::ShortFormat);
        }
        if (!m_zoneKnown) {
            // A zone ICU does not know by name keeps at least its offset at that moment.
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
            const QByteArray zoneId = m_zone.id();
            // The offset is read for this moment only, in seconds, and ICU wants milliseconds:
            // +3600 s becomes 3600000. A new fixed zone is adopted on each call, replacing the
            // previous one, so every date gets its own offset.
            m_format->adoptTimeZone(new icu::SimpleTimeZone(m_zone.offsetFromUtc(moment) * 1000,
                                                            icu::UnicodeString::fromUTF8(zoneId.data())));
        }
        icu::UnicodeString text;
        // UDate is a double count of milliseconds since 1970 UTC.
        m_format->format(UDate(seconds * 1000.0), text);
        // The UTF-16 buffer is copied into a QString of `length()` code units. ICU's buffer has no
        // guaranteed terminator, which is why the length is passed.
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }

private:
    QLocale m_locale;
    QTimeZone m_zone;
    icu::Locale m_icuLocale;
    UErrorCode m_status = U_ZERO_ERROR;
    std::unique_ptr<icu::SimpleDateFormat> m_format;
    bool m_zoneKnown = false;
};

MemoriesSection::MemoriesSection(ShellViewModelInterface& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_refresh(ShellBorderlessButton::symbol(QStringLiteral("arrow.clockwise"), 11, tr("Refresh memories"))),
      m_add(new PrimaryButton(tr("Add memory"))),
      m_list(new ShellLazyColumn),
      m_guidance(new ShellLabel(QString(), shellFont(12), ShellForeground::secondary))
{
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setToolTip(tr("Add memory"));
    // The task holds the model through a QPointer, so a refresh still running when the model goes
    // away does not touch it.
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { startTask(refreshMemories, QPointer<ShellViewModelInterface>(&m_model)); });
    connect(m_add, &QAbstractButton::clicked, this, [this] { presentCreateEditor(QString()); });
    auto* trailing = new QWidget;
    auto* accessory = new ShellFlowLayout(trailing);
    accessory->setSpacing(8);
    accessory->addWidget(m_refresh);
    accessory->addWidget(m_add);

    // The empty state must be built before the `refresh` call below, because it creates
    // `m_addFirst`, which `refresh` enables and disables.
    m_emptyState = buildEmptyState();
    m_page = new ShellPageSection(QString(), trailing);
    m_page->contentLayout()->addWidget(m_list);
    m_page->contentLayout()->addWidget(m_emptyState);

    m_guidance->setWrapping(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(m_page);
    column->addWidget(m_guidance);
    column->addStretch(1);

    // Every change in the view model rebuilds the title, buttons, guidance and list; the direct
    // call after it fills them once at construction.
    connect(&m_model, &ShellViewModelInterface::changed, this, &MemoriesSection::refresh);
    refresh();
}

MemoriesSection::~MemoriesSection()
{
    // The sheet goes with the section; nothing it says on its way out may reach the
    // section, which is half gone by then.
    if (m_sheet)
        m_sheet->disconnect(this);
}

QString MemoriesSection::memoriesHeader(qsizetype count)
{
    if (count == 0)
        return tr("Memories");
    if (count == 1)
        return tr("1 memory");
    // Counts above one append the translated suffix to the number, so 12 gives "12" plus "
    // memories".
    return QString::number(count) + tr(" memories");
}

std::optional<QString> MemoriesSection::memoryKindLabel(const QString& kind)
{
    // Matching is exact and case-sensitive: "Goal" or "goals" get no label, and the row then shows
    // no kind.
    if (kind == u"preference")
        return tr("Preference");
    if (kind == u"constraint")
        return tr("Constraint");
    if (kind == u"relationship")
        return tr("Relationship");
    if (kind == u"routine")
        return tr("Routine");
    if (kind == u"goal")
        return tr("Goal");
    return std::nullopt;
}

QString MemoriesSection::formattedTimestamp(qint64 milliseconds, const QLocale& locale, const QTimeZone& zone)
{
    // Builds a fresh formatter for each call and does not use the shared cache.
    return MemoryTimestampFormat(locale, zone).format(milliseconds);
}

QWidget* MemoriesSection::buildEmptyState()
{
    auto* card = new EmptyStateCard;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto* title = new ShellLabel(tr("Tell Vesk something it should remember."), shellFont(14, QFont::DemiBold),
                                 ShellForeground::primary);
    title->setWrapping(true);
    column->addWidget(title);
    auto* explanation = new ShellLabel(tr("Memories are small details about you, your preferences, or your routines. "
                                          "Vesk uses them later so you do not have to repeat yourself."),
                                       shellFont(12), ShellForeground::secondary);
    explanation->setWrapping(true);
    column->addWidget(explanation);

    auto* examples = new QVBoxLayout;
    examples->setSpacing(8);
    auto* examplesTitle
        = new ShellLabel(tr("Try starting with one of these:"), shellFont(12, QFont::Medium), ShellForeground::primary);
    examplesTitle->setWrapping(true);
    examples->addWidget(examplesTitle);
    for (const QString& example : starterMemoryExamples) {
        auto* starter = new StarterButton(example);
        // The example is captured by value, so each card opens the editor with its own text as the
        // draft.
        connect(starter, &QAbstractButton::clicked, this, [this, example] { presentCreateEditor(example); });
        examples->addWidget(starter);
    }
    column->addLayout(examples);

    m_addFirst = new PrimaryButton(tr("Add your first memory"));
    m_addFirst->setSymbol(QStringLiteral("plus"));
    connect(m_addFirst, &QAbstractButton::clicked, this, [this] { presentCreateEditor(QString()); });
    auto* actions = new ShellFlowLayout;
    actions->setSpacing(10);
    actions->addWidget(m_addFirst);
    // ShortText keeps this note on one line beside the button until the flow layout is narrower
    // than the note.
    actions->addWidget(new ShortText(tr("You can edit it later."), ShellForeground::secondary));
    column->addLayout(actions);
    return card;
}

QWidget* MemoriesSection::memoryRow(const PackagedMemoryRecord& memory, MemoryTimestampFormat& dates)
{
    auto* text = new ShellLabel(memory.text, shellFont(13), ShellForeground::primary);
    text->setWrapping(true);
    auto* meta = new ShellFlowLayout;
    meta->setSpacing(8);
    const auto metaText = [meta](const QString& value, ShellForeground foreground) {
        meta->addWidget(new ShortText(value, foreground));
    };
    // Meta items run in a fixed order: kind, pinned, updated, then last used. The flow layout
    // wraps them as a whole when space runs out.
    if (const std::optional<QString> kind = memoryKindLabel(memory.kind))
        metaText(*kind, ShellForeground::secondary);
    if (memory.pinned)
        metaText(tr("Pinned"), ShellForeground::accent);
    metaText(tr("Updated ") + dates.format(memory.updatedAt), ShellForeground::tertiary);
    if (memory.lastUsedAt)
        metaText(tr("\u00b7 Used ") + dates.format(*memory.lastUsedAt), ShellForeground::tertiary);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(text);
    texts->addLayout(meta);

    auto* edit = ShellBorderlessButton::symbol(QStringLiteral("pencil"), 12, tr("Edit memory"));
    // The record is captured by value, so the pencil edits the memory as it was when this row was
    // built; a changed memory gets a new row from `refreshList`.
    connect(edit, &QAbstractButton::clicked, this, [this, memory] { presentEditEditor(memory); });
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    line->addLayout(texts, 1);
    line->addSpacing(12);
    line->addWidget(edit, 0, Qt::AlignTop);
    return paddedHolder(line, 0, 12, 0, 12);
}

void MemoriesSection::presentCreateEditor(const QString& text)
{
    // Clearing the edited memory makes the sheet a create sheet, titled "Add Memory" with a "Save"
    // action.
    m_editingMemory.reset();
    m_draftText = text;
    showEditor();
}

void MemoriesSection::presentEditEditor(const PackagedMemoryRecord& memory)
{
    m_editingMemory = memory;
    m_draftText = memory.text;
    showEditor();
}

void MemoriesSection::dismissEditor()
{
    m_isShowingEditor = false;
    if (MemoryEditorSheet* sheet = m_sheet) {
        // `m_sheet` is nulled and the sheet disconnected before it hides, so nothing the sheet
        // emits while hiding, such as `finished`, reaches `sheetClosed`. `deleteLater` leaves the
        // object alive until control returns to the event loop.
        m_sheet = nullptr;
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
    m_editingMemory.reset();
    m_draftText.clear();
}

void MemoriesSection::saveCurrentDraft()
{
    // The edited memory and draft text are copied into the task now, so typing after Save does not
    // change what is saved.
    startTask(&MemoriesSection::saveDraft, QPointer<MemoriesSection>(this), QPointer<ShellViewModelInterface>(&m_model),
              m_editingMemory, m_draftText);
}

QCoro::Task<void> MemoriesSection::saveDraft(CancelToken, QPointer<MemoriesSection> self,
                                             QPointer<ShellViewModelInterface> model,
                                             std::optional<PackagedMemoryRecord> memory, QString text)
{
    // The pointers are checked once before the save; after the await, only `self` is checked
    // again.
    if (!self || !model)
        co_return;
    bool saved = false;
    if (memory) {
        auto updating = model->updateMemory(*memory, text);
        saved = co_await updating;
    } else {
        auto creating = model->createMemory(text);
        saved = co_await creating;
    }
    // The section may have been replaced while the save ran; the save stands, the sheet
    // went with the section.
    if (self && saved)
        self->dismissEditor();
}

void MemoriesSection::showEditor()
{
    const QString title = m_editingMemory ? tr("Edit Memory") : tr("Add Memory");
    const QString action = m_editingMemory ? tr("Update") : tr("Save");
    m_isShowingEditor = true;
    // An open sheet is reused: only its titles and text change. `setText` ignores equal text, so
    // the caret stays where it was.
    if (m_sheet) {
        m_sheet->setTitles(title, action);
        m_sheet->setText(m_draftText);
        return;
    }
    // The sheet starts disabled for saving when the model is already loading; after that,
    // `refresh` keeps it in step through `setSaving`.
    m_sheet = new MemoryEditorSheet(title, action, m_draftText, m_model.isLoading(), this);
    connect(m_sheet, &MemoryEditorSheet::textEdited, this, [this](const QString& text) { m_draftText = text; });
    connect(m_sheet, &MemoryEditorSheet::cancelRequested, this, &MemoriesSection::dismissEditor);
    connect(m_sheet, &MemoryEditorSheet::saveRequested, this, &MemoriesSection::saveCurrentDraft);
    // `finished` covers closes made outside the buttons, such as the window's close button. Cancel
    // and Save take their own paths.
    connect(m_sheet, &QDialog::finished, this, &MemoriesSection::sheetClosed);
    // `open` shows the sheet window-modal and returns at once, so the section keeps handling the
    // model's changes while it shows.
    m_sheet->open();
}

void MemoriesSection::sheetClosed()
{
    // Closed by the window manager: only the flag follows; the draft and the edited memory
    // stay until the next opening sets them again.
    m_isShowingEditor = false;
    if (MemoryEditorSheet* sheet = m_sheet) {
        m_sheet = nullptr;
        sheet->deleteLater();
    }
}

void MemoriesSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows the application makes itself, not window-system ones such as restoring a
    // minimised window, trigger a load, and only while no report exists yet.
    if (!event->spontaneous() && !m_model.memoriesReport())
        startTask(refreshMemories, QPointer<ShellViewModelInterface>(&m_model));
}

void MemoriesSection::refresh()
{
    const std::optional<PackagedMemoriesReport>& report = m_model.memoriesReport();
    const bool loading = m_model.isLoading();
    const bool canCreate = m_model.canCreateMemory();
    // A missing report counts as zero memories, so the title reads "Memories".
    m_page->setTitle(memoriesHeader(report ? report->memories.size() : 0));
    m_refresh->setDisabled(loading);
    // Both add buttons need an idle model that allows creating; refresh stays usable whenever the
    // model is not loading.
    m_add->setDisabled(loading || !canCreate);
    m_addFirst->setDisabled(loading || !canCreate);
    m_guidance->showText(m_model.memoryCreateTargetSummary());
    // The guidance turns to the warning colour when memories cannot be created, since it then
    // explains why.
    m_guidance->setForeground(canCreate ? ShellForeground::secondary : ShellForeground::warn);
    refreshList();
    if (m_sheet)
        m_sheet->setSaving(loading);
}

void MemoriesSection::refreshList()
{
    const std::optional<PackagedMemoriesReport>& report = m_model.memoriesReport();
    const bool hasMemories = report && !report->memories.isEmpty();
    // With no report, or an empty one, the list hides and the starter card shows.
    setShown(*m_list, hasMemories);
    setShown(*m_emptyState, !hasMemories);
    const QList<PackagedMemoryRecord> memories = hasMemories ? report->memories : QList<PackagedMemoryRecord>();
    // Before the first call `m_shownMemories` is empty, and an empty optional never equals a list.
    // The first call therefore always builds, even for no memories.
    if (m_shownMemories == memories)
        return;
    const QList<PackagedMemoryRecord> previous
        = std::exchange(m_shownMemories, memories).value_or(QList<PackagedMemoryRecord>());
    // A memory's row follows its id: an edit, an addition or a reload leaves the user's place
    // and focus with the memories they were on, and the rows of the memories unchanged as
    // they are.
    QHash<qint64, qsizetype> previousRows;
    for (qsizetype row = 0; row < previous.size(); ++row)
        previousRows.insert(previous[row].id, row);
    // The formatter is fetched again on each rebuild, so a change of locale or system zone reaches
    // the next rows built.
    m_dates = MemoryTimestampFormat::shared(QLocale(), QTimeZone::systemTimeZone());
    m_list->setRows(
        memories.size(), [this](qsizetype index) { return memoryRow(m_shownMemories->at(index), *m_dates); },
        [&previous, &previousRows, &memories](qsizetype index) {
            const qsizetype row = previousRows.value(memories[index].id, -1);
            // Old row index by id, or -1 for a new memory, and whether the record is unchanged.
            // Going from [A id 5, B id 7] to [B id 7 edited, C id 9] gives (1, false) and (-1,
            // false).
            return ShellLazyColumn::Origin{row, row >= 0 && previous[row] == memories[index]};
        });
}

} // namespace vesk
