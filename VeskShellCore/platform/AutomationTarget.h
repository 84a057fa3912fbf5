#pragma once

#include <QtGlobal>

#include <optional>

namespace vesk {

// The platform's answers to "may we send this program an event?".
namespace automationStatus {
inline constexpr qint32 allowed = 0;
inline constexpr qint32 unreachable = -600;
inline constexpr qint32 refused = -1743;
inline constexpr qint32 notAsked = -1744;
} // namespace automationStatus

// A program that our scripts drive (Mail, Messages), as the permission checks see it.
class AutomationTarget {
public:
    virtual ~AutomationTarget() = default;

    virtual bool isInstalled() const = 0;
    // How many processes of the program run for this user.
    virtual int runningCount() const = 0;
    // One of the `automationStatus` answers, or any other status. Absent when the program cannot even be named as a
    // target. With `prompt` the user may be asked first, and the call returns once they answered.
    virtual std::optional<qint32> permissionStatus(bool prompt) const = 0;
    // Starts the program; a failure to start is not reported.
    virtual void launch() const = 0;
};

} // namespace vesk
