#pragma once

// Records of the capability operations that write files: the screenshot of every display,
// the vertical video composed from images and clips, and the PDF rendered from HTML.

#include "VeskShellCore/base/Json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vesk {

struct CapabilityScreenshotResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString imagePath{};
    QString mimeType{};
    qint64 width = 0;
    qint64 height = 0;

    VESK_JSON_RECORD(CapabilityScreenshotResponse, brokerPath, bundlePath, imagePath, mimeType, width, height)
};

// The output formats of the media composition; today only a vertical 1080 x 1920 reel.
enum class CapabilityMediaComposeProfile {
    instagramReel,
};

template <>
struct EnumStrings<CapabilityMediaComposeProfile> {
    static constexpr std::string_view typeName = "CapabilityMediaComposeProfile";
    static constexpr std::array<std::pair<CapabilityMediaComposeProfile, std::string_view>, 1> entries{{
        {CapabilityMediaComposeProfile::instagramReel, "instagram_reel"},
    }};
};

// One input file. `kind`, `mimeType` and `fileName` are hints the composition reads to
// tell still images from clips; they are kept as sent.
struct CapabilityMediaComposeInput {
    QString path{};
    std::optional<QString> kind{};
    std::optional<QString> mimeType{};
    std::optional<QString> fileName{};

    VESK_JSON_RECORD(CapabilityMediaComposeInput, path, kind, mimeType, fileName)
};

// A whole composition request. An empty input list reads; the composition refuses it.
struct CapabilityMediaComposeRequest {
    CapabilityMediaComposeProfile profile{};
    QList<CapabilityMediaComposeInput> inputs{};
    QString outputPath{};
    std::optional<double> imageDurationSeconds{};

    VESK_JSON_RECORD(CapabilityMediaComposeRequest, profile, inputs, outputPath, imageDurationSeconds)
};

struct CapabilityMediaComposeResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString filePath{};
    QString fileName{};
    QString mimeType{};
    CapabilityMediaComposeProfile profile{};
    qint64 width = 0;
    qint64 height = 0;
    double durationSeconds = 0;
    qint64 inputCount = 0;
    QString detail{};

    VESK_JSON_RECORD(CapabilityMediaComposeResponse, brokerPath, bundlePath, filePath, fileName, mimeType, profile,
                     width, height, durationSeconds, inputCount, detail)
};

enum class CapabilityPDFPaperSize {
    letter,
    a4,
};

template <>
struct EnumStrings<CapabilityPDFPaperSize> {
    static constexpr std::string_view typeName = "CapabilityPDFPaperSize";
    static constexpr std::array<std::pair<CapabilityPDFPaperSize, std::string_view>, 2> entries{{
        {CapabilityPDFPaperSize::letter, "letter"},
        {CapabilityPDFPaperSize::a4, "a4"},
    }};
};

// The page size in points: portrait width x height, swapped in landscape.
QSizeF pageSize(CapabilityPDFPaperSize paperSize, bool landscape);

struct CapabilityPDFRenderResponse {
    QString brokerPath{};
    std::optional<QString> bundlePath{};
    QString filePath{};
    QString fileName{};
    QString mimeType{};
    CapabilityPDFPaperSize paperSize{};
    bool landscape = false;
    qint64 pageCount = 0;
    QString detail{};

    // The sentence that reports a PDF of `pageCount` pages.
    static QString renderedDetail(qint64 pageCount);

    VESK_JSON_RECORD(CapabilityPDFRenderResponse, brokerPath, bundlePath, filePath, fileName, mimeType, paperSize,
                     landscape, pageCount, detail)
};

} // namespace vesk
