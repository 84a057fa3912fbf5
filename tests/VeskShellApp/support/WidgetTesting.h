#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace vesk::testing {

// Widget tests run offscreen at 96 dpi, in the window's style and light palette, with
// motion off.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A dark palette: dark window, light text.
QPalette darkPalette();
// Installs `palette` as the application's and announces it to every widget. QApplication
// announces a new palette only while its event loop runs (exec), which tests never call.
void setApplicationPalette(const QPalette& palette);

// Shows `widget` (offscreen) at `size`, or at its own size hint, and draws it.
QImage render(QWidget& widget, QSize size = {});
// Draws `widget` `width` wide, as tall as its content needs at that width.
QImage renderAtWidth(QWidget& widget, int width);
// Saves `image` as <build>/ui-screenshots/<name>.png for a person to look at.
void saveScreenshot(const QImage& image, const QString& name);

// The texts of the labels inside `root` that show when it does, in creation order.
QStringList visibleTexts(const QWidget& root);
// The button inside `root` with this title; fails the test when there is none.
QAbstractButton* buttonTitled(const QWidget& root, const QString& title);

// The widgets that take the focus, in turn, as Tab is pressed `presses` times in `window`
// (shown and made active first), from its first Tab stop on.
QList<QWidget*> tabStops(QWidget& window, int presses);

// `over` drawn at `opacity` (its own alpha included) on the opaque `under`.
QColor blend(const QColor& over, qreal opacity, const QColor& under);
// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black and white), by
// their relative luminance in sRGB.
double contrastRatio(const QColor& one, const QColor& other);
// How many pixels of `focused` differ at least 3:1 from the same pixel of `unfocused` (two
// pictures of one place): the part of a focus mark a user can tell from what it covers.
int pixelsStandingOut(const QImage& focused, const QImage& unfocused);

// Whether two colours differ by at most `tolerance` in every channel.
::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 1);

} // namespace vesk::testing
