#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One program with a presence on the desktop, as the session lists it.
struct RunningApplication {
    enum class ActivationPolicy {
        regular,    // has windows and a place among the running applications
        accessory,  // has windows but no such place
        prohibited, // runs in the background only
    };

    qint32 processIdentifier = 0;
    std::optional<QString> localizedName{};
    std::optional<QString> bundleIdentifier{};
    // Where the program lives: its bundle, or on Linux its executable.
    std::optional<QString> bundlePath{};
    bool terminated = false;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    // The session's own handle for bringing the application forward (a window, on X11).
    quint64 handle = 0;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The applications of the user's desktop session and the means to bring one forward or
// start one. Each call reads the session afresh.
class DesktopSession {
public:
    virtual ~DesktopSession() = default;

    // The application whose window has the keyboard focus; absent when there is none.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Every running application, in the session's order.
    virtual QList<RunningApplication> runningApplications() = 0;
    // Asks for the application to come forward with all its windows; whether the session
    // accepted the request (not whether it came forward).
    virtual bool activate(const RunningApplication& application) = 0;
    // Launches as "/usr/bin/open" does with these arguments ("-b" and an identifier, or
    // "-a" and a path or a name) and returns the exit status it would give, 0 when the
    // application was started. Blocks until that is known. Throws the platform's error
    // when the launcher itself cannot be started.
    virtual int launch(const QStringList& arguments) = 0;
};

} // namespace vesk
