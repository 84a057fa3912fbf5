/*
 * Logs each question and either returns the preset answer or suspends on a started promise kept
 * open. answer() fulfils and clears every open promise, so later questions wait for the next
 * answer().
 */
#include "tests/support/FakeConsentPrompt.h"

#include <QCoro/QCoroFuture>

namespace vesk::testing {

QCoro::Task<ConsentAnswer> FakeConsentPrompt::ask(CapabilityKind subject)
{
    m_asked.append(subject);
    if (m_immediateAnswer)
        co_return *m_immediateAnswer;
    auto question = std::make_shared<QPromise<ConsentAnswer>>();
    question->start();
    m_open.append(question);
    QFuture<ConsentAnswer> answer = question->future();
    co_return co_await answer;
}

void FakeConsentPrompt::answer(ConsentAnswer answer)
{
    for (const auto& question : std::exchange(m_open, {})) {
        question->addResult(answer);
        question->finish();
    }
}

} // namespace vesk::testing
