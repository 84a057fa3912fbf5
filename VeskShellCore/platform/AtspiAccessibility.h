#pragma once

#include "VeskShellCore/platform/AccessibilityService.h"

#include <functional>

namespace vesk {

// The desktop's accessibility tree through AT-SPI, answered in the attribute names and
// roles our inspection expects ("AXTextField", "AXFocusedUIElement", ...). Every libatspi
// call runs on one thread of its own with a private GLib main context, so the accessibility
// bus's traffic never reaches the GLib dispatcher of Qt's main thread; callers block until
// their answer comes back. Nothing is cached: every read asks the application again.
//
// A password field never gives out its text or selection, whatever its toolkit would tell.
class AtspiAccessibility final : public AccessibilityService {
public:
    // Whether the user allowed this program to control others; asked at every trust test.
    explicit AtspiAccessibility(std::function<bool()> consentGranted);

    // Consent is granted and the accessibility bus answers.
    bool trusted() override;
    AccessibilityElement applicationElement(qint32 processIdentifier) override;
    std::optional<AccessibilityValue> attribute(const AccessibilityElement& element, const QString& name) override;
    std::optional<bool> isSettable(const AccessibilityElement& element, const QString& name) override;
    bool setText(const AccessibilityElement& element, const QString& name, const QString& text) override;

private:
    std::function<bool()> m_consentGranted;
};

} // namespace vesk
