/*
 * Builds platform errors from a domain, a code and the description a user may see. A causing error
 * is copied once into shared immutable storage that copies of the outer error then share, and
 * posix() supplies the errno domain.
 */
#include "VeskShellCore/base/PlatformError.h"

namespace vesk {

PlatformError::PlatformError(QString domain, qint64 code, QString description)
    : Error(std::move(description)), m_domain(std::move(domain)), m_code(code)
{}

PlatformError::PlatformError(QString domain, qint64 code, QString description, const PlatformError& underlying)
    : Error(std::move(description)),
      m_domain(std::move(domain)),
      m_code(code),
      m_underlying(std::make_shared<const PlatformError>(underlying))
{}

PlatformError PlatformError::posix(int errorNumber, QString description)
{
    return PlatformError(QString::fromLatin1(posixDomain), errorNumber, std::move(description));
}

} // namespace vesk
