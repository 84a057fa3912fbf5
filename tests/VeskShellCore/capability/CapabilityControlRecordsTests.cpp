/*
 * Checks encoding, decoding refusals and equality for the control capability records: file access,
 * pointer and keyboard actions, the frontmost app, app activation and the focused element.
 * Responses are built through the records' own factory functions and detail helpers, so the
 * expected JSON also pins the detail text that each helper produces. The JSON constants below
 * double as valid bases that refusal cases alter one key at a time. Separate tests cover the
 * focused-element preview shortening and the listed order of key modifiers.
 */
#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "tests/support/RecordFixtures.h"

#include <cmath>

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;
using Modifier = CapabilityKeyModifier;

// Expected encoding of click(), and also the base for the click refusal cases. The bundlePath key
// is absent because click() passes std::nullopt for it.
const char* const clickJson = R"({"brokerPath": "Vesk.app", "action": "click",
    "detail": "Clicked the current screen through macOS Accessibility control.",
    "normalizedX": 0.25, "normalizedY": 0.5, "screenX": 480, "screenY": 540, "button": "right"})";

// Key press with two modifiers. It is the expected encoding for the "keeps their order" case and
// the base for the modifier refusals. Its detail names modifiers, while the empty-modifier case
// uses a shorter detail.
const char* const keyJson = R"({"brokerPath": "Vesk.app", "action": "key",
    "detail": "Pressed a keyboard key with modifiers through macOS Accessibility control.",
    "key": "tab", "modifiers": ["command", "shift"]})";

// Base for the frontmost-app cases. It uses a processIdentifier of 2147483647, the largest signed
// 32-bit value, which must encode and decode unchanged. The refusal case that sets 4294967296 lies
// past this limit.
const char* const activeAppJson = R"({"brokerPath": "Vesk.app", "appName": "Notes",
    "bundleIdentifier": "com.apple.Notes", "processIdentifier": 2147483647,
    "detail": "Reported the current frontmost macOS application."})";

// Activation that did not switch. Only requestedApp, activated and detail appear besides
// brokerPath, with no app identity keys.
const char* const activationJson = R"({"brokerPath": "Vesk.app", "requestedApp": "Notes", "activated": false,
    "detail": "macOS did not switch the frontmost app to the requested application."})";

// Focused-element response with only the required keys. Refusal cases add a single badly typed
// optional key to it.
const char* const focusedJson = R"({"brokerPath": "Vesk.app",
    "detail": "Reported the currently focused UI element."})";

// Right-button click with the bundle path left unset. It supplies normalized coordinates 0.25 and
// 0.5 and screen coordinates 480 and 540, all matching clickJson.
CapabilityControlResponse click()
{
    return CapabilityControlResponse::clicked("Vesk.app", std::nullopt, 0.25, 0.5, 480, 540,
                                              CapabilityMouseButton::right);
}

// Carries only brokerPath and the detail for Finding::focusedElement, which is the text in
// focusedJson. The other builders start from it.
CapabilityFocusedElementResponse focusedHeadOnly()
{
    return {.brokerPath = "Vesk.app",
            .detail = CapabilityFocusedElementResponse::findingDetail(
                CapabilityFocusedElementResponse::Finding::focusedElement)};
}

// Fills a mix of optionals to pin how each one encodes. A negative processIdentifier of -1 is kept
// as is. A false editable flag is still written. Unset frame parts such as frameY produce no key.
CapabilityFocusedElementResponse focusedField()
{
    CapabilityFocusedElementResponse response = focusedHeadOnly();
    response.appName = "Notes";
    response.processIdentifier = -1;
    response.role = "AXTextField";
    // Per the expected JSON, the newline becomes a single space, giving the one-line "first line
    // second line".
    response.valuePreview = CapabilityFocusedElementResponse::preview(u"first line\nsecond line");
    // Whitespace-only text trims to nothing, and the expected JSON has no selectedTextPreview key,
    // so the preview yields no value here.
    response.selectedTextPreview = CapabilityFocusedElementResponse::preview(u" \n ");
    response.valueSettable = true;
    response.editable = false;
    // Negative zero is expected to encode as -0.0, not 0. The equality suite separately treats 0.0
    // and -0.0 as equal.
    response.frameX = -0.0;
    response.frameWidth = 320.5;
    response.detail = CapabilityFocusedElementResponse::findingDetail(
        CapabilityFocusedElementResponse::Finding::scannedEditableField);
    return response;
}

