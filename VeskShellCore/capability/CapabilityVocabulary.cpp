/*
 * Keeps one fixed table of each permission kind's title, summary, System Settings pane and
 * prompting rule, and answers the kind queries from it. `traits` finds a row by the enumerator's
 * numeric value, so the table must stay in enum order with exactly one row per kind.
 * Direct-request checks combine a row's prompting rule with the current authorization state. The
 * status report is built in enum order with iCloud always last, and its lookups take the first
 * entry of a kind.
 */
#include "VeskShellCore/capability/CapabilityVocabulary.h"

namespace vesk {

namespace {

// When the application may bring up the kind's permission prompt.
enum class Prompting {
    never,            // no prompt exists: only System Settings grants it
    untilGranted,     // the request can be repeated until the permission is held
    whileUndetermined // the platform asks once; afterwards only System Settings helps
};

// The texts are UTF-16 literals, so each query builds a new QString from them with fromUtf16.
struct KindTraits {
    CapabilityKind kind;
    const char16_t* title;
    const char16_t* shortSummary;
    const char16_t* privacyPane; // nullptr: no pane
    Prompting prompting;
};

// In kind order, so a kind's row is at its position.
constexpr std::array<KindTraits, 11> kindTraits{{
    {CapabilityKind::fullDiskAccess, u"Full disk access",
     u"Used only when a file request needs protected locations across this Mac.", u"AllFiles", Prompting::never},
    {CapabilityKind::screenRecording, u"Screen recording",
     u"Used only when you ask Vesk to see what is on this Mac's screen.", u"ScreenCapture", Prompting::untilGranted},
    {CapabilityKind::systemAudio, u"System audio", u"Reserved for a future system-audio feature.", u"ScreenCapture",
     Prompting::untilGranted},
    {CapabilityKind::microphone, u"Microphone", u"Reserved for a future live-voice feature.", u"Microphone",
     Prompting::whileUndetermined},
    {CapabilityKind::accessibility, u"Computer control",
     u"Used only when you ask Vesk to click, type, or control a Mac app.", u"Accessibility", Prompting::untilGranted},
    {CapabilityKind::calendar, u"Calendar", u"Used when you ask Vesk to read or update Apple Calendar.", u"Calendars",
     Prompting::whileUndetermined},
    {CapabilityKind::reminders, u"Reminders", u"Used when you ask Vesk to read or update Reminders.", u"Reminders",
     Prompting::whileUndetermined},
    {CapabilityKind::contacts, u"Contacts", u"Used when you ask Vesk to look up or save someone in Contacts.",
     u"Contacts", Prompting::whileUndetermined},
    {CapabilityKind::messages, u"Messages", u"Used when you ask Vesk to read from or send through Messages.",
     u"Automation", Prompting::whileUndetermined},
    {CapabilityKind::mail, u"Mail", u"Used when you ask Vesk to read or summarize messages from Mail.", u"Automation",
     Prompting::whileUndetermined},
    {CapabilityKind::iCloud, u"iCloud", u"Used for Vesk-owned iCloud files when iCloud is available.", nullptr,
     Prompting::never},
}};

// `at` throws std::out_of_range for a value past the last row; the assert catches a row out of
// order in debug builds only.
const KindTraits& traits(CapabilityKind kind)
{
    const KindTraits& row = kindTraits.at(std::size_t(kind));
    Q_ASSERT(row.kind == kind);
    return row;
}

} // namespace

QString title(CapabilityKind kind)
{
    return QString::fromUtf16(traits(kind).title);
}

QString shortSummary(CapabilityKind kind)
{
    return QString::fromUtf16(traits(kind).shortSummary);
}

std::optional<QUrl> systemSettingsURL(CapabilityKind kind)
{
    // Only the iCloud row has no pane, so it alone yields no URL.
    const char16_t* pane = traits(kind).privacyPane;
    if (!pane)
        return std::nullopt;
    // For example, the accessibility row gives a URL ending in "Privacy_Accessibility". Screen
    // recording and system audio share a pane, and so do Messages and Mail.
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_")
                + QString::fromUtf16(pane));
}

bool isGranted(CapabilityAuthorizationState state)
{
    // Every state other than granted counts as not granted.
    return state == CapabilityAuthorizationState::granted;
}

bool supportsDirectRequest(CapabilityKind kind)
{
    // Ignores the current state: true for every kind except full disk access and iCloud.
    return traits(kind).prompting != Prompting::never;
}

bool supportsDirectRequest(CapabilityKind kind, CapabilityAuthorizationState state)
{
    // For example, the microphone (whileUndetermined) is requestable only while notDetermined.
    // Accessibility (untilGranted) stays requestable in every state but granted, so a denied state
    // can still be asked again.
    switch (traits(kind).prompting) {
    case Prompting::never: return false;
    case Prompting::untilGranted: return !isGranted(state);
    case Prompting::whileUndetermined: return state == CapabilityAuthorizationState::notDetermined;
    }
    Q_UNREACHABLE();
    return false;
}

CapabilityStatusReport CapabilityStatusReport::build(QString brokerPath, std::optional<QString> bundlePath,
                                                     const std::function<CapabilityStatus(CapabilityKind)>& statusOf,
                                                     std::optional<CapabilityStatus> iCloudStatus)
{
    CapabilityStatusReport report{std::move(brokerPath), std::move(bundlePath), {}};
    // iCloud is skipped because its status comes only from the separate argument; statusOf is
    // called once for each of the other ten kinds.
    for (const CapabilityKind kind : allCases<CapabilityKind>()) {
        if (kind != CapabilityKind::iCloud)
            report.capabilities.append(statusOf(kind));
    }
    // Without an iCloud status the report has no iCloud entry, and `status(iCloud)` then returns
    // nullopt.
    if (iCloudStatus)
        report.capabilities.append(std::move(*iCloudStatus));
    return report;
}

CapabilityStatusReport CapabilityStatusReport::overriding(const CapabilityStatus& status) const
{
    // Works on a copy; the report it is called on stays unchanged.
    CapabilityStatusReport report = *this;
    for (CapabilityStatus& entry : report.capabilities) {
        // Replaces only the first entry of that kind and returns; an unknown kind is appended at
        // the end.
        if (entry.kind == status.kind) {
            entry = status;
            return report;
        }
    }
    report.capabilities.append(status);
    return report;
}

std::optional<CapabilityStatus> CapabilityStatusReport::status(CapabilityKind kind) const
{
    // A linear scan that returns the first entry of the kind, copied.
    for (const CapabilityStatus& entry : capabilities) {
        if (entry.kind == kind)
            return entry;
    }
    return std::nullopt;
}

} // namespace vesk
