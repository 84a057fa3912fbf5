// The updater's callbacks: the user-driver and updater-delegate roles, and the driver's
// handlers behind them.

#include "VeskShellApp/update/ShellAppUpdater.h"

#include <limits>

namespace vesk {

namespace {

// Only the code decides; the domain and the message are never read.
QString errorClassOf(const GlintError& error)
{
    // Only this one code is told apart; every other code, whatever its domain, is classed as a
    // failed operation.
    constexpr int cancelledByUser = 3072;
    return error.code == cancelledByUser ? QStringLiteral("authorization_cancelled")
                                         : QStringLiteral("glint_operation_failed");
}

// Wraps a raw updater callback in a shared reply object, so that a handler can store it, replace
// it or answer it later from a task.
template <class T>
std::shared_ptr<OneShotReply<T>> boxed(typename OneShotReply<T>::Callback callback)
{
    return std::make_shared<OneShotReply<T>>(std::move(callback));
}

} // namespace

// Every callback but the last does nothing at all once the driver is gone, and in particular
// leaves the reply it was given unanswered.
class VeskGlintUserDriver final : public GlintUserDriver {
public:
    // Holds the driver through a QPointer, so a callback that arrives after the driver is
    // destroyed sees null and returns instead of touching freed memory.
    VeskGlintUserDriver(QPointer<ShellAppUpdater> owner, std::function<void()> bringToFront)
        : m_owner(std::move(owner)), m_bringToFront(std::move(bringToFront))
    {}

    void showUpdatePermissionRequest(std::function<void(GlintUpdatePermissionResponse)> reply) override
    {
        if (m_owner)
            m_owner->handlePermissionRequest(boxed<GlintUpdatePermissionResponse>(std::move(reply)));
    }
    void showUserInitiatedUpdateCheck(GlintCallback cancellation) override
    {
        if (m_owner)
            m_owner->handleUserInitiatedCheck(boxed<void>(std::move(cancellation)));
    }
    void showUpdateFound(GlintAppcastItem item, GlintUpdateState state, GlintChoiceReply reply) override
    {
        if (m_owner)
            m_owner->handleUpdateFound(item, state, boxed<GlintUserUpdateChoice>(std::move(reply)));
    }
    void showUpdateReleaseNotes(QUrl notesURL) override
    {
        if (m_owner)
            m_owner->apply(AppUpdateLifecycleEvent::releaseNotesAvailable(std::move(notesURL)));
    }
    void showUpdateReleaseNotesFailedToDownload(GlintError error) override
    {
        // Release notes that fail to download are only logged against the current target; the
        // lifecycle does not change.
        if (m_owner)
            m_owner->log(QStringLiteral("app-update.release-notes-unavailable"), m_owner->m_activeTarget, std::nullopt,
                         errorClassOf(error));
    }
    void showUpdateNotFound(GlintError, GlintCallback acknowledgement) override
    {
        if (m_owner)
            m_owner->handleUpdateNotFound(acknowledgement);
    }
    void showUpdaterError(GlintError error, GlintCallback acknowledgement) override
    {
        if (m_owner)
            m_owner->handleUpdaterError(error, acknowledgement);
    }
    void showDownloadInitiated(GlintCallback cancellation) override
    {
        if (m_owner)
            m_owner->handleDownloadStarted(boxed<void>(std::move(cancellation)));
    }
    void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) override
    {
        if (m_owner)
            m_owner->handleExpectedDownloadLength(expectedContentLength);
    }
    void showDownloadDidReceiveData(quint64 length) override
    {
        if (m_owner)
            m_owner->handleDownloadData(length);
    }
    void showDownloadDidStartExtractingUpdate() override
    {
        if (m_owner)
            m_owner->handleExtractionStarted();
    }
    void showExtractionReceivedProgress(double progress) override
    {
        if (m_owner)
            m_owner->apply(AppUpdateLifecycleEvent::extractionProgress(progress));
    }
    void showReadyToInstallAndRelaunch(GlintChoiceReply reply) override
    {
        if (m_owner)
            m_owner->handleReadyToInstall(boxed<GlintUserUpdateChoice>(std::move(reply)));
    }
    // Neither the flag nor the retry is used: the application quits on its own.
    void showInstallingUpdate(bool, GlintCallback) override
    {
        // The install-in-progress event reaches the lifecycle only when a target is known;
        // otherwise nothing is shown.
        if (m_owner)
            m_owner->handleInstalling();
    }
    void showUpdateInstalledAndRelaunched(bool relaunched, GlintCallback acknowledgement) override
    {
        if (m_owner)
            m_owner->handleInstalledAndRelaunched(relaunched, acknowledgement);
    }
    void dismissUpdateInstallation() override
    {
        if (m_owner)
            m_owner->handleDismissal();
    }
    // Needs no driver.
    void showUpdateInFocus() override { m_bringToFront(); }

private:
    QPointer<ShellAppUpdater> m_owner;
    std::function<void()> m_bringToFront;
};

