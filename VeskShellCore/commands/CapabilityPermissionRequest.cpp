/*
 * Runs one capability's request step. By kind, it asks the platform, asks in the program's own
 * way, or asks nothing, and it hands back a status only for Mail and Messages.
 */
#include "VeskShellCore/commands/CapabilityPermissionRequest.h"

#include "VeskShellCore/base/DetachedTask.h"

#include <QCoro/QCoroFuture>

namespace vesk {

QCoro::Task<std::optional<CapabilityStatus>>
CapabilityPermissionRequest::ask(CapabilityKind kind, CapabilityStatusSources sources, Bundle bundle, OwnQuestions own)
{
    const std::shared_ptr<PrivacyPlatform> privacy = sources.privacy;
    switch (kind) {
    case CapabilityKind::fullDiskAccess:
    case CapabilityKind::iCloud: break;
    case CapabilityKind::screenRecording:
    case CapabilityKind::systemAudio:
    case CapabilityKind::accessibility: {
        // The bool answer is dropped, so for these kinds the step itself yields no status.
        QCoro::Task<bool> asking = privacy->requestAccess(kind);
        co_await asking;
        break;
    }
    case CapabilityKind::microphone:
    case CapabilityKind::reminders:
    case CapabilityKind::contacts:
        // Asked only while the platform still has no answer, since a later request no longer
        // brings up a prompt.
        if (privacy->authorizationStatus(kind) == PrivacyPlatform::RawStatus::notDetermined) {
            QCoro::Task<bool> asking = privacy->requestAccess(kind);
            co_await asking;
        }
        break;
    case CapabilityKind::calendar:
        if (privacy->authorizationStatus(kind) != PrivacyPlatform::RawStatus::notDetermined)
            break;
        // Reached only while Calendar is still not determined, so prepare runs only before a
        // question is really asked.
        own.prepare(kind);
        // An empty askCalendar falls back to the platform's own request.
        if (own.askCalendar) {
            QCoro::Task<void> asking = own.askCalendar();
            co_await asking;
        } else {
            QCoro::Task<bool> asking = privacy->requestAccess(kind);
            co_await asking;
        }
        break;
    case CapabilityKind::messages:
    case CapabilityKind::mail: {
        own.prepare(kind);
        // The question and the program's start block, and the consent authority answers on
        // the calling thread: they run on a worker while that thread's event loop stays free.
        QFuture<CapabilityStatus> requesting
            = kind == CapabilityKind::mail
                  ? runDetached([mail = sources.mail, bundle] { return mail->requestStatus(bundle); })
                  : runDetached([messages = sources.messages, bundle] { return messages->requestStatus(bundle); });
        // The one status this step produces; the caller reports it in place of the kind's entry.
        const CapabilityStatus status = co_await requesting;
        co_return status;
    }
    }
    // Every kind other than Mail and Messages ends here with no status.
    co_return std::nullopt;
}

} // namespace vesk