// The encoding cases show several rules. File access writes requestedPath even when it is only
// spaces. A click carries position and button but no text. Typing and set_value carry only
// textLength. valueSet's last argument picks between the focused-field detail and the
// scanned-window detail. keyPressed with {} still writes "modifiers": [].
INSTANTIATE_TEST_SUITE_P(
    Control, RecordEncoding,
    ::testing::Values(
        encodes("file access with nothing probed",
                CapabilityFileAccessResponse{.brokerPath = "Vesk.app",
                                             .status = "invalid",
                                             .requestedPath = "  ",
                                             .detail
                                             = "Vesk.app needs a local path before it can prepare file access."},
                R"({"brokerPath": "Vesk.app", "status": "invalid", "requestedPath": "  ",
                    "detail": "Vesk.app needs a local path before it can prepare file access."})"),
        encodes("file access with probe and bundle",
                CapabilityFileAccessResponse{.brokerPath = "Vesk.app",
                                             .bundlePath = "/Applications/Vesk.app",
                                             .status = "ready",
                                             .requestedPath = "/home/a/new/file.txt",
                                             .probedPath = "/home/a",
                                             .detail = "Ready."},
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "status": "ready",
                    "requestedPath": "/home/a/new/file.txt", "probedPath": "/home/a", "detail": "Ready."})"),
        encodes("click carries position and button only", click(), clickJson),
        encodes("typing carries the text length only", CapabilityControlResponse::typed("Vesk.app", std::nullopt, 12),
                R"({"brokerPath": "Vesk.app", "action": "type", "textLength": 12,
                    "detail": "Typed text through macOS Accessibility control."})"),
        encodes("value set on the focused field",
                CapabilityControlResponse::valueSet("Vesk.app", "/Applications/Vesk.app", 0, false),
                R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "action": "set_value",
                    "textLength": 0, "detail": "Updated the focused field value through macOS Accessibility."})"),
        encodes("value set after scanning the window",
                CapabilityControlResponse::valueSet("Vesk.app", std::nullopt, 3, true),
                R"({"brokerPath": "Vesk.app", "action": "set_value", "textLength": 3,
                    "detail": "Updated the most likely editable field through macOS Accessibility after scanning the front window."})"),
        encodes("key without modifiers writes an empty list",
                CapabilityControlResponse::keyPressed("Vesk.app", std::nullopt, "return", {}),
                R"({"brokerPath": "Vesk.app", "action": "key", "key": "return", "modifiers": [],
                    "detail": "Pressed a keyboard key through macOS Accessibility control."})"),
        encodes("key with modifiers keeps their order",
                CapabilityControlResponse::keyPressed("Vesk.app", std::nullopt, "tab",
                                                      {Modifier::command, Modifier::shift}),
                keyJson),
        encodes("frontmost application at the top of the 32-bit range",
                CapabilityActiveAppResponse{.brokerPath = "Vesk.app",
                                            .appName = "Notes",
                                            .bundleIdentifier = "com.apple.Notes",
                                            .processIdentifier = 2147483647,
                                            .detail = CapabilityActiveAppResponse::reportedDetail(true)},
                activeAppJson),
        encodes("no frontmost application",
                CapabilityActiveAppResponse{.brokerPath = "Vesk.app",
                                            .detail = CapabilityActiveAppResponse::reportedDetail(false)},
                R"({"brokerPath": "Vesk.app", "detail": "No frontmost macOS application was reported."})"),
        encodes("activation that never switched",
                CapabilityAppActivationResponse{.brokerPath = "Vesk.app",
                                                .requestedApp = "Notes",
                                                .activated = false,
                                                .detail = CapabilityAppActivationResponse::outcomeDetail(
                                                    CapabilityAppActivationResponse::Outcome::notSwitched)},
                activationJson),
        encodes("activation of a matched application",
                CapabilityAppActivationResponse{.brokerPath = "Vesk.app",
                                                .requestedApp = "com.apple.Notes",
                                                .activated = true,
                                                .appName = "Notes",
                                                .bundleIdentifier = "com.apple.Notes",
                                                .processIdentifier = 812,
                                                .detail = CapabilityAppActivationResponse::outcomeDetail(
                                                    CapabilityAppActivationResponse::Outcome::activated)},
                R"({"brokerPath": "Vesk.app", "requestedApp": "com.apple.Notes", "activated": true,
                    "appName": "Notes", "bundleIdentifier": "com.apple.Notes", "processIdentifier": 812,
                    "detail": "Activated the requested macOS application."})"),
        encodes("focused element with nothing known but the head", focusedHeadOnly(), focusedJson),
        encodes("focused field with previews and frame", focusedField(),
                R"({"brokerPath": "Vesk.app", "appName": "Notes", "processIdentifier": -1, "role": "AXTextField",
                    "valuePreview": "first line second line", "valueSettable": true, "editable": false,
                    "frameX": -0.0, "frameWidth": 320.5,
                    "detail": "Reported the most likely editable field after scanning the front window because the app did not expose a direct focused element."})")),
    caseName<EncodingCase>);