class VeskGlintUpdaterDelegate final : public GlintUpdaterDelegate {
public:
    explicit VeskGlintUpdaterDelegate(QPointer<ShellAppUpdater> owner) : m_owner(std::move(owner)) {}

    // With the driver alive this always answers true and hands the install handler to the driver,
    // which runs it once preparation is done. Once the driver is gone it answers false and keeps
    // no handler.
    bool shouldPostponeRelaunchForUpdate(GlintAppcastItem item, GlintCallback installHandler) override
    {
        if (!m_owner)
            return false;
        m_owner->postponeRelaunch(m_owner->releaseIdentity(item), boxed<void>(std::move(installHandler)));
        return true;
    }

private:
    QPointer<ShellAppUpdater> m_owner;
};

std::unique_ptr<GlintUserDriver> ShellAppUpdater::makeUserDriver()
{
    // The bring-to-front function is copied into the user driver, so showUpdateInFocus keeps
    // working after the driver is destroyed.
    return std::make_unique<VeskGlintUserDriver>(QPointer<ShellAppUpdater>(this), m_bringToFront);
}

std::unique_ptr<GlintUpdaterDelegate> ShellAppUpdater::makeUpdaterDelegate()
{
    return std::make_unique<VeskGlintUpdaterDelegate>(QPointer<ShellAppUpdater>(this));
}

void ShellAppUpdater::handlePermissionRequest(PermissionBox reply)
{
    // An earlier request that was never answered is declined with both flags false before the new
    // one takes its place. std::exchange clears the member first, so if sending re-enters this
    // object it already sees no pending reply.
    if (m_permissionReply)
        std::exchange(m_permissionReply, nullptr)->send(GlintUpdatePermissionResponse{false, false});
    m_permissionReply = std::move(reply);
    apply(AppUpdateLifecycleEvent::permissionRequested());
}

void ShellAppUpdater::handleUserInitiatedCheck(CallbackBox cancellation)
{
    // A new check cancels the one before it.
    if (m_cancellation)
        std::exchange(m_cancellation, nullptr)->send();
    m_cancellation = std::move(cancellation);
    apply(AppUpdateLifecycleEvent::checking(true));
}

void ShellAppUpdater::handleDownloadStarted(CallbackBox cancellation)
{
    // The download's own cancellation replaces any check cancellation without sending it, and the
    // byte counters start again from zero.
    m_cancellation = std::move(cancellation);
    m_expectedDownloadBytes.reset();
    m_receivedDownloadBytes = 0;
    apply(AppUpdateLifecycleEvent::downloadStarted());
    log(QStringLiteral("app-update.download-started"), m_activeTarget);
}

void ShellAppUpdater::handleExpectedDownloadLength(quint64 length)
{
    // A length of zero is treated as unknown, so progress is reported with no total rather than
    // dividing by zero.
    m_expectedDownloadBytes = length == 0 ? std::nullopt : std::optional<quint64>(length);
    m_receivedDownloadBytes = 0;
    apply(AppUpdateLifecycleEvent::downloadProgress(0, m_expectedDownloadBytes));
}

