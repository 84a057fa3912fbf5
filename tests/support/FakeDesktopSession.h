#pragma once

#include "VeskShellCore/platform/DesktopSession.h"

#include <functional>

namespace vesk::testing {

// A desktop whose applications the test lists. Activation and launching are recorded and
// may bring an application to the front, as the test decides.
class FakeDesktopSession final : public DesktopSession {
public:
    std::optional<RunningApplication> frontmost;
    QList<RunningApplication> running;
    bool acceptsActivation = true;
    // Becomes frontmost when activated, or when launched with an exit status of 0.
    std::optional<RunningApplication> frontmostAfterActivation;
    std::optional<RunningApplication> frontmostAfterLaunch;
    int launchStatus = 0;

    QList<RunningApplication> activations;
    QList<QStringList> launches;
    int frontmostQueries = 0;

    std::optional<RunningApplication> frontmostApplication() override
    {
        ++frontmostQueries;
        return frontmost;
    }
    QList<RunningApplication> runningApplications() override { return running; }
    bool activate(const RunningApplication& application) override
    {
        activations.append(application);
        if (frontmostAfterActivation) {
            frontmost = frontmostAfterActivation;
        }
        return acceptsActivation;
    }
    int launch(const QStringList& arguments) override
    {
        launches.append(arguments);
        if (launchStatus == 0 && frontmostAfterLaunch) {
            frontmost = frontmostAfterLaunch;
        }
        return launchStatus;
    }
};

} // namespace vesk::testing
