#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/operations/VeskMailCapabilitySupport.h"
#include "VeskShellCore/operations/VeskMessagesCapabilitySupport.h"
#include "VeskShellCore/platform/PrivacyPlatform.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Where the entries of a report come from besides the platform's answers.
struct CapabilityStatusSources {
    std::shared_ptr<PrivacyPlatform> privacy;
    std::shared_ptr<const VeskMailCapabilitySupport> mail;
    std::shared_ptr<const VeskMessagesCapabilitySupport> messages;
    // The protected-location scan's status of Full Disk Access.
    std::function<CapabilityStatus()> fullDiskAccessStatus;
    // The iCloud status; absent when the build has nothing to do with iCloud.
    std::function<std::optional<CapabilityStatus>()> iCloudStatus;
};

// The permission report of a program, as the application's permission manager and the broker
// both give it: the same kinds in the same order, each platform answer in the same state. Only
// the words differ: the application speaks of itself as "Vesk.app", the broker of "the native
// broker". Never asks the user anything.
class CapabilityStatusBuilder {
public:
    enum class Voice { application, broker };

    explicit CapabilityStatusBuilder(Voice voice);

    // Full Disk Access first, Messages ninth, Mail tenth, iCloud eleventh only when there is a
    // status for it; every entry read afresh.
    CapabilityStatusReport report(QString brokerPath, std::optional<QString> bundlePath,
                                  const CapabilityStatusSources& sources, const Bundle& bundle) const;

    // The entries built here, from the platform's answers.
    CapabilityStatus screenRecordingStatus(bool preflight) const;
    CapabilityStatus systemAudioStatus(bool preflight) const;
    CapabilityStatus accessibilityStatus(bool trusted) const;
    CapabilityStatus microphoneStatus(PrivacyPlatform::RawStatus status) const;
    CapabilityStatus calendarStatus(PrivacyPlatform::RawStatus status) const;
    CapabilityStatus remindersStatus(PrivacyPlatform::RawStatus status) const;
    CapabilityStatus contactsStatus(PrivacyPlatform::RawStatus status) const;

private:
    CapabilityStatus statusOf(CapabilityKind kind, const CapabilityStatusSources& sources, const Bundle& bundle) const;

    Voice m_voice;
};

} // namespace vesk
