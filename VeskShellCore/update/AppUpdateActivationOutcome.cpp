/*
 * Value types for what the coordinator reports, each built only through a named factory that fixes
 * which fields it carries. An activation outcome holds a record for completed, restoredSource and
 * waitingForExpectedBundle; failed also holds the error class; noPendingUpdate holds neither. A
 * reconciliation outcome holds the observed status for current and repaired, and nothing for
 * notInstalled.
 */
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"

namespace vesk {

AppUpdateActivationOutcome::AppUpdateActivationOutcome(Kind kind, std::optional<AppUpdateActivationRecord> record,
                                                       std::optional<QString> errorClass)
    : m_kind(kind), m_record(std::move(record)), m_errorClass(std::move(errorClass))
{}

AppUpdateActivationOutcome AppUpdateActivationOutcome::completed(AppUpdateActivationRecord record)
{
    return {Kind::completed, std::move(record), std::nullopt};
}

AppUpdateActivationOutcome AppUpdateActivationOutcome::restoredSource(AppUpdateActivationRecord record)
{
    return {Kind::restoredSource, std::move(record), std::nullopt};
}

AppUpdateActivationOutcome AppUpdateActivationOutcome::waitingForExpectedBundle(AppUpdateActivationRecord record)
{
    return {Kind::waitingForExpectedBundle, std::move(record), std::nullopt};
}

AppUpdateActivationOutcome AppUpdateActivationOutcome::failed(AppUpdateActivationRecord record, QString errorClass)
{
    return {Kind::failed, std::move(record), std::move(errorClass)};
}

AppUpdateActivationOutcome AppUpdateActivationOutcome::noPendingUpdate()
{
    return {Kind::noPendingUpdate, std::nullopt, std::nullopt};
}

// The ID comes from the carried record, so recoverAfterLaunch's cache check can match only
// outcomes that hold one.
std::optional<QUuid> AppUpdateActivationOutcome::updateID() const
{
    // A noPendingUpdate outcome has no record and so no ID, and never equals an expected ID.
    if (!m_record)
        return std::nullopt;
    return m_record->updateID;
}

AppUpdateRuntimeReconciliationOutcome::AppUpdateRuntimeReconciliationOutcome(
    Kind kind, std::optional<PackagedServiceStatus> status)
    : m_kind(kind), m_status(std::move(status))
{}

AppUpdateRuntimeReconciliationOutcome AppUpdateRuntimeReconciliationOutcome::current(PackagedServiceStatus status)
{
    return {Kind::current, std::move(status)};
}

AppUpdateRuntimeReconciliationOutcome AppUpdateRuntimeReconciliationOutcome::repaired(PackagedServiceStatus status)
{
    return {Kind::repaired, std::move(status)};
}

AppUpdateRuntimeReconciliationOutcome AppUpdateRuntimeReconciliationOutcome::notInstalled()
{
    return {Kind::notInstalled, std::nullopt};
}

} // namespace vesk
