#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/DisplayServer.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace vesk {

// The privacy state of this program as the platform reports it, from the consent ledger and
// real probes; the application's permission manager and the broker both read it here, so the
// two programs report the same states.
class PrivacyPlatform {
public:
    // The platform's authorization values: not determined, restricted, denied, authorized
    // (full access for calendars and reminders), write-only, and any other value.
    enum RawStatus : int {
        notDetermined = 0,
        restricted = 1,
        denied = 2,
        authorized = 3,
        writeOnly = 4,
        other = -1,
    };

    struct Probes {
        // Whether the accessibility bus answers and the ledger grants Accessibility.
        std::function<bool()> accessibilityTrusted;
        // Whether the X display answers.
        std::function<bool()> displayAnswers;
    };

    // `probes`: the desktop's (`systemPrivacyProbes`) or a test's.
    PrivacyPlatform(std::shared_ptr<PrivacyConsentAuthority> authority, Probes probes);

    // The raw status of microphone, calendars, reminders or contacts.
    RawStatus authorizationStatus(CapabilityKind subject) const;
    bool accessibilityTrusted() const;
    // The ledger grants screen recording and the display answers (probed only then).
    bool screenCapturePreflight() const;

    // `displays`, connected only while screen recording is granted: a capture without it
    // fails as one that is not permitted.
    std::shared_ptr<const DisplayServer>
    screenCaptureDisplayServer(std::shared_ptr<const DisplayServer> displays) const;

    // Puts the kind's question to the user and returns whether access was granted. Kinds the
    // platform keeps asking for until granted (screen recording, system audio, Accessibility)
    // ask again after a refusal; the others ask only while nobody has decided. On the
    // authority's thread.
    QCoro::Task<bool> requestAccess(CapabilityKind kind) const;

    const std::shared_ptr<PrivacyConsentAuthority>& authority() const noexcept { return m_authority; }

private:
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    Probes m_probes;
};

} // namespace vesk
