#pragma once

#include "VeskShellCore/base/Error.h"

#include <QString>

namespace vesk {

// A failure as the platform's operations report it: the family that raised it (`domain`),
// a number the family assigns (`code`) and the one sentence a user may be shown. Callers
// branch on domain and code; only the description is ever displayed.
class PlatformError : public Error {
public:
    PlatformError(QString domain, qint64 code, QString description);

    // The error an operating-system call reports through errno.
    static PlatformError posix(int errorNumber, QString description);
    static constexpr const char* posixDomain = "NSPOSIXErrorDomain";

    const QString& domain() const noexcept { return m_domain; }
    qint64 code() const noexcept { return m_code; }

private:
    QString m_domain;
    qint64 m_code;
};

} // namespace vesk
