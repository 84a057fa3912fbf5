// The watch over the Telegram owner binding, while the window wants it and the binding is
// awaited.

#include "VeskShellApp/viewmodel/ShellViewModel.h"

using namespace std::chrono_literals;

namespace vesk {

namespace {

// With 48 polls, the 29 quick ones wait 2 s after each poll, polls 29 through 46 wait 10 s, and
// the last poll has no wait after it: 58 s plus 180 s, about four minutes of waiting in all.
constexpr int watchPolls = 48;
constexpr int quickPolls = 29; // followed by 2 s each, later ones by 10 s

} // namespace

bool ShellViewModel::telegramBindingIsAwaited() const
{
    // No doctor report means not awaited. A binding is awaited only once the account token,
    // onboarding and bot token are all in place and the owner is still unbound.
    return m_doctor && m_doctor->auth.tokenPresent && m_doctor->onboarding.completed
           && m_doctor->telegram.botTokenPresent && !m_doctor->telegram.ownerBound;
}

void ShellViewModel::reconcileTelegramBindingMonitoring()
{
    // Disabling the monitoring or reaching any other state stops the watch. A watch that is
    // already running is left alone rather than restarted.
    if (!m_telegramBindingMonitoringEnabled || !telegramBindingIsAwaited()) {
        stopTelegramBindingWatch();
        return;
    }
    if (m_telegramBindingWatchTask)
        return;
    // Each new watch gets a fresh generation, which it compares against on every check, so an
    // older watch can tell it has been replaced.
    const QUuid generation = QUuid::createUuid();
    m_telegramBindingWatchGeneration = generation;
    m_telegramBindingWatchTask
        = startTask(&ShellViewModel::runTelegramBindingWatchTask, QPointer<ShellViewModel>(this), generation);
}

void ShellViewModel::stopTelegramBindingWatch()
{
    // The generation is replaced before cancelling, so a watch that misses the cancel still stops
    // at its next goesOn check.
    m_telegramBindingWatchGeneration = QUuid::createUuid();
    if (m_telegramBindingWatchTask)
        m_telegramBindingWatchTask->cancel();
    m_telegramBindingWatchTask.reset();
}

QCoro::Task<void> ShellViewModel::runTelegramBindingWatchTask(CancelToken token, QPointer<ShellViewModel> self,
                                                              QUuid generation)
{
    // The wrapper receives the view model as a QPointer and checks it before doing anything.
    if (!self)
        co_return;
    co_await self->runTelegramBindingWatch(generation, token);
    // A newer watch owns the slot once the generation has moved on.
    if (self && self->m_telegramBindingWatchGeneration == generation)
        self->m_telegramBindingWatchTask.reset();
}

QCoro::Task<void> ShellViewModel::runTelegramBindingWatch(QUuid generation, CancelToken token)
{
    const QPointer<ShellViewModel> self(this);
    const auto goesOn = [&] {
        // Checked both before and after each refresh. A bound owner, a cancel, a new generation or
        // a lost view model each end the watch.
        return self && !token.isCancelled() && self->m_telegramBindingWatchGeneration == generation
               && self->telegramBindingIsAwaited();
    };
    for (int poll = 0; poll < watchPolls; ++poll) {
        if (!goesOn())
            co_return;
        co_await refreshTelegramBindingStateSilently(generation);
        // Returns after the last poll without sleeping.
        if (!goesOn() || poll == watchPolls - 1)
            co_return;
        co_await m_telegramBindingSleep(poll < quickPolls ? 2s : 10s, token);
    }
}

QCoro::Task<void> ShellViewModel::refreshTelegramBindingStateSilently(QUuid generation)
{
    const QPointer<ShellViewModel> self(this);
    std::optional<PackagedTelegramBindingStatus> binding;
    try {
        // An injected fetcher is preferred over the runtime client. With neither, the poll does
        // nothing.
        if (m_telegramBindingStatusFetcher) {
            auto reading = m_telegramBindingStatusFetcher();
            binding = co_await reading;
        } else if (const std::shared_ptr<ShellRuntimeCommands> client = m_client) {
            auto reading = client->telegramBindingStatus();
            binding = co_await reading;
        } else {
            co_return;
        }
    } catch (...) {
        co_return; // the next poll asks again
    }
    // Only a fresh answer showing the owner as bound changes anything. A stale generation,
    // disabled monitoring or a missing doctor report leave the state as it is.
    if (!self || !m_telegramBindingMonitoringEnabled || m_telegramBindingWatchGeneration != generation
        || !binding->ownerBound || !m_doctor)
        co_return;
    // The doctor report is patched locally instead of being fetched again. The reconcile that
    // follows stops the watch, because the binding is no longer awaited.
    PackagedDoctorReport patched = *m_doctor;
    patched.telegram.allowlistConfigured = true;
    patched.telegram.ownerConfigured = true;
    patched.telegram.ownerBound = true;
    publishDoctorChange(patched);
    normalizeNavigationSelection();
    reconcileTelegramBindingMonitoring();
}

} // namespace vesk
