#pragma once

#include "VeskShellCore/platform/ConsentPromptProvider.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

// The privacy status of a subject as the platform would report it, and the one way to ask
// the user for it. Lives on the thread of its prompt provider (the main thread); status
// queries are safe from any thread.
class PrivacyConsentAuthority final : public QObject {
public:
    explicit PrivacyConsentAuthority(std::shared_ptr<const PrivacyConsentLedger> ledger,
                                     std::shared_ptr<ConsentPromptProvider> prompt
                                     = std::make_shared<NoConsentPrompt>(),
                                     QObject* parent = nullptr);

    // The ledger's consent as the subject's platform status: "authorized" is full access for
    // calendars and reminders; only those two know a write-only grant, for every other
    // subject it is a value the platform does not report (`unknown`).
    PrivacyConsent status(CapabilityKind subject) const;

    // Asks the user when the subject is not determined, records the answer and returns
    // whether access was granted; a decided subject is not asked again (the Privacy window
    // changes it) and answers whether it is authorized. An answer that cannot be recorded
    // counts as refused. Concurrent requests for one subject share one question. On the
    // authority's thread. With `askWhileRefused`, a subject the user refused is asked again (screen recording and
    // Accessibility keep their question open so).
    QCoro::Task<bool> requestAccess(CapabilityKind subject, bool askWhileRefused = false);

    // The same from a worker thread: posts the request to the authority's thread and waits
    // for the answer. Never call it on the authority's thread (it throws std::logic_error).
    bool requestAccessBlocking(CapabilityKind subject);

    // For a quit, on the authority's thread: its event loop turns no more, so no answer could
    // reach a worker. Every worker waiting in requestAccessBlocking goes on at once, not
    // granted, with nothing recorded (the question is asked again at the next start); later
    // calls answer at once with the consent as it stands.
    void endQuestionsForQuit();

private:
    // One worker's wait, ended once: by the answer or by the quit.
    struct BlockingWait;

    QFuture<bool> sharedRequest(CapabilityKind subject, bool askWhileRefused = false);
    static QCoro::Task<void> askAndRecord(QPointer<PrivacyConsentAuthority> owner,
                                          std::shared_ptr<ConsentPromptProvider> prompt,
                                          std::shared_ptr<const PrivacyConsentLedger> ledger, CapabilityKind subject,
                                          std::shared_ptr<QPromise<bool>> granted);

    std::shared_ptr<const PrivacyConsentLedger> m_ledger;
    std::shared_ptr<ConsentPromptProvider> m_prompt;
    std::map<CapabilityKind, QFuture<bool>> m_pending;
    std::mutex m_waitsLock;
    std::vector<std::shared_ptr<BlockingWait>> m_waits;
    bool m_questionsEnded = false;
};

} // namespace vesk
