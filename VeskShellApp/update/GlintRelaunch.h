#pragma once

#include "VeskShellApp/update/GlintInstallRoot.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace vesk {

// The hand-over to a newly installed release. The old process starts the new one in a session
// of its own with one end of a socket pair whose number is in VESK_RELAUNCH_CONFIRM_FD, and
// they speak in single bytes:
//
//   new -> old  "u"  up: the new release opened the display; the old one may quit
//   old -> new  "r"  released: the old one let go of its window, socket and bridge
//   new -> old  "s"  sound: the new release has had its window up and its event loop
//                    turning for soundRunDuration(), or the user quit it in order before
//                    then; it counts as started
//
// The old process waits for "s" after its own event loop has ended. A release that ends,
// stays silent or is cut short before "s" is not kept: everything it started is killed (its
// process group, and what left it: the old process is the reaper of its descendants
// meanwhile) and the hand-over undone ("current" linked back, the activation record put back
// as it was, its version folder removed). The old release then starts afresh and reports the update as not
// installed; when it was asked to quit (SIGTERM, SIGINT, Quit) it only ends.
namespace GlintRelaunch {

// How long the new release has to say that it is up, and then that it ran sound.
constexpr std::chrono::seconds confirmationBound{30};

// How long a new release must run sound before it counts as started: 5 s, or the whole
// milliseconds in VESK_RELAUNCH_SOUND_RUN_MS.
std::chrono::milliseconds soundRunDuration();

// What ends a hand-over on the old process's side, without the updater, which may be gone.
struct HandOver {
    // Undoes the switch to the new release; must not throw.
    std::function<void()> undo;
    // Tidies up once the new release is started for good; must not throw.
    std::function<void()> commit;
};

// Old process: starts the program and calls `done` once, from `context`'s event loop: true once
// it said that it is up, false when it could not be started, ended or stayed silent past
// `bound` (its process group is then killed; undoing is the caller's). Nothing is called once
// `context` is gone. One hand-over at a time per process.
void start(const QString& executable, const QStringList& arguments, std::chrono::milliseconds bound,
           QObject* context, HandOver handOver, std::function<void(bool up)> done);

enum class Ending {
    // No hand-over was under way.
    none,
    handedOver,
    // The new release did not run sound; the hand-over was undone.
    undone,
    // This process was asked to end before the new release ran sound; the hand-over was undone.
    undoneOnRequest,
};

// Old process, once its event loop has ended and it has let go of its window, socket and
// bridge: finishes a hand-over under way, waiting up to `bound` for the new release to run
// sound. A hand-over still waiting for "up" (the user quit meanwhile) is undone at once.
Ending finishHandOver(std::chrono::milliseconds bound = confirmationBound);

// New process: says that it is up, then waits (up to confirmationBound) until the old process
// has let go. False, at once, in a process not started by a waiting old one.
bool confirmStarted();

// New process: says that it has run sound, or ended in order at the user's word. Does nothing
// in a process started any other way, or once said.
void confirmSoundRun();

// New process, first of all: a release that an update made current, that was started before
// and has never run sound is not trusted again once the start that ran it has ended.
// "current" goes back to the release it replaced, the activation record at `recordPath` is put
// back as it was at the hand-over, and that release is started in place of this process, with
// the same arguments. Returns when this release may run. A first start is then on trial until
// it calls endTrial, and must hold the lock returned for as long as it runs; a start while
// another runs the trial gets none and changes nothing.
UniqueFd beginTrial(const GlintInstallRoot& root, const QString& bundlePath, const QString& recordPath, char* argv[]);

} // namespace GlintRelaunch

} // namespace vesk
