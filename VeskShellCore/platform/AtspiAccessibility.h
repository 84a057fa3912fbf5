#pragma once

#include "VeskShellCore/platform/AccessibilityService.h"

#include <functional>

namespace vesk {

// The desktop's accessibility tree through AT-SPI, answered in the attribute names and
// roles our inspection expects ("AXTextField", "AXFocusedUIElement", ...). The questions go
// to the accessibility bus over a connection of our own, from one thread with a GLib main
// context that no other thread runs, so nothing waits on Qt's main thread or on another
// library's dispatcher; callers block until their answer comes back. Every question is
// bounded in time: a program that leaves one unanswered for five seconds reads as having
// nothing to tell, and gets no further questions until it answers again. Nothing is cached:
// every read asks the application again.
//
// A password field never gives out its text or selection, whatever its toolkit would tell.
class AtspiAccessibility final : public AccessibilityService {
public:
    // Whether the user allowed this program to control others; asked at every trust test.
    explicit AtspiAccessibility(std::function<bool()> consentGranted);

    // Consent is granted; whether the bus answers is for the reads to find out.
    bool trusted() override;
    // The accessibility bus is reached and its registry answers, within a second.
    bool registryAnswers();
    AccessibilityElement applicationElement(qint32 processIdentifier) override;
    std::optional<AccessibilityValue> attribute(const AccessibilityElement& element, const QString& name) override;
    std::optional<bool> isSettable(const AccessibilityElement& element, const QString& name) override;
    bool setText(const AccessibilityElement& element, const QString& name, const QString& text) override;

private:
    std::function<bool()> m_consentGranted;
};

} // namespace vesk