// The refusal cases show several rules. Action, button and modifier words must match their raw
// spelling exactly, and a mismatch gives corruptedData along with the offending value. A bad list
// element is reported at its index, such as modifiers[1]. An integral field given a fraction or a
// value past 32 bits is corruptedData, while a string in a number field is typeMismatch. Removing
// detail while corrupting normalizedX still reports detail, so detail is decoded before
// normalizedX.
INSTANTIATE_TEST_SUITE_P(
    Control, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityControlResponse>("action in camel case", with(parseObject(clickJson), "action", "setValue"),
                                           Kind::corruptedData, "action", "setValue"),
        refuses<CapabilityControlResponse>("button in capitals", with(parseObject(clickJson), "button", "Left"),
                                           Kind::corruptedData, "button", "Left"),
        refuses<CapabilityControlResponse>("abbreviated modifier fails the list",
                                           with(parseObject(keyJson), "modifiers", QJsonArray{"command", "cmd"}),
                                           Kind::corruptedData, "modifiers[1]", "cmd"),
        refuses<CapabilityControlResponse>("modifier in capitals",
                                           with(parseObject(keyJson), "modifiers", QJsonArray{"Shift"}),
                                           Kind::corruptedData, "modifiers[0]", "Shift"),
        refuses<CapabilityControlResponse>("modifiers as one text", with(parseObject(keyJson), "modifiers", "command"),
                                           Kind::typeMismatch, "modifiers"),
        refuses<CapabilityControlResponse>("text length with a fraction", with(parseObject(keyJson), "textLength", 2.5),
                                           Kind::corruptedData, "textLength"),
        refuses<CapabilityControlResponse>("screen position as text", with(parseObject(clickJson), "screenX", "480"),
                                           Kind::typeMismatch, "screenX"),
        refuses<CapabilityControlResponse>("detail is read right after the action",
                                           with(without(parseObject(clickJson), "detail"), "normalizedX", "left"),
                                           Kind::missingKey, "detail"),
        refuses<CapabilityActiveAppResponse>("process identifier beyond 32 bits",
                                             with(parseObject(activeAppJson), "processIdentifier", 4294967296.0),
                                             Kind::corruptedData, "processIdentifier"),
        refuses<CapabilityActiveAppResponse>("process identifier as text",
                                             with(parseObject(activeAppJson), "processIdentifier", "812"),
                                             Kind::typeMismatch, "processIdentifier"),
        refuses<CapabilityAppActivationResponse>("activated as a number",
                                                 with(parseObject(activationJson), "activated", 0), Kind::typeMismatch,
                                                 "activated"),
        refuses<CapabilityAppActivationResponse>("requested application null",
                                                 with(parseObject(activationJson), "requestedApp", null()),
                                                 Kind::missingValue, "requestedApp"),
        refuses<CapabilityFileAccessResponse>("file access without requested path",
                                              parseObject(R"({"brokerPath": "b", "status": "ready", "detail": "d"})"),
                                              Kind::missingKey, "requestedPath"),
        refuses<CapabilityFocusedElementResponse>("editable flag as text",
                                                  with(parseObject(focusedJson), "editable", "yes"), Kind::typeMismatch,
                                                  "editable"),
        refuses<CapabilityFocusedElementResponse>("frame as text", with(parseObject(focusedJson), "frameHeight", "12"),
                                                  Kind::typeMismatch, "frameHeight")),
    caseName<RefusalCase>);

// Focused-element response that differs only in frameX, used for the NaN comparison.
CapabilityFocusedElementResponse focusedAtX(double x)
{
    CapabilityFocusedElementResponse response = focusedHeadOnly();
    response.frameX = x;
    return response;
}

// Click response that differs only in screenX, used for the signed-zero comparison.
CapabilityControlResponse clickAtScreenX(double x)
{
    CapabilityControlResponse response = click();
    response.screenX = x;
    return response;
}

