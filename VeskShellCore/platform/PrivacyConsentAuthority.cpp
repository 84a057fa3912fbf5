/*
 * Decides consent requests for privacy subjects, asking the prompt provider only when needed and
 * recording answers in the ledger. sharedRequest does the work: it answers at once from status, or
 * starts one askAndRecord coroutine per subject and keeps its future in m_pending until
 * askAndRecord erases it. requestAccess awaits that future on the authority's thread.
 * requestAccessBlocking posts sharedRequest to that thread and parks a worker on a BlockingWait,
 * which endQuestionsForQuit can end early. m_waitsLock guards m_waits and m_questionsEnded between
 * worker threads and the authority's thread.
 */
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"

#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoro/QCoroFuture>
#include <QThread>

#include <condition_variable>
#include <optional>
#include <stdexcept>

namespace vesk {

PrivacyConsentAuthority::PrivacyConsentAuthority(std::shared_ptr<const PrivacyConsentLedger> ledger,
                                                 std::shared_ptr<ConsentPromptProvider> prompt, QObject* parent)
    : QObject(parent), m_ledger(std::move(ledger)), m_prompt(std::move(prompt))
{}

PrivacyConsent PrivacyConsentAuthority::status(CapabilityKind subject) const
{
    if (!PrivacyConsentLedger::isSubject(subject))
        return PrivacyConsent::unknown;
    const PrivacyConsent consent = m_ledger->consent(subject);
    const bool knowsWriteOnly = subject == CapabilityKind::calendar || subject == CapabilityKind::reminders;
    if (consent == PrivacyConsent::writeOnly && !knowsWriteOnly)
        return PrivacyConsent::unknown;
    return consent;
}

// Runs on the authority's thread until the provider answers; the caller drops the task, so
// the frame lives on by itself and fulfils the promise whatever became of the authority.
QCoro::Task<void> PrivacyConsentAuthority::askAndRecord(QPointer<PrivacyConsentAuthority> owner,
                                                        std::shared_ptr<ConsentPromptProvider> prompt,
                                                        std::shared_ptr<const PrivacyConsentLedger> ledger,
                                                        CapabilityKind subject, std::shared_ptr<QPromise<bool>> granted)
{
    bool allowed = false;
    try {
        const ConsentAnswer answer = co_await prompt->ask(subject);
        // A notAsked answer leaves the ledger untouched and the result false, so the subject stays
        // not determined and is asked again on a later request.
        if (answer != ConsentAnswer::notAsked) {
            ledger->record(subject,
                           answer == ConsentAnswer::allowed ? PrivacyConsent::authorized : PrivacyConsent::denied);
            allowed = answer == ConsentAnswer::allowed;
        }
    } catch (...) {
        // A question that failed, or an answer the ledger could not keep, grants nothing.
        QString reason = QStringLiteral("unknown");
        // Rethrowing inside a nested try recovers the message of a std::exception; any other
        // exception keeps the reason "unknown".
        try {
            throw;
        } catch (const std::exception& failure) {
            reason = QString::fromUtf8(failure.what());
        } catch (...) {}
        ShellDebugLogger::log(QStringLiteral("privacy-consent event=refused subject=") + rawValue(subject)
                              + QStringLiteral(" error=") + reason);
        allowed = false;
    }
    // The QPointer is null once the authority is destroyed, so its map is not touched then;
    // otherwise erasing here lets the next request ask afresh.
    if (owner)
        owner->m_pending.erase(subject);
    granted->addResult(allowed);
    granted->finish();
}

QFuture<bool> PrivacyConsentAuthority::sharedRequest(CapabilityKind subject, bool askWhileRefused)
{
    if (const auto pending = m_pending.find(subject); pending != m_pending.end())
        return pending->second;
    auto granted = std::make_shared<QPromise<bool>>();
    granted->start();
    QFuture<bool> answer = granted->future();
    const PrivacyConsent current = status(subject);
    // A restriction is policy, not an answer: it is never asked about.
    const bool ask = current == PrivacyConsent::notDetermined || (askWhileRefused && current == PrivacyConsent::denied);
    if (!ask) {
        granted->addResult(current == PrivacyConsent::authorized);
        granted->finish();
        return answer;
    }
    // Registered before the question starts: a provider may answer before ask() returns.
    m_pending.emplace(subject, answer);
    // The coroutine holds its own shared copies of prompt, ledger and promise, so they stay valid
    // after this call returns.
    askAndRecord(QPointer(this), m_prompt, m_ledger, subject, granted);
    return answer;
}

QCoro::Task<bool> PrivacyConsentAuthority::requestAccess(CapabilityKind subject, bool askWhileRefused)
{
    QFuture<bool> answer = sharedRequest(subject, askWhileRefused);
    co_return co_await answer;
}

struct PrivacyConsentAuthority::BlockingWait {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<bool> granted;

    void end(bool answer)
    {
        const std::lock_guard guard(lock);
        // Only the first answer counts, so a quit followed by a late answer, or the reverse,
        // cannot change what the worker sees.
        if (!granted)
            granted = answer;
        ended.notify_all();
    }

    bool wait()
    {
        std::unique_lock guard(lock);
        // The predicate covers spurious wakeups and an end that ran before wait took the lock.
        ended.wait(guard, [this] { return granted.has_value(); });
        return *granted;
    }
};

bool PrivacyConsentAuthority::requestAccessBlocking(CapabilityKind subject)
{
    if (QThread::currentThread() == thread())
        throw std::logic_error("requestAccessBlocking would wait on its own thread");
    auto wait = std::make_shared<BlockingWait>();
    {
        const std::lock_guard guard(m_waitsLock);
        // Quitting: a request posted now would never be taken up.
        if (m_questionsEnded)
            return status(subject) == PrivacyConsent::authorized;
        // Registered under the lock before posting, so endQuestionsForQuit either sees this wait
        // and ends it, or had already set m_questionsEnded and this call returned above.
        m_waits.push_back(wait);
    }
    QMetaObject::invokeMethod(
        this, [this, subject, wait] { sharedRequest(subject).then([wait](bool granted) { wait->end(granted); }); },
        Qt::QueuedConnection);
    const bool granted = wait->wait();
    const std::lock_guard guard(m_waitsLock);
    std::erase(m_waits, wait);
    return granted;
}

void PrivacyConsentAuthority::endQuestionsForQuit()
{
    const std::lock_guard guard(m_waitsLock);
    m_questionsEnded = true;
    // Ending a wait gives false without touching the ledger; a sharedRequest that finishes later
    // calls end again, and that call is ignored.
    for (const std::shared_ptr<BlockingWait>& wait : m_waits)
        wait->end(false);
}

} // namespace vesk
