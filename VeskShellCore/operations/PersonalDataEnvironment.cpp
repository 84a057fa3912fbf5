/*
 * Builds the environment for real use: the system clock, zone and locale, and a factory that opens
 * a new calendar store at its default root on every call.
 */
#include "VeskShellCore/operations/PersonalDataEnvironment.h"

#include "VeskShellCore/platform/VdirCalendarStore.h"

namespace vesk {

PersonalDataEnvironment PersonalDataEnvironment::system(std::function<void(const QString&)> log)
{
    auto clock = std::make_shared<SystemClock>();
    auto currentZone = [] { return QTimeZone::systemTimeZone(); };
    return {
        [clock, currentZone, log] {
            return std::make_shared<VdirCalendarStore>(VdirCalendarStore::defaultRoot(), clock, currentZone, log);
        },
        clock,
        currentZone,
        [] { return QLocale::system(); },
        log,
    };
}

} // namespace vesk
