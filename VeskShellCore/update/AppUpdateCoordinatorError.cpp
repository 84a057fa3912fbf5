/*
 * Gives each coordinator failure a numbered generic description and a stable error class that
 * callers use for reporting.
 */
#include "VeskShellCore/update/AppUpdateCoordinatorError.h"

namespace vesk {

namespace {

// The platform's generic sentence for an error without a description of its own.
QString genericDescription(AppUpdateCoordinatorError::Kind kind)
{
    // The number is the kind's position in the enum: 0 for stopTimedOut, 1 for verificationFailed,
    // 2 for missingActivationRecord.
    return QStringLiteral(
               "The operation couldn\u2019t be completed. (VeskShellCore.AppUpdateCoordinatorError error %1.)")
        .arg(int(kind));
}

} // namespace

AppUpdateCoordinatorError::AppUpdateCoordinatorError(Kind kind) : Error(genericDescription(kind)), m_kind(kind) {}

QString AppUpdateCoordinatorError::errorClass() const
{
    switch (m_kind) {
    case Kind::stopTimedOut: return QStringLiteral("assistant_stop_timeout");
    case Kind::verificationFailed: return QStringLiteral("activation_verification_failed");
    case Kind::missingActivationRecord: return QStringLiteral("activation_record_missing");
    }
    // Only a value outside the enumerators reaches here, and it gets an empty class.
    return {};
}

} // namespace vesk
