#pragma once

#include "VeskShellCore/base/Error.h"

#include <QString>

namespace vesk {

// The activation coordinator's own failures. They carry no sentence of their own for the
// user: callers report them by their error class.
class AppUpdateCoordinatorError : public Error {
public:
    enum class Kind {
        // The assistant did not stop within the stop poll limit.
        stopTimedOut,
        // After an activation the assistant never reached the expected state.
        verificationFailed,
        // The record to hand to the update framework is gone or belongs to another update.
        missingActivationRecord,
    };

    explicit AppUpdateCoordinatorError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    // "assistant_stop_timeout", "activation_verification_failed", "activation_record_missing".
    QString errorClass() const;

    friend bool operator==(const AppUpdateCoordinatorError& a, const AppUpdateCoordinatorError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

} // namespace vesk
