/*
 * Carries out the fake's calls. Synchronous calls append a log line, and the setters also write
 * into `state` and some emit `changed`. Asynchronous calls go through `hold`, which files the call
 * in `m_held` under its first word and hands back an awaiter. That awaiter keeps the coroutine
 * suspended until `settle` finds the entry, marks it settled and resumes it; the destructor
 * settles whatever is left. Two free helpers name form fields for log lines and build numbered
 * memory reports.
 */
#include "tests/VeskShellApp/support/FakeShellViewModel.h"

namespace vesk::testing {

namespace {

// Spells a bool the way log lines write it, e.g. "setInstallCoreTools true".
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Returns the enumerator's own spelling; a value outside the listed ones falls out of the switch
// and logs as "unknown".
QString formFieldName(OnboardingFormState::TextField field)
{
    using Field = OnboardingFormState::TextField;
    switch (field) {
    case Field::accountEmail: return QStringLiteral("accountEmail");
    case Field::preferredName: return QStringLiteral("preferredName");
    case Field::profession: return QStringLiteral("profession");
    case Field::city: return QStringLiteral("city");
    case Field::postalCode: return QStringLiteral("postalCode");
    case Field::telegramUsername: return QStringLiteral("telegramUsername");
    case Field::allowedUserID: return QStringLiteral("allowedUserID");
    case Field::allowedChatIDsText: return QStringLiteral("allowedChatIDsText");
    case Field::telegramBootstrapText: return QStringLiteral("telegramBootstrapText");
    case Field::telegramBotToken: return QStringLiteral("telegramBotToken");
    }
    return QStringLiteral("unknown");
}

// Settles with `true` until nothing waits. The list is reread on each turn, so calls held by
// coroutines resumed here are settled as well.
FakeShellViewModel::~FakeShellViewModel()
{
    while (!m_held.isEmpty())
        settle(m_held.first().first);
}

// Scans from the front, so of two waiting `startService` calls the older one settles first; it
// returns at the first match.
bool FakeShellViewModel::settle(const QString& name, bool result)
{
    for (qsizetype index = 0; index < m_held.size(); ++index) {
        if (m_held[index].first != name)
            continue;
        // The entry leaves the list before the coroutine resumes, so code run by the resumed
        // coroutine sees an accurate `heldCalls`; the awaiter's own pointer keeps `Held` alive.
        const std::shared_ptr<Held> held = m_held.takeAt(index).second;
        held->settled = true;
        held->result = result;
        // The handle is empty when the call was settled before reaching `co_await`, e.g. from
        // `onCall`; the awaiter then sees `settled` and never suspends.
        if (held->waiter)
            held->waiter.resume();
        return true;
    }
    return false;
}

QStringList FakeShellViewModel::heldCalls() const
{
    QStringList names;
    for (const auto& [name, held] : m_held)
        names.append(name);
    return names;
}

// Appends before running `onCall`, so the callback finds its own line last in `calls`.
void FakeShellViewModel::log(const QString& call)
{
    calls.append(call);
    if (onCall)
        onCall(call);
}

// The entry is filed before logging, so `onCall` can already settle it. The key is the text up to
// the first space: "createMemory hello" is settled by `settle("createMemory")`.
FakeShellViewModel::HeldAwaiter FakeShellViewModel::hold(const QString& call)
{
    auto held = std::make_shared<Held>();
    m_held.append({call.section(u' ', 0, 0), held});
    log(call);
    return HeldAwaiter{held};
}

// Logs, stores in `state`, then emits `changed` so that views reading the getters refresh.
void FakeShellViewModel::setSelectedSection(ShellSection section)
{
    log(QStringLiteral("setSelectedSection ") + rawValue(section));
    state.selectedSection = section;
    emitChanged();
}

void FakeShellViewModel::setPendingCapabilityGrant(std::optional<CapabilityKind> kind)
{
    // An empty grant logs as "none".
    log(QStringLiteral("setPendingCapabilityGrant ") + (kind ? rawValue(*kind) : QStringLiteral("none")));
    state.pendingCapabilityGrant = kind;
    emitChanged();
}

void FakeShellViewModel::setFormText(OnboardingFormState::TextField field, const QString& text)
{
    log(QStringLiteral("setFormText ") + formFieldName(field) + u' ' + text);
    state.form.text(field) = text;
    emitChanged();
}

void FakeShellViewModel::setInstallCoreTools(bool install)
{
    log(QStringLiteral("setInstallCoreTools ") + flag(install));
    state.form.installCoreTools = install;
    emitChanged();
}

// Stores without emitting `changed`, as does the next setter.
void FakeShellViewModel::setForegroundAuthRefreshEnabled(bool enabled)
{
    log(QStringLiteral("setForegroundAuthRefreshEnabled ") + flag(enabled));
    state.foregroundAuthRefreshEnabled = enabled;
}

void FakeShellViewModel::setTelegramBindingMonitoringEnabled(bool enabled)
{
    log(QStringLiteral("setTelegramBindingMonitoringEnabled ") + flag(enabled));
    state.telegramBindingMonitoringEnabled = enabled;
}

// Only logs; no field of `state` records this value.
void FakeShellViewModel::setAppReleaseMonitoringEnabled(bool enabled)
{
    log(QStringLiteral("setAppReleaseMonitoringEnabled ") + flag(enabled));
}

// Keeps the pointer as given, without owning it, and emits nothing.
void FakeShellViewModel::bindAppUpdater(ShellAppUpdating* updater)
{
    log(QStringLiteral("bindAppUpdater"));
    state.appUpdater = updater;
}

// Stays suspended until the test settles "installLaunchAgent". A void task drops the settled
// result, as do the others like it.
QCoro::Task<void> FakeShellViewModel::installLaunchAgent()
{
    HeldAwaiter awaiter = hold(QStringLiteral("installLaunchAgent"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::startService()
{
    HeldAwaiter awaiter = hold(QStringLiteral("startService"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::stopService()
{
    HeldAwaiter awaiter = hold(QStringLiteral("stopService"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::restartService()
{
    HeldAwaiter awaiter = hold(QStringLiteral("restartService"));
    co_await awaiter;
}

// Finishes with the `result` passed to `settle`, which is `true` by default.
QCoro::Task<bool> FakeShellViewModel::refreshAssistantRuntimeAfterForeground()
{
    HeldAwaiter awaiter = hold(QStringLiteral("refreshAssistantRuntimeAfterForeground"));
    co_return co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::refreshAppReleaseState(bool force)
{
    // The flag appears only in the log line; the entry is still settled by the bare name.
    HeldAwaiter awaiter = hold(QStringLiteral("refreshAppReleaseState ") + flag(force));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::recoverLaunchState()
{
    HeldAwaiter awaiter = hold(QStringLiteral("recoverLaunchState"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::startSignIn()
{
    HeldAwaiter awaiter = hold(QStringLiteral("startSignIn"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::resumePendingSignInIfNeeded()
{
    HeldAwaiter awaiter = hold(QStringLiteral("resumePendingSignInIfNeeded"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::activateOnboarding()
{
    HeldAwaiter awaiter = hold(QStringLiteral("activateOnboarding"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::handleIncomingURL(QUrl url)
{
    HeldAwaiter awaiter = hold(QStringLiteral("handleIncomingURL ") + url.toString());
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::signOut()
{
    HeldAwaiter awaiter = hold(QStringLiteral("signOut"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::refreshMemories()
{
    HeldAwaiter awaiter = hold(QStringLiteral("refreshMemories"));
    co_await awaiter;
}

QCoro::Task<bool> FakeShellViewModel::createMemory(QString text)
{
    HeldAwaiter awaiter = hold(QStringLiteral("createMemory ") + text);
    co_return co_await awaiter;
}

QCoro::Task<bool> FakeShellViewModel::updateMemory(PackagedMemoryRecord memory, QString text)
{
    // Logs the record's id, not the whole record, e.g. "updateMemory 3 new text".
    HeldAwaiter awaiter = hold(QStringLiteral("updateMemory ") + QString::number(memory.id) + u' ' + text);
    co_return co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::configureTelegramBotToken()
{
    HeldAwaiter awaiter = hold(QStringLiteral("configureTelegramBotToken"));
    co_await awaiter;
}

// Only logs, spelling the flag the same way `flag` does.
void FakeShellViewModel::setForegroundMonitoringEnabled(bool enabled)
{
    log(QStringLiteral("setForegroundMonitoringEnabled ")
        + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<void> FakeShellViewModel::refreshCapabilitiesOnly()
{
    HeldAwaiter awaiter = hold(QStringLiteral("refreshCapabilitiesOnly"));
    co_await awaiter;
}

QCoro::Task<void> FakeShellViewModel::requestCapability(CapabilityKind kind)
{
    HeldAwaiter awaiter = hold(QStringLiteral("requestCapability ") + rawValue(kind));
    co_await awaiter;
}

void FakeShellViewModel::beginCapabilityGrantWatch(CapabilityKind kind)
{
    log(QStringLiteral("beginCapabilityGrantWatch ") + rawValue(kind));
}

// Searches `state.capabilityReport`, not `state.capabilityStatuses`, and returns the first status
// of that kind; no report or no match gives nullopt.
std::optional<CapabilityStatus> FakeShellViewModel::capabilityStatus(CapabilityKind kind) const
{
    if (state.capabilityReport) {
        for (const CapabilityStatus& status : state.capabilityReport->capabilities) {
            if (status.kind == kind)
                return status;
        }
    }
    return std::nullopt;
}

bool FakeShellViewModel::capabilityStateIsGranted(CapabilityKind kind) const
{
    const std::optional<CapabilityStatus> status = capabilityStatus(kind);
    // False both when no status is found and when the found one is in any state other than
    // granted.
    return status && status->state == CapabilityAuthorizationState::granted;
}

// Ids run from 1 through `count`, so a count of 0 or less gives no records but still a create
// target; every record shares one `updatedAt`.
PackagedMemoriesReport numberedMemoriesReport(int count)
{
    PackagedMemoriesReport report;
    report.createTarget = PackagedMemoryCreateTarget{};
    for (int id = 1; id <= count; ++id) {
        PackagedMemoryRecord memory;
        memory.id = id;
        memory.text = QStringLiteral("Memory %1: prefers short answers in the morning.").arg(id);
        memory.updatedAt = 1741080600000;
        report.memories.append(memory);
    }
    return report;
}

} // namespace vesk::testing
