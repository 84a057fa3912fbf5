/*
 * Tests that the media capability records (screenshot, media compose request and response, and PDF
 * render response) turn into JSON, refuse bad JSON with a specific error kind and key path, and
 * compare equal or unequal as intended. Each record has one valid baseline kept twice: as JSON
 * text and as a builder function that returns the matching struct. The encoding, refusal and
 * equality suites all derive their cases from these pairs by changing a single field or key. Two
 * plain tests check the PDF detail text and the page sizes directly.
 */
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "tests/support/RecordFixtures.h"

#include <cmath>

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// Baseline screenshot JSON; it must stay field-for-field in step with screenshot() below, because
// the encoding case pairs the two and the refusal cases edit this text one key at a time.
const char* const screenshotJson = R"({"brokerPath": "Vesk.app", "imagePath": "/tmp/shot.png",
    "mimeType": "image/png", "width": 3840, "height": 1080})";

// The profile is spelled in snake case here, while the refusal cases below expect both the
// camel-case and the capitalised spellings to be rejected as corruptedData.
const char* const composeRequestJson = R"({"profile": "instagram_reel", "outputPath": "/tmp/reel.mp4",
    "inputs": [{"path": "/tmp/a.jpg"}]})";

// Valid compose response whose inputCount of 2 does not match anything else in the record, so the
// count is carried as given rather than derived from other data.
const char* const composeResponseJson = R"({"brokerPath": "Vesk.app", "filePath": "/tmp/reel.mp4",
    "fileName": "reel.mp4", "mimeType": "video/mp4", "profile": "instagram_reel", "width": 1080,
    "height": 1920, "durationSeconds": 7.5, "inputCount": 2,
    "detail": "Composed media into a vertical MP4 for Instagram Reel publishing."})";

// Valid one-page PDF response; its detail text must match what renderedDetail(1) produces, as the
// test at the end of the file checks.
const char* const pdfJson = R"({"brokerPath": "Vesk.app", "filePath": "/tmp/out.pdf", "fileName": "out.pdf",
    "mimeType": "application/pdf", "paperSize": "a4", "landscape": false, "pageCount": 1,
    "detail": "Rendered HTML into a PDF."})";

// Builds the struct twin of screenshotJson; leaving bundlePath and detail unset is what the first
// encoding case relies on to expect neither key in the output.
CapabilityScreenshotResponse screenshot()
{
    return {
        .brokerPath = "Vesk.app", .imagePath = "/tmp/shot.png", .mimeType = "image/png", .width = 3840, .height = 1080};
}

// Struct twin of composeRequestJson with one input that has only a path, so every per-input hint
// and the image duration stay absent.
CapabilityMediaComposeRequest composeRequest()
{
    return {.profile = CapabilityMediaComposeProfile::instagramReel,
            .inputs = {{.path = "/tmp/a.jpg"}},
            .outputPath = "/tmp/reel.mp4"};
}

// Struct twin of composeResponseJson; any change here needs the same change in that JSON text.
CapabilityMediaComposeResponse composeResponse()
{
    return {.brokerPath = "Vesk.app",
            .filePath = "/tmp/reel.mp4",
            .fileName = "reel.mp4",
            .mimeType = "video/mp4",
            .profile = CapabilityMediaComposeProfile::instagramReel,
            .width = 1080,
            .height = 1920,
            .durationSeconds = 7.5,
            .inputCount = 2,
            .detail = "Composed media into a vertical MP4 for Instagram Reel publishing."};
}

// Struct twin of pdfJson, with a4 portrait and one page, that the landscape-letter and equality
// cases start from.
CapabilityPDFRenderResponse pdf()
{
    return {.brokerPath = "Vesk.app",
            .filePath = "/tmp/out.pdf",
            .fileName = "out.pdf",
            .mimeType = "application/pdf",
            .paperSize = CapabilityPDFPaperSize::a4,
            .landscape = false,
            .pageCount = 1,
            .detail = "Rendered HTML into a PDF."};
}

