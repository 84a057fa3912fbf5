#include "VeskShellCore/runtime/records/RuntimeCommandRecords.h"

namespace vesk {

UpdateActivationOutcomePayload UpdateActivationOutcomePayload::fromRecord(const AppUpdateActivationRecord& record)
{
    UpdateActivationOutcomePayload payload;
    // The runtime keys its records by the lower-case form, whatever case we keep.
    payload.updateID = record.updateID.toString(QUuid::WithoutBraces).toLower();
    payload.sourceVersion = record.sourceVersion;
    payload.sourceBuild = record.sourceBuild;
    payload.targetVersion = record.targetVersion;
    payload.targetBuild = record.targetBuild;
    payload.channel = record.channel;
    payload.assistantWasRunning = record.assistantWasRunning;
    payload.recoveryAttempts = record.recoveryAttempts;
    return payload;
}

} // namespace vesk
