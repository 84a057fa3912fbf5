#pragma once

#include "VeskShellApp/update/AppUpdateLifecycle.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"

#include <QObject>

namespace vesk {

// What the view model and the window ask of the update driver. Main thread only; each
// property announces its changes with its own signal.
class ShellAppUpdating : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AppUpdateLifecycle lifecycle() const = 0;
    // The update framework was set up from the build's Info dictionary and started.
    virtual bool isConfigured() const = 0;
    virtual bool canCheckForUpdates() const = 0;

    // Records `target` as the release the user agreed to and starts an update to it.
    virtual void beginUpdate(const AppUpdateReleaseIdentity& target) = 0;
    virtual void checkForUpdates() = 0;
    virtual void cancelUpdate() = 0;
    virtual void retry() = 0;
    virtual void respondToPermission(bool allowAutomaticChecks) = 0;
    virtual void openInformationURL() = 0;
    virtual void openReleaseNotes() = 0;
    // After a relaunch: the record's recovery is still to run.
    virtual void showPostLaunchRecovery(const AppUpdateActivationRecord& record) = 0;
    virtual void showPostLaunchOutcome(const AppUpdateActivationOutcome& outcome) = 0;

Q_SIGNALS:
    void lifecycleChanged();
    void isConfiguredChanged();
    void canCheckForUpdatesChanged();
};

} // namespace vesk
