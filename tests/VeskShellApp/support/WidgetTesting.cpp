/*
 * Helpers shared by the gtest widget tests. The fixture turns motion off and installs the shell
 * style for each test, then puts the style's standard palette back and turns motion on again. The
 * free functions show a widget and grab it as an ARGB32 image, save screenshots, walk the Tab
 * order, and find labels and buttons. The colour functions (alpha blending, sRGB contrast ratio,
 * per-channel nearness) let tests make assertions about drawn pixels. Palette changes, including
 * the reset in TearDown, go through setApplicationPalette so that every existing widget is told of
 * them.
 */
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace vesk::testing {

void WidgetTest::SetUp()
{
    // Motion stays off for the whole test and is turned back on only in TearDown.
    Motion::setEnabled(false);
    installShellStyle(*qApp);
}

void WidgetTest::TearDown()
{
    // Undoes any palette a test installed, such as darkPalette, so the next test starts from the
    // style's standard palette.
    setApplicationPalette(QApplication::style()->standardPalette());
    Motion::setEnabled(true);
}

QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, QColor(36, 36, 36));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor(240, 240, 240));
    return palette;
}

void setApplicationPalette(const QPalette& palette)
{
    QApplication::setPalette(palette);
    // One event object serves every widget; sendEvent delivers synchronously, so all widgets have
    // handled the change before this returns.
    QEvent change(QEvent::ApplicationPaletteChange);
    for (QWidget* widget : QApplication::allWidgets())
        QApplication::sendEvent(widget, &change);
}

QImage render(QWidget& widget, QSize size)
{
    // Auto-fill paints the window colour behind the widget, so the grab has an opaque backdrop
    // instead of transparent pixels.
    widget.setAttribute(Qt::WA_DontShowOnScreen, false);
    widget.setAutoFillBackground(true);
    // A default-constructed QSize is invalid, so calling render without a size uses the size hint.
    widget.resize(size.isValid() ? size : widget.sizeHint());
    widget.show();
    // Lets pending layout and polish events run, so the grab shows the settled layout.
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage renderAtWidth(QWidget& widget, int width)
{
    // Never shorter than the minimum size hint: a widget that needs 120 px at width 300 but has a
    // minimum height of 140 is drawn 300 by 140.
    const int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    return render(widget, QSize(width, std::max(height, widget.minimumSizeHint().height())));
}

void saveScreenshot(const QImage& image, const QString& name)
{
    // VESK_BINARY_DIR must come from the build as a string literal; it is joined to the folder
    // name at compile time.
    const QString folder = QStringLiteral(VESK_BINARY_DIR "/ui-screenshots");
    QDir().mkpath(folder);
    image.save(folder + u'/' + name + QStringLiteral(".png"));
}

QList<QWidget*> tabStops(QWidget& window, int presses)
{
    QApplication::setActiveWindow(&window);
    // Returns an empty list if the window does not become active within the wait's timeout.
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    QList<QWidget*> stops;
    for (int press = 0; press < presses; ++press) {
        // Before anything has focus, Tab goes to the window itself, so the first press lands on
        // its first Tab stop.
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(from, &tab);
        // Appends whatever has focus after the press, nullptr included.
        stops.append(QApplication::focusWidget());
    }
    return stops;
}

QStringList visibleTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // isVisibleTo(&root) ignores whether root itself is shown, so this works on a widget that
        // is not yet on screen.
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QAbstractButton* buttonTitled(const QWidget& root, const QString& title)
{
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->text() == title)
            return button;
    }
    // A non-fatal failure: the test goes on, and callers receive nullptr.
    ADD_FAILURE() << "no button titled " << title.toStdString();
    return nullptr;
}

QColor blend(const QColor& over, qreal opacity, const QColor& under)
{
    // Example: red at alpha 0.5 drawn at opacity 0.5 gives alpha 0.25; on pure blue, red becomes
    // lround(63.75) = 64 and blue lround(191.25) = 191.
    const qreal alpha = over.alphaF() * opacity;
    // under's alpha is not used, and the result is always opaque.
    const auto channel = [alpha](int top, int bottom) { return int(std::lround(top * alpha + bottom * (1 - alpha))); };
    return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                  channel(over.blue(), under.blue()));
}

double contrastRatio(const QColor& one, const QColor& other)
{
    const auto luminance = [](const QColor& color) {
        const auto linear = [](qreal channel) {
            // Undoes the sRGB transfer curve: values up to 0.04045 are linear, and the rest follow
            // a 2.4 power.
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const qreal first = luminance(one);
    const qreal second = luminance(other);
    // The 0.05 keeps the ratio finite for black: white against black is 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

int pixelsStandingOut(const QImage& focused, const QImage& unfocused)
{
    int count = 0;
    // When the sizes differ, only the overlapping top-left region is compared.
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y) {
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x)
            count += contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0 ? 1 : 0;
    }
    return count;
}

::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance)
{
    // Alpha is not compared, only red, green and blue.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name().toStdString() << " is not near "
                                         << expected.name().toStdString();
}

} // namespace vesk::testing