// Each encodes case pairs a record with the JSON it is expected to produce. Optional fields that
// are absent (bundlePath, detail, image duration, input hints) are left out of the expected JSON.
// The inputs array, by contrast, is expected even when it is empty.
INSTANTIATE_TEST_SUITE_P(
    Media, RecordEncoding,
    ::testing::Values(
        encodes("screenshot has no detail and no bundle when outside one", screenshot(), screenshotJson),
        encodes(
            "screenshot inside a bundle",
            [] {
                // The lambda copies the baseline and sets only the bundle path, so the expected
                // JSON differs from screenshotJson by that one key.
                CapabilityScreenshotResponse response = screenshot();
                response.bundlePath = "/Applications/Vesk.app";
                return response;
            }(),
            R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "imagePath": "/tmp/shot.png",
                    "mimeType": "image/png", "width": 3840, "height": 1080})"),
        encodes("compose request with a bare input", composeRequest(), composeRequestJson),
        encodes("compose request with every hint and no inputs",
                CapabilityMediaComposeRequest{.profile = CapabilityMediaComposeProfile::instagramReel,
                                              .outputPath = "/tmp/reel.mp4",
                                              .imageDurationSeconds = 4.5},
                R"({"profile": "instagram_reel", "inputs": [], "outputPath": "/tmp/reel.mp4",
                    "imageDurationSeconds": 4.5})"),
        encodes("compose input with its hints",
                CapabilityMediaComposeInput{.path = "/tmp/clip",
                                            .kind = "VIDEO",
                                            .mimeType = "video/quicktime",
                                            .fileName = "clip.mov"},
                R"({"path": "/tmp/clip", "kind": "VIDEO", "mimeType": "video/quicktime", "fileName": "clip.mov"})"),
        encodes("compose response", composeResponse(), composeResponseJson),
        encodes(
            "pdf in landscape letter",
            [] {
                // Changes paper size, orientation, page count and detail together so one case
                // covers the letter spelling, the true landscape flag and the multi-page detail
                // text.
                CapabilityPDFRenderResponse response = pdf();
                response.bundlePath = "/Applications/Vesk.app";
                response.paperSize = CapabilityPDFPaperSize::letter;
                response.landscape = true;
                response.pageCount = 12;
                // The detail comes from renderedDetail(12) rather than a literal, which ties the
                // expected "12-page" wording to that helper.
                response.detail = CapabilityPDFRenderResponse::renderedDetail(12);
                return response;
            }(),
            R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "filePath": "/tmp/out.pdf",
                    "fileName": "out.pdf", "mimeType": "application/pdf", "paperSize": "letter",
                    "landscape": true, "pageCount": 12, "detail": "Rendered HTML into a 12-page PDF."})"),
        encodes("one-page pdf", pdf(), pdfJson)),
    caseName<EncodingCase>);

// Parses the valid request and replaces a single key, so every refusal built from it fails for
// that key alone.
QJsonObject composeRequestWith(const char* key, const QJsonValue& value)
{
    return with(parseObject(composeRequestJson), key, value);
}

// Each refuses case names the record type, the bad JSON, the expected error kind and the key path,
// plus the offending text when a fifth argument is given. The kinds split like this: a number with
// a fraction where an integer belongs, or an unknown enum spelling, gives corruptedData; a value
// of the wrong JSON type gives typeMismatch; an absent key gives missingKey; a null gives
// missingValue. A nested failure is reported with its index, for example "inputs[1].path" when the
// second of two inputs has no path.
INSTANTIATE_TEST_SUITE_P(
    Media, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityScreenshotResponse>("screenshot width with a fraction",
                                              with(parseObject(screenshotJson), "width", 2.5), Kind::corruptedData,
                                              "width"),
        refuses<CapabilityScreenshotResponse>("screenshot height as text",
                                              with(parseObject(screenshotJson), "height", "1080"), Kind::typeMismatch,
                                              "height"),
        refuses<CapabilityScreenshotResponse>("screenshot without image path",
                                              without(parseObject(screenshotJson), "imagePath"), Kind::missingKey,
                                              "imagePath"),
        refuses<CapabilityMediaComposeRequest>("request without profile although it has one value",
                                               without(parseObject(composeRequestJson), "profile"), Kind::missingKey,
                                               "profile"),
        refuses<CapabilityMediaComposeRequest>("profile in other letter case",
                                               composeRequestWith("profile", "Instagram_Reel"), Kind::corruptedData,
                                               "profile", "Instagram_Reel"),
        refuses<CapabilityMediaComposeRequest>("profile in camel case", composeRequestWith("profile", "instagramReel"),
                                               Kind::corruptedData, "profile", "instagramReel"),
        refuses<CapabilityMediaComposeRequest>("request without inputs",
                                               without(parseObject(composeRequestJson), "inputs"), Kind::missingKey,
                                               "inputs"),
        refuses<CapabilityMediaComposeRequest>("inputs as an object",
                                               composeRequestWith("inputs", parseObject(R"({"path": "/tmp/a.jpg"})")),
                                               Kind::typeMismatch, "inputs"),
        refuses<CapabilityMediaComposeRequest>(
            "an input without a path fails the request",
            composeRequestWith("inputs", QJsonArray{parseObject(R"({"path": "/a.jpg"})"),
                                                    parseObject(R"({"fileName": "b.mov", "kind": "video"})")}),
            Kind::missingKey, "inputs[1].path"),
        refuses<CapabilityMediaComposeRequest>("image duration as text",
                                               composeRequestWith("imageDurationSeconds", "3"), Kind::typeMismatch,
                                               "imageDurationSeconds"),
        refuses<CapabilityMediaComposeResponse>("duration missing",
                                                without(parseObject(composeResponseJson), "durationSeconds"),
                                                Kind::missingKey, "durationSeconds"),
        refuses<CapabilityMediaComposeResponse>("input count with a fraction",
                                                with(parseObject(composeResponseJson), "inputCount", 1.5),
                                                Kind::corruptedData, "inputCount"),
        refuses<CapabilityPDFRenderResponse>("paper size in capitals", with(parseObject(pdfJson), "paperSize", "A4"),
                                             Kind::corruptedData, "paperSize", "A4"),
        refuses<CapabilityPDFRenderResponse>("paper size outside the table",
                                             with(parseObject(pdfJson), "paperSize", "legal"), Kind::corruptedData,
                                             "paperSize", "legal"),
        refuses<CapabilityPDFRenderResponse>("landscape as a number", with(parseObject(pdfJson), "landscape", 1),
                                             Kind::typeMismatch, "landscape"),
        refuses<CapabilityPDFRenderResponse>("landscape as text", with(parseObject(pdfJson), "landscape", "true"),
                                             Kind::typeMismatch, "landscape"),
        refuses<CapabilityPDFRenderResponse>("detail null", with(parseObject(pdfJson), "detail", null()),
                                             Kind::missingValue, "detail")),
    caseName<RefusalCase>);

