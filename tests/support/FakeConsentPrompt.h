#pragma once

#include "VeskShellCore/platform/ConsentPromptProvider.h"

#include <QList>
#include <QPromise>

#include <memory>
#include <optional>

namespace vesk::testing {

// A user at the privacy dialog. With an `immediateAnswer` every question is answered at once;
// without one each question waits until the test calls answer().
class FakeConsentPrompt final : public ConsentPromptProvider {
public:
    explicit FakeConsentPrompt(std::optional<ConsentAnswer> immediateAnswer = std::nullopt)
        : m_immediateAnswer(immediateAnswer)
    {}

    QCoro::Task<ConsentAnswer> ask(CapabilityKind subject) override;

    // Answers every question still open (their askers resume on a later event-loop turn).
    void answer(ConsentAnswer answer);

    // Every question put, in order.
    const QList<CapabilityKind>& asked() const noexcept { return m_asked; }
    qsizetype openQuestions() const noexcept { return m_open.size(); }

private:
    std::optional<ConsentAnswer> m_immediateAnswer;
    QList<CapabilityKind> m_asked;
    QList<std::shared_ptr<QPromise<ConsentAnswer>>> m_open;
};

} // namespace vesk::testing