void ShellAppUpdater::handleDownloadData(quint64 length)
{
    // The count saturates instead of wrapping. For example, with 10 bytes of room left, a chunk of
    // 25 adds only 10 and the count stays at the maximum.
    const quint64 room = std::numeric_limits<quint64>::max() - m_receivedDownloadBytes;
    m_receivedDownloadBytes += std::min(length, room);
    apply(AppUpdateLifecycleEvent::downloadProgress(m_receivedDownloadBytes, m_expectedDownloadBytes));
}

void ShellAppUpdater::handleExtractionStarted()
{
    // From here on there is nothing left to cancel.
    m_cancellation.reset();
    apply(AppUpdateLifecycleEvent::extractionStarted());
}

void ShellAppUpdater::handleInstalling()
{
    if (!m_activeTarget)
        return;
    apply(AppUpdateLifecycleEvent::installing(*m_activeTarget));
    log(QStringLiteral("app-update.glint-handoff"), m_activeTarget);
}

void ShellAppUpdater::handleInstalledAndRelaunched(bool relaunched, const GlintCallback& acknowledgement)
{
    // The starting-assistant stage is shown only when the updater reports a relaunch and the
    // target is known. The acknowledgement is sent in every case.
    if (relaunched && m_activeTarget)
        apply(AppUpdateLifecycleEvent::startingAssistant(*m_activeTarget));
    acknowledgement();
}

void ShellAppUpdater::handleUpdateNotFound(const GlintCallback& acknowledgement)
{
    // No update clears the cancellation and any consent given for an earlier find, then returns
    // the lifecycle to its reset state.
    m_cancellation.reset();
    m_pendingConsent.reset();
    apply(AppUpdateLifecycleEvent::reset());
    acknowledgement();
}

void ShellAppUpdater::handleUpdateFound(const GlintAppcastItem& item, GlintUpdateState state, ChoiceBox reply)
{
    m_cancellation.reset();
    const AppUpdateReleaseIdentity target = releaseIdentity(item);
    m_activeTarget = target;
    // The information URL is passed on only for information-only items; ordinary updates expose
    // just their release notes.
    apply(AppUpdateLifecycleEvent::updateAvailable(target, item.isInformationOnlyUpdate ? item.infoURL : std::nullopt,
                                                   item.releaseNotesURL));
    // The decision runs as a task holding the driver weakly. It checks that pointer before it
    // reads any state.
    startTask(&ShellAppUpdater::decideOnFoundUpdate, QPointer<ShellAppUpdater>(this), target, item, state,
              std::move(reply));
}

QCoro::Task<void> ShellAppUpdater::decideOnFoundUpdate(CancelToken token, QPointer<ShellAppUpdater> self,
                                                       AppUpdateReleaseIdentity target, GlintAppcastItem item,
                                                       GlintUpdateState state, ChoiceBox reply)
{
    if (!self)
        co_return;
    // Consent is read before the stage check, but it only affects the choice for stages 0 to 2.
    // Any other stage is dismissed outright.
    const bool durableConsent = self->hasDurableConsent(target);
    if (state.stage < 0 || state.stage > 2) {
        reply->send(GlintUserUpdateChoice::dismiss);
        co_return;
    }
    // Shown as available with its page, which the user opens instead.
    if (item.isInformationOnlyUpdate) {
        self->m_pendingConsent.reset();
        reply->send(GlintUserUpdateChoice::dismiss);
        co_return;
    }
    // User consent needs a check the user started and a release that equals the one recorded by
    // beginUpdate. A different release found by that same check does not count.
    const bool userConsent = state.userInitiated && self->m_pendingConsent == target;
    if (!userConsent && !durableConsent) {
        // Stays shown as available; beginning it checks again, with consent.
        self->m_pendingConsent.reset();
        reply->send(GlintUserUpdateChoice::dismiss);
        co_return;
    }
    // At stage 2 the driver prepares for installation itself and passes the reply on, so the
    // updater gets its answer only when preparation ends. No postponed handler exists on this
    // path.
    if (state.stage == 2) {
        auto preparation = prepareForInstallation(token, self, target, reply, CallbackBox());
        co_await preparation;
        co_return;
    }
    // The updater downloads and unpacks, then asks again when it is ready to install.
    reply->send(GlintUserUpdateChoice::install);
}

