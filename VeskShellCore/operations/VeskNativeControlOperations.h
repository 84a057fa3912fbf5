#pragma once

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/platform/AccessibilityService.h"
#include "VeskShellCore/platform/DesktopSession.h"
#include "VeskShellCore/platform/DisplayServer.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/platform/SyntheticInput.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// How the assistant looks at and drives the applications on the desktop: which one is in
// front, what the user is working in, bringing one forward, and clicking, typing and keys.
// Nothing is remembered between calls. Waits for an application to come forward suspend
// the caller; the pauses between synthetic events block a thread of their own, never the
// caller's.
class VeskNativeControlOperations {
public:
    using Pause = std::function<void(std::chrono::microseconds)>;

    struct Platform {
        std::shared_ptr<AccessibilityService> accessibility;
        std::shared_ptr<DesktopSession> desktop;
        std::shared_ptr<SyntheticInput> input;
        std::shared_ptr<const DisplayServer> displays;
        std::shared_ptr<Clock> clock;
        Pause pause;
        // The head of every result.
        CapabilityResultHead head;
    };

    static constexpr const char* errorDomain = "VeskCapabilityBroker";

    // On the session's desktop, trusted while the consent ledger grants accessibility.
    VeskNativeControlOperations();
    explicit VeskNativeControlOperations(Platform platform);

    QCoro::Task<CapabilityActiveAppResponse> activeApp() const;
    QCoro::Task<CapabilityFocusedElementResponse> focusedElement() const;
    QCoro::Task<CapabilityAppActivationResponse> activateApp(QString target) const;

    QCoro::Task<CapabilityControlResponse> click(double normalizedX, double normalizedY,
                                                 CapabilityMouseButton button) const;
    QCoro::Task<CapabilityControlResponse> typeText(QString text) const;
    QCoro::Task<CapabilityControlResponse> setFocusedValue(QString value) const;
    QCoro::Task<CapabilityControlResponse> pressKey(QString key, QList<CapabilityKeyModifier> modifiers) const;

    // The session's AT-SPI tree (trusted while `consent` grants accessibility and the
    // accessibility bus answers), its X11 windows and XTest, the displays, the system clock,
    // real pauses and this program's result head.
    static Platform defaultPlatform(std::shared_ptr<const PrivacyConsentAuthority> consent);

private:
    // Whether the application comes to the front before the timeout, polled every 100 ms.
    QCoro::Task<bool> waitForFrontmostApp(RunningApplication application, std::chrono::milliseconds timeout) const;

    Platform m_platform;
};

} // namespace vesk
