#pragma once

#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "VeskShellCore/commands/CapabilityStatusBuilder.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The application's permission service for the eleven capabilities: the state of every one
// right now, asking the user for one, and showing one's pane of the Privacy window. Nothing
// is cached; every call asks the platform afresh. GUI thread only. Nothing here fails.
class ShellCapabilityManager final : public ShellCapabilityManaging {
public:
    using Log = std::function<void(const QString& message)>;

    struct Collaborators : CapabilityStatusSources {
        std::function<bool()> applicationIsActive;
        // Brings the application forward before a question it asks on its own behalf.
        std::function<void()> activateApplication;
        // Shows and raises the Privacy window on a pane ("Privacy_Calendars").
        std::function<void(const QString& anchor)> showPrivacyPane;
        // Whether the application's code holds a Boolean entitlement (a diagnostic only).
        std::function<bool(const QString& key)> hasEntitlement;
        Log log;
    };

    ShellCapabilityManager(Bundle bundle, Collaborators collaborators);

    QCoro::Task<CapabilityStatusReport> statusReport() override;
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind kind) override;
    void openSystemSettings(CapabilityKind kind) override;

    // "not_determined", "restricted", "denied", "full_access", "write_only" or "unknown".
    static QString eventStatusName(PrivacyPlatform::RawStatus status);

private:
    QCoro::Task<CapabilityStatusReport> statusReport(CapabilityStatus overriding);
    void prepareForAppOwnedPermissionPrompt(CapabilityKind kind);
    QCoro::Task<void> requestEventAccess();
    bool hasCalendarFullAccessUsageDescription() const;

    Bundle m_bundle;
    Collaborators m_collaborators;
    CapabilityStatusBuilder m_statuses{CapabilityStatusBuilder::Voice::application};
};

} // namespace vesk
