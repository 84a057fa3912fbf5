#pragma once

#include "VeskShellCore/commands/CapabilityStatusBuilder.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

// One capability's request step, as the application's permission manager and the broker both
// take it: the platform's question for the screen, audio and Accessibility kinds always, for
// Microphone, Calendar, Reminders and Contacts only while not determined; Mail's or Messages'
// Automation question, whose answer is the status to report in place of the kind's entry;
// nothing for Full Disk Access and iCloud, which have no question. What a question shows (a
// dialog, or nothing in the helper) is the consent authority's business.
class CapabilityPermissionRequest {
public:
    // What a program does about the questions it asks on its own behalf (Calendar, Mail and
    // Messages); left empty, nothing more than asking the platform.
    struct OwnQuestions {
        // Called before each of them.
        std::function<void(CapabilityKind kind)> prepare = [](CapabilityKind) {};
        // Asks Calendar's question in the program's way instead of the platform's.
        std::function<QCoro::Task<void>()> askCalendar;
    };

    // The status Mail or Messages answered; nothing for any other kind.
    static QCoro::Task<std::optional<CapabilityStatus>> ask(CapabilityKind kind, CapabilityStatusSources sources,
                                                            Bundle bundle, OwnQuestions own);
};

} // namespace vesk
