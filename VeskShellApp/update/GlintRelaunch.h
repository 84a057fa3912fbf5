#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace vesk {

// The hand-over to a newly installed release. The old process starts the new one with the
// write end of a pipe whose number is in VESK_RELAUNCH_CONFIRM_FD; the new one writes a byte
// there once it is up, before it waits for the old one to end. The old process quits only
// after that byte: a release that cannot start (a missing library, a crash at start) closes
// the pipe unwritten or stays silent, and the old process stays and switches back.
namespace GlintRelaunch {

// How long a new release has to say that it runs.
constexpr std::chrono::seconds confirmationBound{30};

// Starts the program in a session of its own and calls `done` once, from `context`'s event
// loop: true when it confirmed, false when it could not be started, ended without confirming
// or stayed silent past `bound` (it is then killed). Nothing is called once `context` is gone.
void start(const QString& executable, const QStringList& arguments, std::chrono::milliseconds bound,
           QObject* context, std::function<void(bool confirmed)> done);

// In the new process: tells an old process that waits that this one runs. Does nothing in a
// process started any other way.
void confirmStarted();

} // namespace GlintRelaunch

} // namespace vesk
