#pragma once

#include <QtGlobal>

namespace vesk {

// The largest request file the bridge answers and the broker reads. A request is a few
// kilobytes of JSON; the largest real ones (the HTML of a PDF, a contact with many addresses)
// stay far below this, while a huge or endless file placed as a request must never be read
// into memory whole.
constexpr qint64 maxCapabilityRequestFileBytes = 16 * 1024 * 1024;

} // namespace vesk