bool ShellAppUpdater::hasDurableConsent(const AppUpdateReleaseIdentity& release) const
{
    // With no coordinator there is no stored record, so only consent the user gives in this
    // session counts.
    if (!m_activationCoordinator)
        return false;
    std::optional<AppUpdateActivationRecord> record;
    // A failure to read the pending record counts as no durable consent rather than reaching the
    // updater as an error.
    try {
        record = m_activationCoordinator->pendingRecord();
    } catch (...) {
        return false;
    }
    // Consent survives only in a record for the same release whose phase shows the assistant
    // already stopped or the install already handed to the updater.
    return record && record->targetIdentity() == release
           && (record->phase == AppUpdateActivationPhase::assistantStopped
               || record->phase == AppUpdateActivationPhase::glintHandoff);
}

void ShellAppUpdater::handleReadyToInstall(ChoiceBox reply)
{
    // Without a known target there is nothing to prepare, so the update is skipped instead of
    // installed.
    if (!m_activeTarget) {
        reply->send(GlintUserUpdateChoice::skip);
        return;
    }
    startTask(&ShellAppUpdater::prepareForInstallation, QPointer<ShellAppUpdater>(this), *m_activeTarget,
              std::move(reply), CallbackBox());
}

bool ShellAppUpdater::postponeRelaunch(const AppUpdateReleaseIdentity& target, CallbackBox installHandler)
{
    // The handler is both stored on the driver and given to the preparation task. The stored copy
    // stays reachable after the task has taken its own.
    m_activeTarget = target;
    m_postponedInstallHandler = installHandler;
    startTask(&ShellAppUpdater::prepareForInstallation, QPointer<ShellAppUpdater>(this), target, ChoiceBox(),
              std::move(installHandler));
    return true;
}

void ShellAppUpdater::handleDismissal()
{
    // Dismissal declines any unanswered permission request and clears the download counters. It
    // applies no lifecycle event, so the last stage shown stays as it was.
    m_cancellation.reset();
    m_pendingConsent.reset();
    if (m_permissionReply)
        std::exchange(m_permissionReply, nullptr)->send(GlintUpdatePermissionResponse{false, false});
    m_expectedDownloadBytes.reset();
    m_receivedDownloadBytes = 0;
}

void ShellAppUpdater::handleUpdaterError(const GlintError& error, const GlintCallback& acknowledgement)
{
    m_cancellation.reset();
    m_pendingConsent.reset();
    // Maps the stage shown when the error arrived to the stage of the failure. For example,
    // stoppingAssistant maps to preparing, and any stage not listed, such as idle, maps to
    // checking.
    const auto failureStage = [&] {
        switch (m_lifecycle.stage) {
        case AppUpdateLifecycleStage::downloading: return AppUpdateFailureStage::downloading;
        case AppUpdateLifecycleStage::preparing:
        case AppUpdateLifecycleStage::stoppingAssistant: return AppUpdateFailureStage::preparing;
        case AppUpdateLifecycleStage::installing: return AppUpdateFailureStage::installing;
        case AppUpdateLifecycleStage::startingAssistant:
        case AppUpdateLifecycleStage::finishing: return AppUpdateFailureStage::activation;
        default: return AppUpdateFailureStage::checking;
        }
    }();
    // The updater's sentence says what the stage's headline cannot: a full disk, a refused archive.
    apply(AppUpdateLifecycleEvent::failed(failureStage, m_activeTarget, true,
                                          error.message.trimmed().isEmpty() ? std::nullopt
                                                                             : std::optional(error.message.trimmed())));
    // Only the error class is logged; the updater's message goes to the lifecycle alone.
    log(QStringLiteral("app-update.failed"), m_activeTarget, std::nullopt, errorClassOf(error));
    // The updater is acknowledged before the recovery starts, so it does not wait on restarting
    // the assistant.
    acknowledgement();
    // Brings back an assistant stopped for an installation that then did not happen.
    if (m_activationCoordinator)
        startTask(&ShellAppUpdater::recoverAfterUpdaterError, QPointer<ShellAppUpdater>(this));
}

} // namespace vesk
