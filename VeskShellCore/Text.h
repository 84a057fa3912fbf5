#pragma once

#include <QString>
#include <QStringView>

namespace vesk::text {

// White space and line breaks at both ends removed: the Unicode separators plus the
// C0 controls U+0009..U+000D and U+0085, the set the runtime and the service trim by.
QString trimmed(QStringView text);

// Texts that are the same characters in different normalisation forms count as equal.
bool canonicallyEqual(const QString& a, const QString& b);

} // namespace vesk::text
