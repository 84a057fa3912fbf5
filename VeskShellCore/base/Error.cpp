/*
 * Keeps the description and the UTF-8 copy that what() returns.
 */
#include "VeskShellCore/base/Error.h"

namespace vesk {

Error::Error(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}

} // namespace vesk
