#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QCoro/QCoroTask>

namespace vesk {

// How a privacy question ended: the user allowed or refused, or nobody was asked (a program
// that cannot show a question), in which case nothing is recorded.
enum class ConsentAnswer {
    allowed,
    refused,
    notAsked,
};

// Puts one privacy question to the user and resumes with the answer. Called on the thread
// the asking authority lives on, which it must never block: a dialog answers later through
// the event loop, never through a nested one.
class ConsentPromptProvider {
public:
    virtual ~ConsentPromptProvider() = default;

    virtual QCoro::Task<ConsentAnswer> ask(CapabilityKind subject) = 0;
};

// The helper's provider: it never shows a question, so a request answers "not granted" at
// once and the ledger stays as it was.
class NoConsentPrompt final : public ConsentPromptProvider {
public:
    QCoro::Task<ConsentAnswer> ask(CapabilityKind subject) override;
};

} // namespace vesk
