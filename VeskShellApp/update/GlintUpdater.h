#pragma once

// The application-update framework as the update driver sees it: an updater that checks,
// downloads, verifies, installs and relaunches, and shows nothing itself. Every question
// and every report goes to a user-driver object, and one question (may the relaunch wait)
// to an updater-delegate object; both are the driver's. Everything happens on the main
// thread. A callback returns at once; the updater waits for the reply, acknowledgement or
// handler it handed over, which may come much later, at most once.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// One release of the feed.
struct GlintAppcastItem {
    QString displayVersionString;
    // The build.
    QString versionString;
    // A release to read about, not to install.
    bool isInformationOnlyUpdate = false;
    std::optional<QUrl> infoURL;
    std::optional<QUrl> releaseNotesURL;

    friend bool operator==(const GlintAppcastItem&, const GlintAppcastItem&) = default;
};

struct GlintUpdateState {
    // 0 not downloaded, 1 downloaded, 2 installing.
    int stage = 0;
    bool userInitiated = false;
};

enum class GlintUserUpdateChoice {
    skip,
    install,
    dismiss,
};

struct GlintUpdatePermissionResponse {
    bool automaticUpdateChecks = false;
    bool sendSystemProfile = false;

    friend bool operator==(const GlintUpdatePermissionResponse&, const GlintUpdatePermissionResponse&) = default;
};

struct GlintError {
    // What the driver reads; 3072 is the platform's "cancelled by the user".
    int code = 0;
    QString message;
};

using GlintChoiceReply = std::function<void(GlintUserUpdateChoice)>;
using GlintCallback = std::function<void()>;

class GlintUserDriver {
public:
    virtual ~GlintUserDriver() = default;

    virtual void showUpdatePermissionRequest(std::function<void(GlintUpdatePermissionResponse)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(GlintCallback cancellation) = 0;
    virtual void showUpdateFound(GlintAppcastItem item, GlintUpdateState state, GlintChoiceReply reply) = 0;
    virtual void showUpdateReleaseNotes(QUrl notesURL) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(GlintError error) = 0;
    virtual void showUpdateNotFound(GlintError error, GlintCallback acknowledgement) = 0;
    virtual void showUpdaterError(GlintError error, GlintCallback acknowledgement) = 0;
    virtual void showDownloadInitiated(GlintCallback cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(GlintChoiceReply reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, GlintCallback retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, GlintCallback acknowledgement) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

class GlintUpdaterDelegate {
public:
    virtual ~GlintUpdaterDelegate() = default;

    // True: the updater relaunches only once `installHandler` is called.
    virtual bool shouldPostponeRelaunchForUpdate(GlintAppcastItem item, GlintCallback installHandler) = 0;
};

class GlintUpdater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads its configuration and begins its scheduled checks. Throws Error when it cannot
    // work at all; it is not started again then.
    virtual void start() = 0;
    // False while a check or an update runs, and before a successful start.
    virtual bool canCheckForUpdates() const = 0;
    // A check started by the user.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
};

} // namespace vesk
