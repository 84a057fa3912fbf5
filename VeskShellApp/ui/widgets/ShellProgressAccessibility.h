#pragma once

#include <QString>

class QWidget;

namespace vesk {

// Progress indicators read out to assistive technologies: the indicator's accessible name
// says what progresses, its value how far, as a text such as "42 percent".
namespace ShellProgressAccessibility {

// Makes every ShellProgressBar and ShellCircularProgress read as a progress bar. Their
// constructors call it: an interface made for an indicator before it would be a plain
// widget's, and assistive technologies keep the first one they get.
void install();

// Gives `indicator` (a ShellProgressBar or ShellCircularProgress) its read-out value; an
// empty text reads no value.
void setValueText(QWidget& indicator, const QString& text);
QString valueText(const QWidget& indicator);

// The fraction an indicator shows: `fraction` held within 0 and 1, and 0 for one that is not
// a finite number.
double shownFraction(double fraction);

// "<whole> percent" of the shown fraction, whole taken to the nearest, halves away
// from zero ("33 percent" for 0.333).
QString roundedPercent(double fraction);
// The same with the whole number truncated ("42 percent" for 0.425).
QString truncatedPercent(double fraction);

} // namespace ShellProgressAccessibility

} // namespace vesk
