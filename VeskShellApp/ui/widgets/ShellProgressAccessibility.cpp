/*
 * Gives progress indicators an accessible interface with the ProgressBar role. Its Value text is
 * read from a dynamic property stored on the widget. install registers the factory once per
 * process. setValueText writes the property and announces a value change, and the interface reads
 * that property back on each query. The percent helpers clamp the fraction first, so the spoken
 * percentage follows the drawn one.
 */
#include "VeskShellApp/ui/widgets/ShellProgressAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vesk {

namespace {

// The dynamic property that holds the value text. An unset property converts to an empty string,
// which reads as no value.
const char* const valueProperty = "veskAccessibleValueText";

class ProgressAccessibility : public QAccessibleWidget {
public:
    explicit ProgressAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return ShellProgressAccessibility::valueText(*widget());
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* progressAccessibility(const QString& className, QObject* object)
{
    // Matches the namespaced meta-object class name, so only those two classes get this interface.
    // Returning nullptr leaves every other object to other factories or the default.
    if ((className == QLatin1String("vesk::ShellProgressBar")
         || className == QLatin1String("vesk::ShellCircularProgress"))
        && object && object->isWidgetType())
        return new ProgressAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

QString percentText(long whole)
{
    return QCoreApplication::translate("ShellProgressAccessibility", "%1 percent").arg(whole);
}

} // namespace

void ShellProgressAccessibility::install()
{
    static std::once_flag installed;
    // Each indicator constructor calls install, and call_once registers the factory only on the
    // first call, even across threads.
    std::call_once(installed, [] { QAccessible::installFactory(progressAccessibility); });
}

void ShellProgressAccessibility::setValueText(QWidget& indicator, const QString& text)
{
    // An unchanged text sends no value-change event, so repeated updates that round to the same
    // percent stay silent.
    if (valueText(indicator) == text)
        return;
    indicator.setProperty(valueProperty, text);
    QAccessibleValueChangeEvent event(&indicator, text);
    QAccessible::updateAccessibility(&event);
}

QString ShellProgressAccessibility::valueText(const QWidget& indicator)
{
    return indicator.property(valueProperty).toString();
}

double ShellProgressAccessibility::shownFraction(double fraction)
{
    // NaN and infinities become 0, because std::clamp would return NaN unchanged.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

// The percentage read out is the one the indicator draws.
QString ShellProgressAccessibility::roundedPercent(double fraction)
{
    // For example, 0.125 gives 12.5, which lround takes to 13.
    return percentText(std::lround(shownFraction(fraction) * 100));
}

QString ShellProgressAccessibility::truncatedPercent(double fraction)
{
    // For example, 0.999 gives 99.9, which truncates to 99, so the text does not say 100 before
    // the fraction reaches 1.
    return percentText(long(std::trunc(shownFraction(fraction) * 100)));
}

} // namespace vesk
