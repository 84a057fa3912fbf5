#pragma once

#include <QImage>
#include <QList>
#include <QRectF>

#include <algorithm>
#include <memory>
#include <optional>

namespace vesk {

// One open connection to the screen: which displays are active, where each sits on the
// desktop and what it shows. Display identifiers are only good for the connection that
// listed them.
class DisplayConnection {
public:
    virtual ~DisplayConnection() = default;

    // How many displays are active, or nothing when the list cannot be read.
    virtual std::optional<quint32> activeDisplayCount() = 0;
    // At most `capacity` display identifiers, the main display first; nothing when the
    // list cannot be read.
    virtual std::optional<QList<quint32>> activeDisplays(quint32 capacity) = 0;
    // The display's rectangle on the desktop in points. The main display's top-left corner
    // is the origin and y grows downward, so a display left of or above it has a negative
    // coordinate. A display the connection does not know has an empty rectangle.
    virtual QRectF displayBounds(quint32 display) = 0;
    // What the display shows, at the display's own pixel size; a null image when the
    // picture cannot be taken.
    virtual QImage displayImage(quint32 display) = 0;
};

// The smallest rectangle holding every given one, starting from no rectangle at all: a
// display of no size still widens the union to its corner. Empty for an empty list.
inline QRectF unitedDisplayBounds(const QList<QRectF>& rects)
{
    std::optional<QRectF> united;
    for (const QRectF& r : rects) {
        united = united ? QRectF(QPointF(std::min(united->left(), r.left()), std::min(united->top(), r.top())),
                                 QPointF(std::max(united->right(), r.right()), std::max(united->bottom(), r.bottom())))
                        : r;
    }
    return united.value_or(QRectF());
}

// Where screen pictures come from.
class DisplayServer {
public:
    virtual ~DisplayServer() = default;

    // A connection when this process may look at the screen; null when it may not or no
    // screen can be reached.
    virtual std::unique_ptr<DisplayConnection> connect() const = 0;
};

} // namespace vesk