// The file access status is read as free text, so an unknown word still decodes, and a null
// probedPath reads as absent. Coordinates written as whole numbers compare equal to click().
// Doubles follow IEEE rules: 0.0 equals -0.0, and NaN equals nothing, not even itself. Modifier
// order counts. Window titles compare by canonical equivalence.
INSTANTIATE_TEST_SUITE_P(
    Control, RecordEquality,
    ::testing::Values(
        reads("any file access status word reads",
              parseObject(R"({"brokerPath": "b", "status": "some_future_word", "requestedPath": "/x", "detail": "d",
                          "probedPath": null})"),
              CapabilityFileAccessResponse{.brokerPath = "b",
                                           .status = "some_future_word",
                                           .requestedPath = "/x",
                                           .detail = "d"}),
        reads("whole screen coordinates read as numbers", parseObject(clickJson), click()),
        compares("zero equals negative zero", clickAtScreenX(0.0), clickAtScreenX(-0.0), true),
        compares("a frame that is not a number equals nothing", focusedAtX(std::nan("")), focusedAtX(std::nan("")),
                 false),
        compares("modifiers in another order are unequal",
                 CapabilityControlResponse::keyPressed("b", std::nullopt, "a", {Modifier::command, Modifier::shift}),
                 CapabilityControlResponse::keyPressed("b", std::nullopt, "a", {Modifier::shift, Modifier::command}),
                 false),
        compares(
            "no modifiers differs from an empty list",
            CapabilityControlResponse::keyPressed("b", std::nullopt, "a", {}),
            [] {
                CapabilityControlResponse response = CapabilityControlResponse::keyPressed("b", std::nullopt, "a", {});
                // keyPressed with {} stores an engaged empty list. Resetting it to no value must
                // make the two responses unequal.
                response.modifiers.reset();
                return response;
            }(),
            false),
        compares(
            "window titles compare by canonical equivalence",
            [] {
                CapabilityFocusedElementResponse response = focusedHeadOnly();
                response.windowTitle = "R\u00e9sum\u00e9";
                return response;
            }(),
            [] {
                CapabilityFocusedElementResponse response = focusedHeadOnly();
                response.windowTitle = "Re\u0301sume\u0301";
                return response;
            }(),
            true),
        compares("process identifier takes part",
                 CapabilityActiveAppResponse{.brokerPath = "b", .processIdentifier = 1, .detail = "d"},
                 CapabilityActiveAppResponse{.brokerPath = "b", .processIdentifier = 2, .detail = "d"}, false)),
    caseName<EqualityCase>);

// One preview input with its expected result, where std::nullopt means no preview. PrintTo makes
// gtest print the case name instead of the raw struct.
struct PreviewCase {
    const char* name;
    QString text;
    std::optional<QString> expected;
    friend void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }
};

class FocusedElementPreview : public ::testing::TestWithParam<PreviewCase> {};

// Feeds each PreviewCase input to preview() and expects exactly its recorded result.
TEST_P(FocusedElementPreview, IsOneTrimmedLineOfAtMost160Characters)
{
    EXPECT_EQ(CapabilityFocusedElementResponse::preview(GetParam().text), GetParam().expected);
}

// Two supplementary code points, which take four UTF-16 units in a QString. They are used to show
// how the preview limit counts characters.
const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");

// The limit is 160 characters. Longer text keeps the first 159 and appends U+2026, so the result
// is still 160. With 161 copies of emoji, the cut keeps 159 copies, so each two-code-point copy
// counts as one character. Surrounding whitespace is trimmed before counting, so 160 x's wrapped
// in newlines and a space come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Control, FocusedElementPreview,
    ::testing::Values(
        PreviewCase{"160 characters unchanged", QString(160, u'x'), QString(160, u'x')},
        PreviewCase{"161 characters cut", QString(161, u'x'), QString(159, u'x') + QChar(0x2026)},
        PreviewCase{"emoji count as one character", emoji.repeated(161), emoji.repeated(159) + QChar(0x2026)},
        PreviewCase{"counted after trimming", QStringLiteral("\n") + QString(160, u'x') + QStringLiteral(" \n"),
                    QString(160, u'x')}));

// Collects the raw value of each case from allCases in the order it is listed. Expects command,
// shift, option, control, which pins both the spelling and the order.
TEST(CapabilityKeyModifier, UsageListsModifiersInTheirOrder)
{
    QStringList listed;
    for (const Modifier modifier : allCases<Modifier>())
        listed.append(rawValue(modifier));
    EXPECT_EQ(listed, QStringList({"command", "shift", "option", "control"}));
}

} // namespace
} // namespace vesk::testing