// Covers decoding into an expected record with reads, and the equality operator with compares,
// where the last argument is the expected result of comparing the two records.
INSTANTIATE_TEST_SUITE_P(
    Media, RecordEquality,
    ::testing::Values(reads("bare input leaves every hint absent", parseObject(composeRequestJson), composeRequest()),
                      reads("whole image duration reads as a number", composeRequestWith("imageDurationSeconds", 2),
                            [] {
                                // JSON integer 2 must decode into the double field as 2.0, so a
                                // whole number is accepted where seconds are fractional.
                                CapabilityMediaComposeRequest request = composeRequest();
                                request.imageDurationSeconds = 2.0;
                                return request;
                            }()),
                      compares(
                          "absent image duration differs from zero", composeRequest(),
                          [] {
                              // Sets the optional duration to 0.0, which must still differ from an
                              // unset duration.
                              CapabilityMediaComposeRequest request = composeRequest();
                              request.imageDurationSeconds = 0.0;
                              return request;
                          }(),
                          false),
                      compares("inputs in another order are unequal",
                               CapabilityMediaComposeRequest{.inputs = {{.path = "a"}, {.path = "b"}}},
                               CapabilityMediaComposeRequest{.inputs = {{.path = "b"}, {.path = "a"}}}, false),
                      compares("decomposed file name equals precomposed",
                               CapabilityMediaComposeInput{.path = "/tmp/Cafe\u0301.jpg"},
                               CapabilityMediaComposeInput{.path = "/tmp/Caf\u00e9.jpg"}, true),
                      compares(
                          "durations compare as numbers",
                          [] {
                              // Both sides hold NaN. Under IEEE comparison NaN never equals NaN,
                              // so the records are expected to be unequal even though they are
                              // otherwise identical.
                              CapabilityMediaComposeResponse response = composeResponse();
                              response.durationSeconds = std::nan("");
                              return response;
                          }(),
                          [] {
                              CapabilityMediaComposeResponse response = composeResponse();
                              response.durationSeconds = std::nan("");
                              return response;
                          }(),
                          false),
                      compares(
                          "landscape takes part", pdf(),
                          [] {
                              // Only the landscape flag changes, so the false result shows that
                              // this field is part of equality.
                              CapabilityPDFRenderResponse response = pdf();
                              response.landscape = true;
                              return response;
                          }(),
                          false),
                      compares(
                          "screenshot bundle path takes part", screenshot(),
                          [] {
                              // A bundle path that is present but empty is expected to differ from
                              // the absent one in screenshot().
                              CapabilityScreenshotResponse response = screenshot();
                              response.bundlePath = "";
                              return response;
                          }(),
                          false)),
    caseName<EqualityCase>);

// renderedDetail leaves out the page count for a single page and writes "N-page" for any larger
// count, for example 2 gives "a 2-page PDF" and 140 gives "a 140-page PDF".
TEST(CapabilityPDFRenderResponse, DetailCountsPagesBeyondOne)
{
    EXPECT_EQ(CapabilityPDFRenderResponse::renderedDetail(1), "Rendered HTML into a PDF.");
    EXPECT_EQ(CapabilityPDFRenderResponse::renderedDetail(2), "Rendered HTML into a 2-page PDF.");
    EXPECT_EQ(CapabilityPDFRenderResponse::renderedDetail(140), "Rendered HTML into a 140-page PDF.");
}

// Sizes are in points at 72 per inch: letter portrait is 8.5 × 72 = 612 by 11 × 72 = 792, and A4
// is 595 by 842. Setting landscape swaps only width and height.
TEST(CapabilityPDFPaperSize, PageSizesInPointsSwapInLandscape)
{
    EXPECT_EQ(pageSize(CapabilityPDFPaperSize::letter, false), QSizeF(612, 792));
    EXPECT_EQ(pageSize(CapabilityPDFPaperSize::letter, true), QSizeF(792, 612));
    EXPECT_EQ(pageSize(CapabilityPDFPaperSize::a4, false), QSizeF(595, 842));
    EXPECT_EQ(pageSize(CapabilityPDFPaperSize::a4, true), QSizeF(842, 595));
}

} // namespace
} // namespace vesk::testing
