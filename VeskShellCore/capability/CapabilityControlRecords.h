#pragma once

// Records of the file-access preparation and of computer control: clicking, typing,
// setting a field's value, pressing a key, the frontmost application, bringing an
// application forward and the focused user-interface element.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// `status` is one of "ready", "denied", "error", "invalid" and "broad_access_required",
// kept as a plain text so that a reader never refuses a word it does not know yet.
struct CapabilityFileAccessResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString status{};
    QString requestedPath{};
    std::optional<QString> probedPath{};
    QString detail{};

    VESK_JSON_RECORD(CapabilityFileAccessResponse, brokerPath, bundlePath, status, requestedPath, probedPath, detail)
};

enum class CapabilityControlAction {
    click,
    type,
    setValue,
    key,
};

template <>
struct EnumStrings<CapabilityControlAction> {
    static constexpr std::string_view typeName = "CapabilityControlAction";
    static constexpr std::array<std::pair<CapabilityControlAction, std::string_view>, 4> entries{{
        {CapabilityControlAction::click, "click"},
        {CapabilityControlAction::type, "type"},
        {CapabilityControlAction::setValue, "set_value"},
        {CapabilityControlAction::key, "key"},
    }};
};

enum class CapabilityMouseButton {
    left,
    right,
};

template <>
struct EnumStrings<CapabilityMouseButton> {
    static constexpr std::string_view typeName = "CapabilityMouseButton";
    static constexpr std::array<std::pair<CapabilityMouseButton, std::string_view>, 2> entries{{
        {CapabilityMouseButton::left, "left"},
        {CapabilityMouseButton::right, "right"},
    }};
};

// In the order that usage errors list them.
enum class CapabilityKeyModifier {
    command,
    shift,
    option,
    control,
};

template <>
struct EnumStrings<CapabilityKeyModifier> {
    static constexpr std::string_view typeName = "CapabilityKeyModifier";
    static constexpr std::array<std::pair<CapabilityKeyModifier, std::string_view>, 4> entries{{
        {CapabilityKeyModifier::command, "command"},
        {CapabilityKeyModifier::shift, "shift"},
        {CapabilityKeyModifier::option, "option"},
        {CapabilityKeyModifier::control, "control"},
    }};
};

// What one control action did. Each action fills only its own optional fields; the
// factories below are the only way the operations make one, so a click never carries a
// text length and a key press always lists its modifiers, even when there are none.
struct CapabilityControlResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    CapabilityControlAction action{};
    QString detail{};
    std::optional<double> normalizedX{};
    std::optional<double> normalizedY{};
    std::optional<double> screenX{};
    std::optional<double> screenY{};
    std::optional<CapabilityMouseButton> button{};
    std::optional<qint64> textLength{};
    std::optional<QString> key{};
    std::optional<QList<CapabilityKeyModifier>> modifiers{};

    static CapabilityControlResponse clicked(QString brokerPath, std::optional<QString> bundlePath, double normalizedX,
                                             double normalizedY, double screenX, double screenY,
                                             CapabilityMouseButton button);
    static CapabilityControlResponse typed(QString brokerPath, std::optional<QString> bundlePath, qint64 textLength);
    // `foundByScanning`: the focused element did not take the value, so the operation
    // looked through the front window for the most likely editable field.
    static CapabilityControlResponse valueSet(QString brokerPath, std::optional<QString> bundlePath, qint64 textLength,
                                              bool foundByScanning);
    static CapabilityControlResponse keyPressed(QString brokerPath, std::optional<QString> bundlePath, QString key,
                                                QList<CapabilityKeyModifier> modifiers);

    VESK_JSON_RECORD(CapabilityControlResponse, brokerPath, bundlePath, action, detail, normalizedX, normalizedY,
                     screenX, screenY, button, textLength, key, modifiers)
};

// The frontmost application.
struct CapabilityActiveAppResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    std::optional<QString> appName{};
    std::optional<QString> bundleIdentifier{};
    std::optional<qint32> processIdentifier{};
    QString detail{};

    // The sentence for whether a named frontmost application was found.
    static QString reportedDetail(bool foundNamedApp);

    VESK_JSON_RECORD(CapabilityActiveAppResponse, brokerPath, bundlePath, appName, bundleIdentifier, processIdentifier,
                     detail)
};

struct CapabilityAppActivationResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString requestedApp{};
    bool activated = false;
    std::optional<QString> appName{};
    std::optional<QString> bundleIdentifier{};
    std::optional<qint32> processIdentifier{};
    QString detail{};

    // How an activation ended; each outcome has its own sentence.
    enum class Outcome {
        activated,      // the application is frontmost
        neverFrontmost, // the request was accepted, but the application never came forward
        notSwitched,    // the frontmost application did not change
    };
    static QString outcomeDetail(Outcome outcome);

    VESK_JSON_RECORD(CapabilityAppActivationResponse, brokerPath, bundlePath, requestedApp, activated, appName,
                     bundleIdentifier, processIdentifier, detail)
};

// The focused accessibility element of the frontmost application.
struct CapabilityFocusedElementResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    std::optional<QString> appName{};
    std::optional<QString> bundleIdentifier{};
    std::optional<qint32> processIdentifier{};
    std::optional<QString> windowTitle{};
    std::optional<QString> role{};
    std::optional<QString> subrole{};
    std::optional<QString> roleDescription{};
    std::optional<QString> identifier{};
    std::optional<QString> elementDescription{};
    std::optional<QString> title{};
    std::optional<QString> placeholderValue{};
    std::optional<QString> valuePreview{};
    std::optional<QString> selectedTextPreview{};
    std::optional<bool> valueSettable{};
    std::optional<bool> editable{};
    std::optional<bool> focused{};
    std::optional<double> frameX{};
    std::optional<double> frameY{};
    std::optional<double> frameWidth{};
    std::optional<double> frameHeight{};
    QString detail{};

    // The preview of an element's value or selected text: one line, trimmed, absent when
    // empty and at most 160 characters.
    static std::optional<QString> preview(QStringView text);

    // How the element was found, each with its own sentence.
    enum class Finding {
        focusedElement,        // the application exposed a focused element
        focusedEditable,       // ... and it accepts text
        scannedEditableField,  // found by scanning the front window: the most likely editable field
        scannedFocusedElement, // found by scanning the front window: the most likely focused element
    };
    static QString findingDetail(Finding finding);

    VESK_JSON_RECORD(CapabilityFocusedElementResponse, brokerPath, bundlePath, appName, bundleIdentifier,
                     processIdentifier, windowTitle, role, subrole, roleDescription, identifier, elementDescription,
                     title, placeholderValue, valuePreview, selectedTextPreview, valueSettable, editable, focused,
                     frameX, frameY, frameWidth, frameHeight, detail)
};

} // namespace vesk
