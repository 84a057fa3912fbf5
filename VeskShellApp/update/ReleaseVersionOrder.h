#pragma once

#include <QStringView>

#include <compare>

namespace vesk {

// Orders two release versions (marketing versions and build numbers alike): less means the
// left is older. Pieces between dots are compared in turn, a missing piece counting as "0";
// two whole numbers (an optional sign, ASCII digits, within 64 bits) compare by value, any
// other pair as text with digit runs by value and letters without regard to case. Total:
// defined for any two texts.
std::weak_ordering compareReleaseVersions(QStringView left, QStringView right);

} // namespace vesk
