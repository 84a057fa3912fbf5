#pragma once

#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/platform/CalendarStore.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace vesk {

// What the calendar and todo operations ask of the machine, injected so tests fix it: a fresh
// calendar store per operation, the time, the current zone and locale (both read afresh, so
// a change of the system's settings reaches the next operation), and the debug log.
struct PersonalDataEnvironment {
    std::function<std::shared_ptr<CalendarStore>()> openCalendarStore;
    std::shared_ptr<const Clock> clock;
    std::function<QTimeZone()> currentZone;
    std::function<QLocale()> currentLocale;
    std::function<void(const QString&)> log;

    // The user's calendar folders, the system clock, zone and locale, and `log` for the
    // operations and the store (a program's plug-ins give their host's, whose log outlives
    // theirs at exit).
    static PersonalDataEnvironment system(std::function<void(const QString&)> log = &ShellDebugLogger::log);
};

} // namespace vesk
