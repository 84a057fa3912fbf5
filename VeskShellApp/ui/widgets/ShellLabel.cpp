#include "ShellLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include <optional>
#include <tuple>
#include <utility>

namespace vesk {

// Sections are built anew on every visit and QLabel shapes its text again for every size it
// is asked for (a wrapped one for every width, on every layout pass): a list of memories spent
// most of its time shaping the same texts. Labels showing one text in one font and frame share
// what was measured for it.
struct ShellLabel::Measures {
    struct Key {
        QString text;
        QFont font;
        int alignment;
        int format;
        // The frame's width, the margin and the indent.
        std::tuple<int, int, int> frame;
        QMargins margins;
        QSize minimum;
        QSize maximum;
        bool operator==(const Key& other) const
        {
            return std::tie(text, font, alignment, format, frame, margins, minimum, maximum)
                   == std::tie(other.text, other.font, other.alignment, other.format, other.frame, other.margins,
                               other.minimum, other.maximum);
        }
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.alignment, key.format, std::get<0>(key.frame),
                              std::get<1>(key.frame), std::get<2>(key.frame), key.margins.left(), key.margins.top(),
                              key.margins.right(), key.margins.bottom(), key.minimum.width(), key.minimum.height(),
                              key.maximum.width(), key.maximum.height());
        }
    };

    explicit Measures(Key key) : key(std::move(key)) {}

    const Key key;
    std::optional<std::pair<QSize, QSize>> hints;
    QHash<int, int> heights;
};

namespace {

QHash<ShellLabel::Measures::Key, std::shared_ptr<ShellLabel::Measures>>& measuresTable()
{
    static QHash<ShellLabel::Measures::Key, std::shared_ptr<ShellLabel::Measures>> table;
    return table;
}

bool measuresLeaveWithTheApplication = false;

// The fonts in the table must not outlive the application whose font cache they use.
void forgetMeasures()
{
    measuresTable().clear();
    measuresLeaveWithTheApplication = false;
}

std::shared_ptr<ShellLabel::Measures> sharedMeasures(ShellLabel::Measures::Key key)
{
    auto& table = measuresTable();
    if (const auto found = table.constFind(key); found != table.cend())
        return *found;
    // Bounded: a label keeps what it holds when the table is emptied.
    if (table.size() >= 4096)
        table.clear();
    if (!measuresLeaveWithTheApplication) {
        qAddPostRoutine(forgetMeasures);
        measuresLeaveWithTheApplication = true;
    }
    auto measures = std::make_shared<ShellLabel::Measures>(key);
    table.insert(std::move(key), measures);
    return measures;
}

} // namespace

ShellLabel::ShellLabel(const QString& text, const QFont& font, ShellForeground foreground, QWidget* parent)
    : QLabel(text, parent), m_foreground(foreground)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyForeground();
}

void ShellLabel::setForeground(ShellForeground foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    applyForeground();
}

void ShellLabel::setWrapping(bool wrapping)
{
    // The label adds the height-for-width flag to whatever policy it holds when wrapping
    // is set, so the policy comes first.
    setSizePolicy(wrapping ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWordWrap(wrapping);
}

void ShellLabel::showText(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

ShellLabel::Measures& ShellLabel::measures() const
{
    Measures::Key key{text(),
                      font(),
                      int(alignment() | (wordWrap() ? Qt::TextWordWrap : 0)),
                      int(textFormat()),
                      {frameWidth(), margin(), indent()},
                      contentsMargins(),
                      minimumSize(),
                      maximumSize()};
    if (!m_measures || !(m_measures->key == key))
        m_measures = sharedMeasures(std::move(key));
    return *m_measures;
}

const std::pair<QSize, QSize>& ShellLabel::hints() const
{
    Measures& known = measures();
    if (!known.hints)
        known.hints = {QLabel::sizeHint(), QLabel::minimumSizeHint()};
    return *known.hints;
}

QSize ShellLabel::sizeHint() const
{
    return hints().first;
}

QSize ShellLabel::minimumSizeHint() const
{
    QSize minimum = hints().second;
    if (wordWrap()) {
        // QLabel keeps its longest word whole; here a line holds at least one character, and a
        // square of the line's height is wide enough for any one character of the font.
        const QRect probe(0, 0, QWIDGETSIZE_MAX / 2, QWIDGETSIZE_MAX / 2);
        const int frame = probe.width() - textRect(probe.marginsRemoved(contentsMargins())).width();
        minimum.setWidth(std::max(std::min(minimum.width(), frame + fontMetrics().height()), minimumWidth()));
    }
    return minimum;
}

int ShellLabel::heightForWidth(int width) const
{
    Measures& known = measures();
    auto found = known.heights.constFind(width);
    if (found == known.heights.cend()) {
        if (known.heights.size() >= 64)
            known.heights.clear();
        found = known.heights.insert(width, laysOutItself(width) ? wrappedHeightForWidth(width)
                                                                 : QLabel::heightForWidth(width));
    }
    return *found;
}

bool ShellLabel::laysOutItself(int width) const
{
    // From QLabel's minimum width on every word fits its line, and QLabel draws the lines it
    // measured; below it a word must break inside. A right-to-left text is laid out here at
    // every width: QLabel sets a wrapped line of it that fills the width a letter to the left
    // of the label, where the letter is cut off.
    return wordWrap() && (width < hints().second.width() || text().isRightToLeft());
}

QRect ShellLabel::textRect(QRect contents) const
{
    QRect rect = contents.adjusted(margin(), margin(), -margin(), -margin());
    const int shift = std::max(indent(), 0);
    const int flags = textFlags();
    if (flags & Qt::AlignLeft)
        rect.setLeft(rect.left() + shift);
    else if (flags & Qt::AlignRight)
        rect.setRight(rect.right() - shift);
    if (flags & Qt::AlignTop)
        rect.setTop(rect.top() + shift);
    else if (flags & Qt::AlignBottom)
        rect.setBottom(rect.bottom() - shift);
    return rect;
}

int ShellLabel::textFlags() const
{
    // As QLabel does, a right-to-left text takes the mirrored alignment.
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return int(QStyle::visualAlignment(direction, alignment()));
}

qreal ShellLabel::layOut(QTextLayout& layout, int width) const
{
    // QPainter's wrapping breaks either only between words or anywhere at all; a word longer
    // than the line is the one place to break inside a word. Lines sit as QPainter sets them.
    QTextOption option(Qt::Alignment(textFlags() & Qt::AlignHorizontal_Mask));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setFont(font());
    layout.setTextOption(option);
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int ShellLabel::wrappedHeightForWidth(int width) const
{
    const QRect probe(0, 0, width, QWIDGETSIZE_MAX / 2);
    const QRect text = textRect(probe.marginsRemoved(contentsMargins()));
    QTextLayout layout(this->text());
    const int lines = int(std::ceil(layOut(layout, text.width())));
    return std::max(lines + probe.height() - text.height(), minimumHeight());
}

bool ShellLabel::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    // Qt re-resolves the inherited colours itself; the foreground is ours to recompute.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyForeground();
    return handled;
}

void ShellLabel::paintEvent(QPaintEvent* event)
{
    if (!laysOutItself(width())) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = textRect(contentsRect());
    QTextLayout layout(text());
    layOut(layout, area.width());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}

void ShellLabel::applyForeground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ShellTheme::foreground(m_foreground));
    setPalette(palette);
}

} // namespace vesk
