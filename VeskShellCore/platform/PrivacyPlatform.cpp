/*
 * Turns the consent authority's view into the platform's privacy answers and gates screen capture
 * on it. Each status call asks the authority afresh, so a change in the ledger shows at once.
 * ConsentGatedDisplayServer checks consent again on every connect, not only when it is created.
 */
#include "VeskShellCore/platform/PrivacyPlatform.h"

namespace vesk {

namespace {

// Connects only while the consent holds.
class ConsentGatedDisplayServer final : public DisplayServer {
public:
    ConsentGatedDisplayServer(std::shared_ptr<const PrivacyConsentAuthority> authority,
                              std::shared_ptr<const DisplayServer> displays)
        : m_authority(std::move(authority)), m_displays(std::move(displays))
    {}

    std::unique_ptr<DisplayConnection> connect() const override
    {
        // A null connection is what a refused capture sees, so a grant withdrawn after this
        // wrapper was handed out blocks the next connect.
        if (m_authority->status(CapabilityKind::screenRecording) != PrivacyConsent::authorized)
            return nullptr;
        return m_displays->connect();
    }

private:
    std::shared_ptr<const PrivacyConsentAuthority> m_authority;
    std::shared_ptr<const DisplayServer> m_displays;
};

} // namespace

PrivacyPlatform::PrivacyPlatform(std::shared_ptr<PrivacyConsentAuthority> authority, Probes probes)
    : m_authority(std::move(authority)), m_probes(std::move(probes))
{}

PrivacyPlatform::RawStatus PrivacyPlatform::authorizationStatus(CapabilityKind subject) const
{
    switch (m_authority->status(subject)) {
    case PrivacyConsent::notDetermined: return notDetermined;
    case PrivacyConsent::restricted: return restricted;
    case PrivacyConsent::denied: return denied;
    case PrivacyConsent::authorized: return authorized;
    case PrivacyConsent::writeOnly: return writeOnly;
    case PrivacyConsent::unknown: return other;
    }
    // Reached only for a value outside the enum, which the switch does not name.
    return other;
}

bool PrivacyPlatform::accessibilityTrusted() const
{
    return m_probes.accessibilityTrusted();
}

bool PrivacyPlatform::screenCapturePreflight() const
{
    return m_authority->status(CapabilityKind::screenRecording) == PrivacyConsent::authorized
           && m_probes.displayAnswers();
}

std::shared_ptr<const DisplayServer>
PrivacyPlatform::screenCaptureDisplayServer(std::shared_ptr<const DisplayServer> displays) const
{
    return std::make_shared<ConsentGatedDisplayServer>(m_authority, std::move(displays));
}

QCoro::Task<bool> PrivacyPlatform::requestAccess(CapabilityKind kind) const
{
    // System audio rides on the screen-recording permission.
    const CapabilityKind subject = kind == CapabilityKind::systemAudio ? CapabilityKind::screenRecording : kind;
    // The question is asked about screenRecording, but whether it is asked again after a refusal
    // is decided from the original kind.
    const bool keepsAsking = supportsDirectRequest(kind, CapabilityAuthorizationState::denied);
    const bool granted = co_await m_authority->requestAccess(subject, keepsAsking);
    co_return granted;
}

} // namespace vesk
