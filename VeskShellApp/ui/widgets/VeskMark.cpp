/*
 * Draws the product mark in a fixed square: the application's window icon when it is usable,
 * otherwise an accent rounded square with a white letter. cachedAppIcon decides the icon once per
 * process through usableIcon, and the one-argument constructor hands it to each mark. Every
 * constructor also installs, once per process, an accessibility factory that reports each mark as
 * an invisible graphic.
 */
#include "VeskMark.h"

#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <mutex>

namespace vesk {

namespace {

// Reports every mark as invisible, which assistive technologies skip.
class HiddenMarkAccessibility : public QAccessibleWidget {
public:
    explicit HiddenMarkAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// Any other class or object returns null, leaving it to other factories or Qt's default.
QAccessibleInterface* markAccessibility(const QString& className, QObject* object)
{
    if (className == QLatin1String("vesk::VeskMark") && object && object->isWidgetType())
        return new HiddenMarkAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

void hideMarksFromAccessibility()
{
    static std::once_flag installed;
    // call_once stops the factory from being installed again for each mark created after the
    // first.
    std::call_once(installed, [] { QAccessible::installFactory(markAccessibility); });
}

} // namespace

VeskMark::VeskMark(qreal size, QWidget* parent) : VeskMark(size, cachedAppIcon(), parent) {}

VeskMark::VeskMark(qreal size, std::optional<QIcon> icon, QWidget* parent)
    : QWidget(parent), m_size(size), m_icon(std::move(icon))
{
    hideMarksFromAccessibility();
    // Rounded up so a fractional size still fits: 24.5 gives a 25-pixel widget, and paintEvent
    // centres the mark inside it.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

std::optional<QIcon> VeskMark::usableIcon(bool applicationExists, const QIcon& icon)
{
    if (!applicationExists || icon.isNull())
        return std::nullopt;
    // Asks how large the icon can be drawn within 1024 square; an icon with no usable image
    // answers with an empty size.
    const QSize largest = icon.actualSize(QSize(1024, 1024));
    if (largest.width() <= 0 || largest.height() <= 0)
        return std::nullopt;
    return icon;
}

const std::optional<QIcon>& VeskMark::cachedAppIcon()
{
    // A function-local static, so the first call fixes the result and an icon set on the
    // application afterwards is not seen.
    static const std::optional<QIcon> icon = usableIcon(
        QGuiApplication::instance() != nullptr, QGuiApplication::instance() ? QGuiApplication::windowIcon() : QIcon());
    return icon;
}

void VeskMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    if (m_icon) {
        m_icon->paint(&painter, frame.toAlignedRect());
        return;
    }
    QPainterPath square;
    // Corners at 0.22 of the side, for example 5.28 for a 24 mark.
    square.addRoundedRect(frame, m_size * 0.22, m_size * 0.22);
    painter.fillPath(square, ShellTheme::accent());

    // The letter is 0.62 of the side and drawn centred, shifted up by 0.02 of the side, which is
    // about half a pixel at 24.
    QFont letterFont = shellFont(m_size * 0.62, QFont::DemiBold);
    painter.setFont(letterFont);
    painter.setPen(Qt::white);
    painter.drawText(frame.translated(0, m_size * -0.02), Qt::AlignCenter, tr("v"));
}

} // namespace vesk
