/*
 * Small text helpers: white space trimmed from both ends, and equality that ignores differences in
 * Unicode normalisation form.
 */
#include "Text.h"

namespace vesk::text {

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace vesk::text
