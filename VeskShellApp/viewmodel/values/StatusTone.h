#pragma once

namespace vesk {

// How a status reads at a glance; the view model decides it, the theme gives each its colour.
enum class StatusTone {
    ready,
    warning,
    neutral,
    muted,
};

} // namespace vesk
