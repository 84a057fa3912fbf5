#pragma once

#include "VeskShellCore/base/Error.h"

#include <QString>

#include <memory>

namespace vesk {

// A failure as the platform's operations report it: the family that raised it (`domain`),
// a number the family assigns (`code`) and the one sentence a user may be shown. Callers
// branch on domain and code; only the description is ever displayed.
class PlatformError : public Error {
public:
    PlatformError(QString domain, qint64 code, QString description);
    // An error that another one (`underlying`) caused.
    PlatformError(QString domain, qint64 code, QString description, const PlatformError& underlying);

    // The error an operating-system call reports through errno.
    static PlatformError posix(int errorNumber, QString description);
    static constexpr const char* posixDomain = "NSPOSIXErrorDomain";
    // File operations' own errors: `noSuchFile` and `noReadPermission` are its codes.
    static constexpr const char* fileDomain = "NSCocoaErrorDomain";
    enum FileCode : qint64 { noSuchFile = 4, noReadPermission = 257 };

    const QString& domain() const noexcept { return m_domain; }
    qint64 code() const noexcept { return m_code; }
    // The error that caused this one; null when there is none.
    const PlatformError* underlying() const noexcept { return m_underlying.get(); }

private:
    QString m_domain;
    qint64 m_code;
    std::shared_ptr<const PlatformError> m_underlying;
};

} // namespace vesk
