#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace vesk {

// The mark a custom-drawn control wears while it has keyboard focus: a ring of the theme's
// focus colour inside the control's rounded shape, 3:1 at least against the light and the
// dark window alike.
namespace ShellFocusRing {

// Whether `control` shows the ring now: it has focus and takes focus at all.
bool shows(const QWidget& control);
// Draws the ring just inside `shape`, a rounded rectangle of `radius`.
void paint(QPainter& painter, const QRectF& shape, qreal radius);

} // namespace ShellFocusRing

} // namespace vesk
