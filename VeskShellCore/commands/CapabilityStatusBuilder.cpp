/*
 * Turns platform answers into report entries. The answer picks the state, and the builder's voice
 * picks which of two fixed word tables supplies the detail and remediation. Preflighted kinds map
 * a yes or no to granted or denied. Answered kinds map the raw statuses through shared answer
 * texts, and each kind settles write-only answers its own way. statusOf sends a kind to its
 * source, and report passes statusOf to the vocabulary's report builder together with the iCloud
 * status.
 */
#include "VeskShellCore/commands/CapabilityStatusBuilder.h"

namespace vesk {

namespace {

using State = CapabilityAuthorizationState;
using Raw = PrivacyPlatform::RawStatus;
using Voice = CapabilityStatusBuilder::Voice;

// A detail and, where there is one, what to do about it.
struct Text {
    // Copied as the entry's detail text.
    const char* detail;
    // Null means the entry carries no remediation at all, rather than an empty one.
    const char* remediation = nullptr;
};

// What a program says of one kind in the states it words its own way; the kinds answered by a
// preflight or a trust test are never not determined.
struct Words {
    // Used for the granted and denied states of both preflighted and answered kinds.
    Text granted;
    Text denied;
    // Left null by the preflighted kinds, whose Words are never passed to answered, so they never
    // reach its not-determined branch.
    Text notDetermined = {};
};

// One Words per kind that this builder phrases itself. Full Disk Access, Messages, Mail and iCloud
// take their entries whole from their sources and have no slot here.
struct Wording {
    Words screenRecording;
    Words systemAudio;
    Words accessibility;
    Words microphone;
    Words calendar;
    Words reminders;
    Words contacts;
};

// Chosen for Voice::application; here the program names itself as the application.
const Wording applicationWording{
    .screenRecording
    = {{"Vesk.app can capture the screen for screenshots and browser inspection."},
       {"Vesk.app does not have screen recording access yet.", "Grant Screen Recording to Vesk in System Settings."}},
    .systemAudio = {{"System audio capture can ride on the same Screen Recording authorization."},
                    {"System audio capture depends on Screen Recording authorization.",
                     "Grant Screen Recording to Vesk in System Settings."}},
    .accessibility
    = {{"Vesk.app can control the Mac through Accessibility."},
       {"Vesk.app does not have Accessibility control yet.", "Grant Accessibility access to Vesk in System Settings."}},
    .microphone
    = {{"Vesk.app has microphone access."},
       {"Microphone access was denied for Vesk.app.", "Enable microphone access for Vesk in System Settings."},
       {"Microphone access has not been requested yet.",
        "Request microphone access once before using live audio capture."}},
    .calendar = {{"Vesk.app can read and write calendar events."},
                 {"Calendar access was denied for Vesk.app.", "Enable Calendar access for Vesk in System Settings."},
                 {"Calendar access has not been requested yet.",
                  "Request calendar access before using Apple Calendar features."}},
    .reminders
    = {{"Vesk.app can read and write reminders."},
       {"Reminders access was denied for Vesk.app.", "Enable Reminders access for Vesk in System Settings."},
       {"Reminders access has not been requested yet.", "Request reminders access before using todo features."}},
    .contacts = {{"Vesk.app can read and update local Contacts when you ask."},
                 {"Contacts access was denied for Vesk.app.", "Enable Contacts access for Vesk in System Settings."},
                 {"Contacts access has not been requested yet.",
                  "Request Contacts access before looking up or saving people from Contacts."}},
};

// Chosen for every other voice. It has the same kinds and states, phrased for the broker, and
// several remediations send the user back to the shell to make the request.
const Wording brokerWording{
    .screenRecording = {{"ScreenCaptureKit access is available to the native broker."},
                        {"macOS has not granted screen recording to the native broker yet.",
                         "Grant Screen Recording to Vesk in System Settings, then relaunch capture flows."}},
    .systemAudio = {{"System audio capture can be requested through the same ScreenCaptureKit authorization."},
                    {"System audio capture depends on Screen Recording authorization on macOS.",
                     "Grant Screen Recording to Vesk to allow browser/system audio capture."}},
    .accessibility = {{"Accessibility control is available to the native broker."},
                      {"Accessibility control has not been granted to the native broker.",
                       "Grant Accessibility access to Vesk in System Settings to allow click/type/control actions."}},
    .microphone
    = {{"Microphone access is available to the native broker."},
       {"Microphone access was denied for the native broker.", "Enable microphone access for Vesk in System Settings."},
       {"Microphone access has not been requested yet.",
        "Request microphone access once from the shell before using live audio capture."}},
    .calendar
    = {{"Calendar access is available to the native broker."},
       {"Calendar access was denied for the native broker.", "Enable Calendar access for Vesk in System Settings."},
       {"Calendar access has not been requested yet.",
        "Request calendar access once from the shell before using Apple Calendar features."}},
    .reminders
    = {{"Reminders access is available to the native broker."},
       {"Reminders access was denied for the native broker.", "Enable Reminders access for Vesk in System Settings."},
       {"Reminders access has not been requested yet.",
        "Request reminders access once from the shell before using todo features."}},
    .contacts
    = {{"Contacts access is available to the native broker."},
       {"Contacts access was denied for the native broker.", "Enable Contacts access for Vesk in System Settings."},
       {"Contacts access has not been requested yet.",
        "Request Contacts access before looking up or saving people from Contacts."}},
};

// What every program says of a kind the platform keeps an answer for, where the answer is
// restricted or one nobody knows, and the state a write-only answer stands for, if any.
struct Answers {
    // Shared by both voices, so a restricted or unknown answer reads the same from either program.
    // Neither text comes with a remediation.
    const char* restricted;
    const char* unknown;
    // Left unset for microphone and contacts, so a write-only answer for those kinds falls through
    // to unavailable.
    std::optional<State> writeOnly = std::nullopt;
};

const Answers microphoneAnswers{"Microphone access is restricted by macOS or device policy.",
                                "Microphone authorization returned an unknown state."};
// The two kinds of one store part ways on a write-only answer: denied for the calendar,
// granted for reminders.
const Answers calendarAnswers{"Calendar access is restricted by macOS or device policy.",
                              "Calendar authorization returned an unknown state.", State::denied};
// Example: a write-only Reminders answer gives granted with the Reminders granted words, while the
// same answer for Calendar gives denied with the Calendar denied words.
const Answers remindersAnswers{"Reminders access is restricted by macOS or device policy.",
                               "Reminders authorization returned an unknown state.", State::granted};
const Answers contactsAnswers{"Contacts access is restricted by macOS or device policy.",
                              "Contacts authorization returned an unknown state."};

// Builds one entry. In this file, shared is set only by systemAudioStatus, so every other entry
// has no sharedAuthorizationWith.
CapabilityStatus entry(CapabilityKind kind, State state, Text text, std::optional<CapabilityKind> shared = std::nullopt)
{
    return CapabilityStatus{kind, state, QString::fromUtf8(text.detail),
                            text.remediation ? std::optional(QString::fromUtf8(text.remediation)) : std::nullopt,
                            shared};
}

// yes is a preflight or trust result with no third value, so these kinds are only ever granted or
// denied.
CapabilityStatus preflighted(CapabilityKind kind, const Words& words, bool yes,
                             std::optional<CapabilityKind> shared = std::nullopt)
{
    return yes ? entry(kind, State::granted, words.granted, shared) : entry(kind, State::denied, words.denied, shared);
}

// Maps not determined, restricted, denied and authorized directly. Write-only goes through the
// kind's Answers, and any other raw value, or a write-only answer with no mapping, becomes
// unavailable.
CapabilityStatus answered(CapabilityKind kind, const Words& words, const Answers& answers, Raw answer)
{
    switch (answer) {
    case Raw::notDetermined: return entry(kind, State::notDetermined, words.notDetermined);
    // Passes only the restricted text, so a restricted entry has no remediation.
    case Raw::restricted: return entry(kind, State::restricted, {answers.restricted});
    case Raw::denied: return entry(kind, State::denied, words.denied);
    case Raw::authorized: return entry(kind, State::granted, words.granted);
    case Raw::writeOnly:
        if (answers.writeOnly)
            return entry(kind, *answers.writeOnly, *answers.writeOnly == State::granted ? words.granted : words.denied);
        break;
    // Raw values outside the named cases land on unavailable below.
    default: break;
    }
    // An unavailable entry carries the unknown text and no remediation.
    return entry(kind, State::unavailable, {answers.unknown});
}

// Any voice other than application gets the broker wording.
const Wording& wordingOf(Voice voice)
{
    return voice == Voice::application ? applicationWording : brokerWording;
}

} // namespace

// The voice is the builder's only state and cannot change after construction.
CapabilityStatusBuilder::CapabilityStatusBuilder(Voice voice) : m_voice(voice) {}

CapabilityStatus CapabilityStatusBuilder::screenRecordingStatus(bool preflight) const
{
    return preflighted(CapabilityKind::screenRecording, wordingOf(m_voice).screenRecording, preflight);
}

CapabilityStatus CapabilityStatusBuilder::systemAudioStatus(bool preflight) const
{
    // Uses the same preflight as screen recording and names that kind in sharedAuthorizationWith,
    // so the two entries report one authorization.
    return preflighted(CapabilityKind::systemAudio, wordingOf(m_voice).systemAudio, preflight,
                       CapabilityKind::screenRecording);
}

CapabilityStatus CapabilityStatusBuilder::accessibilityStatus(bool trusted) const
{
    return preflighted(CapabilityKind::accessibility, wordingOf(m_voice).accessibility, trusted);
}

CapabilityStatus CapabilityStatusBuilder::microphoneStatus(Raw status) const
{
    return answered(CapabilityKind::microphone, wordingOf(m_voice).microphone, microphoneAnswers, status);
}

CapabilityStatus CapabilityStatusBuilder::calendarStatus(Raw status) const
{
    return answered(CapabilityKind::calendar, wordingOf(m_voice).calendar, calendarAnswers, status);
}

CapabilityStatus CapabilityStatusBuilder::remindersStatus(Raw status) const
{
    return answered(CapabilityKind::reminders, wordingOf(m_voice).reminders, remindersAnswers, status);
}

CapabilityStatus CapabilityStatusBuilder::contactsStatus(Raw status) const
{
    return answered(CapabilityKind::contacts, wordingOf(m_voice).contacts, contactsAnswers, status);
}

// Every call reads its source afresh; nothing is cached between kinds or between reports.
CapabilityStatus CapabilityStatusBuilder::statusOf(CapabilityKind kind, const CapabilityStatusSources& sources,
                                                   const Bundle& bundle) const
{
    const PrivacyPlatform& privacy = *sources.privacy;
    switch (kind) {
    // Full Disk Access, Messages and Mail come whole from their sources, so their words do not
    // follow this builder's voice.
    case CapabilityKind::fullDiskAccess: return sources.fullDiskAccessStatus();
    case CapabilityKind::screenRecording: return screenRecordingStatus(privacy.screenCapturePreflight());
    case CapabilityKind::systemAudio: return systemAudioStatus(privacy.screenCapturePreflight());
    case CapabilityKind::microphone: return microphoneStatus(privacy.authorizationStatus(kind));
    case CapabilityKind::accessibility: return accessibilityStatus(privacy.accessibilityTrusted());
    case CapabilityKind::calendar: return calendarStatus(privacy.authorizationStatus(kind));
    case CapabilityKind::reminders: return remindersStatus(privacy.authorizationStatus(kind));
    case CapabilityKind::contacts: return contactsStatus(privacy.authorizationStatus(kind));
    case CapabilityKind::messages: return sources.messages->status(bundle);
    case CapabilityKind::mail: return sources.mail->status(bundle);
    // iCloud falls through to Q_UNREACHABLE because the report takes its status from
    // sources.iCloudStatus and never from statusOf.
    case CapabilityKind::iCloud: break;
    }
    Q_UNREACHABLE();
    return {};
}

CapabilityStatusReport CapabilityStatusBuilder::report(QString brokerPath, std::optional<QString> bundlePath,
                                                       const CapabilityStatusSources& sources,
                                                       const Bundle& bundle) const
{
    // The lambda borrows sources and bundle by reference, so it is valid only for this call.
    // iCloudStatus is evaluated as an argument, which means it is read before build reads any
    // other entry.
    return CapabilityStatusReport::build(
        std::move(brokerPath), std::move(bundlePath),
        [&](CapabilityKind kind) { return statusOf(kind, sources, bundle); }, sources.iCloudStatus());
}

} // namespace vesk
