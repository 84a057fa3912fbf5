/*
 * Builds the control-action results and picks the fixed `detail` sentences of the status records.
 * Each factory sets the four leading fields (broker path, bundle path, action, detail) by
 * position, then fills only the optionals its action reports. The other helpers turn a flag or an
 * enum into one sentence. Each switch names every enumerator with no default, and Q_UNREACHABLE
 * covers any value outside them.
 */
#include "VeskShellCore/capability/CapabilityControlRecords.h"

#include "VeskShellCore/base/Text.h"

namespace vesk {

CapabilityControlResponse CapabilityControlResponse::clicked(QString brokerPath, std::optional<QString> bundlePath,
                                                             double normalizedX, double normalizedY, double screenX,
                                                             double screenY, CapabilityMouseButton button)
{
    // Positional aggregate initialisation in declaration order: brokerPath, bundlePath, action,
    // detail. Reordering the struct's first four fields would silently shift these values, and
    // every optional not set below stays empty.
    CapabilityControlResponse response{
        std::move(brokerPath), std::move(bundlePath), CapabilityControlAction::click,
        QStringLiteral("Clicked the current screen through macOS Accessibility control.")};
    // Both coordinate pairs are stored as given; nothing here checks that the normalized values
    // lie in 0..1 or that they agree with the screen values.
    response.normalizedX = normalizedX;
    response.normalizedY = normalizedY;
    response.screenX = screenX;
    response.screenY = screenY;
    response.button = button;
    return response;
}

// Only the length of the typed text is recorded; the text itself never reaches the response.
CapabilityControlResponse CapabilityControlResponse::typed(QString brokerPath, std::optional<QString> bundlePath,
                                                           qint64 textLength)
{
    CapabilityControlResponse response{std::move(brokerPath), std::move(bundlePath), CapabilityControlAction::type,
                                       QStringLiteral("Typed text through macOS Accessibility control.")};
    // The caller supplies this count; nothing is measured here.
    response.textLength = textLength;
    return response;
}

CapabilityControlResponse CapabilityControlResponse::valueSet(QString brokerPath, std::optional<QString> bundlePath,
                                                              qint64 textLength, bool foundByScanning)
{
    // The flag only chooses the sentence: true gives the "after scanning the front window"
    // wording, false the focused-field wording.
    CapabilityControlResponse response{
        std::move(brokerPath), std::move(bundlePath), CapabilityControlAction::setValue,
        foundByScanning ? QStringLiteral("Updated the most likely editable field through macOS Accessibility after "
                                         "scanning the front window.")
                        : QStringLiteral("Updated the focused field value through macOS Accessibility.")};
    // As in `typed`, the caller's length is copied through unchanged.
    response.textLength = textLength;
    return response;
}

CapabilityControlResponse CapabilityControlResponse::keyPressed(QString brokerPath, std::optional<QString> bundlePath,
                                                                QString key, QList<CapabilityKeyModifier> modifiers)
{
    // The sentence depends only on whether the list is empty: {} gives the plain wording,
    // {command} or any longer list the "with modifiers" wording. The list is stored either way.
    CapabilityControlResponse response{
        std::move(brokerPath), std::move(bundlePath), CapabilityControlAction::key,
        modifiers.isEmpty()
            ? QStringLiteral("Pressed a keyboard key through macOS Accessibility control.")
            : QStringLiteral("Pressed a keyboard key with modifiers through macOS Accessibility control.")};
    response.key = std::move(key);
    response.modifiers = std::move(modifiers);
    return response;
}

// false covers both "no application" and "no named application"; the caller decides which counts
// as found.
QString CapabilityActiveAppResponse::reportedDetail(bool foundNamedApp)
{
    return foundNamedApp ? QStringLiteral("Reported the current frontmost macOS application.")
                         : QStringLiteral("No frontmost macOS application was reported.");
}

QString CapabilityAppActivationResponse::outcomeDetail(Outcome outcome)
{
    // Every Outcome has a case and there is no default, so a compiler can warn when an outcome is
    // added without a sentence.
    switch (outcome) {
    case Outcome::activated: return QStringLiteral("Activated the requested macOS application.");
    case Outcome::neverFrontmost:
        return QStringLiteral("macOS accepted the activation request, but the target app never became frontmost.");
    case Outcome::notSwitched:
        return QStringLiteral("macOS did not switch the frontmost app to the requested application.");
    }
    // Reached only for a value outside the enumerators; the empty return keeps compilers that
    // cannot see Q_UNREACHABLE's effect from warning about a missing return.
    Q_UNREACHABLE();
    return {};
}

std::optional<QString> CapabilityFocusedElementResponse::preview(QStringView text)
{
    // Delegates to text::preview with the 160-character limit, which is what the header's promise
    // rests on.
    return text::preview(text, 160);
}

QString CapabilityFocusedElementResponse::findingDetail(Finding finding)
{
    // Each Finding has its own case; adding one without a sentence ends at Q_UNREACHABLE below.
    switch (finding) {
    case Finding::focusedElement: return QStringLiteral("Reported the currently focused UI element.");
    case Finding::focusedEditable: return QStringLiteral("Reported the currently focused editable element.");
    case Finding::scannedEditableField:
        return QStringLiteral("Reported the most likely editable field after scanning the front window because the "
                              "app did not expose a direct focused element.");
    case Finding::scannedFocusedElement:
        return QStringLiteral("Reported the most likely focused UI element after scanning the front window because "
                              "the app did not expose a direct focused element.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace vesk
