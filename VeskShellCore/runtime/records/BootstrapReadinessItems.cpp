/*
 * An issue's identity text: code "x" with message "y" gives "x|y".
 */
#include "VeskShellCore/runtime/records/BootstrapReadinessItems.h"

namespace vesk {

QString BootstrapIssue::id() const
{
    return code + QLatin1Char('|') + message;
}

} // namespace vesk
