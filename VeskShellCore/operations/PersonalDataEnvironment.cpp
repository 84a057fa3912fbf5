#include "VeskShellCore/operations/PersonalDataEnvironment.h"

#include "VeskShellCore/platform/VdirCalendarStore.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

namespace vesk {

PersonalDataEnvironment PersonalDataEnvironment::system()
{
    auto clock = std::make_shared<SystemClock>();
    auto currentZone = [] { return QTimeZone::systemTimeZone(); };
    return {
        [clock, currentZone] {
            return std::make_shared<VdirCalendarStore>(VdirCalendarStore::defaultRoot(), clock, currentZone);
        },
        clock,
        currentZone,
        [] { return QLocale::system(); },
        [](const QString& message) { ShellDebugLogger::log(message); },
    };
}

} // namespace vesk
