#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Decides whether an error text may be shown to the user as it is, or must give way to a
// sentence of the caller's: texts that name internal machinery (the daemon, the manifest,
// keychain statuses, environment variables, provider keys) never reach the screen.
namespace VeskProductSurfaceText {

// The trimmed text when it is not empty and names no internal machinery; otherwise
// `fallback`, unchanged.
QString sanitizeUserFacingText(const std::optional<QString>& text, const QString& fallback);

bool containsInternalLeak(const QString& text);

} // namespace VeskProductSurfaceText

} // namespace vesk
