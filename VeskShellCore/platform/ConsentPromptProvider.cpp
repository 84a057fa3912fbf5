/*
 * The provider that never shows a question finishes every request at once with notAsked, without
 * suspending.
 */
#include "VeskShellCore/platform/ConsentPromptProvider.h"

namespace vesk {

QCoro::Task<ConsentAnswer> NoConsentPrompt::ask(CapabilityKind)
{
    co_return ConsentAnswer::notAsked;
}

} // namespace vesk
