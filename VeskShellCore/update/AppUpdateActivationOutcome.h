#pragma once

// What the activation coordinator reports: progress while it prepares a relaunch, how the
// recovery after a relaunch ended, and how a reconciliation of the runtime ended.

#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

enum class AppUpdatePreparationProgress {
    preparing,
    // Only when there is a running assistant to stop.
    stoppingAssistant,
};

class AppUpdateActivationOutcome {
public:
    enum class Kind {
        // The relaunched application is the target and the assistant is as recorded.
        completed,
        // The source release still runs and the assistant was put back as recorded.
        restoredSource,
        // Neither release runs; the record stays, marked "bundle_identity_mismatch".
        waitingForExpectedBundle,
        failed,
        noPendingUpdate,
    };

    static AppUpdateActivationOutcome completed(AppUpdateActivationRecord record);
    static AppUpdateActivationOutcome restoredSource(AppUpdateActivationRecord record);
    static AppUpdateActivationOutcome waitingForExpectedBundle(AppUpdateActivationRecord record);
    static AppUpdateActivationOutcome failed(AppUpdateActivationRecord record, QString errorClass);
    static AppUpdateActivationOutcome noPendingUpdate();

    Kind kind() const noexcept { return m_kind; }
    // Present for every kind but noPendingUpdate.
    const std::optional<AppUpdateActivationRecord>& record() const noexcept { return m_record; }
    // Present for failed only.
    const std::optional<QString>& errorClass() const noexcept { return m_errorClass; }
    std::optional<QUuid> updateID() const;
    // Completed or restored: the record is gone and the assistant verified, so the update
    // needs no further recovery.
    bool settlesUpdate() const noexcept { return m_kind == Kind::completed || m_kind == Kind::restoredSource; }

    friend bool operator==(const AppUpdateActivationOutcome&, const AppUpdateActivationOutcome&) = default;

private:
    AppUpdateActivationOutcome(Kind kind, std::optional<AppUpdateActivationRecord> record,
                               std::optional<QString> errorClass);

    Kind m_kind;
    std::optional<AppUpdateActivationRecord> m_record;
    std::optional<QString> m_errorClass;
};

class AppUpdateRuntimeReconciliationOutcome {
public:
    enum class Kind {
        // Already matches the running application; the status as read.
        current,
        // Activated again and verified; the status that showed it.
        repaired,
        notInstalled,
    };

    static AppUpdateRuntimeReconciliationOutcome current(PackagedServiceStatus status);
    static AppUpdateRuntimeReconciliationOutcome repaired(PackagedServiceStatus status);
    static AppUpdateRuntimeReconciliationOutcome notInstalled();

    Kind kind() const noexcept { return m_kind; }
    // Present for current and repaired.
    const std::optional<PackagedServiceStatus>& status() const noexcept { return m_status; }

    friend bool operator==(const AppUpdateRuntimeReconciliationOutcome&, const AppUpdateRuntimeReconciliationOutcome&)
        = default;

private:
    AppUpdateRuntimeReconciliationOutcome(Kind kind, std::optional<PackagedServiceStatus> status);

    Kind m_kind;
    std::optional<PackagedServiceStatus> m_status;
};

} // namespace vesk
