#pragma once

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/capability/CapabilityICloudRecords.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/capability/CapabilityMessagingRecords.h"
#include "VeskShellCore/capability/CapabilityTodoRecords.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One capability request file dropped by the assistant runtime. Only `id` and `action` are
// required; which of the other fields an action reads, and their defaults, belong to the
// dispatcher. `id` and `capability` are decoded but never read.
struct NativeBridgeRequest {
    QString id{};
    QString action{};
    std::optional<qint64> createdAtMs{};
    std::optional<QString> requestSource{};
    std::optional<qint64> requestPriority{};
    std::optional<QString> capability{};
    std::optional<CapabilityKind> kind{};
    std::optional<QString> app{};
    std::optional<QString> date{};
    std::optional<QString> query{};
    std::optional<QString> targetId{};
    std::optional<QString> name{};
    std::optional<CapabilityTodoView> view{};
    std::optional<CapabilityMailView> mailView{};
    std::optional<QString> sourceId{};
    std::optional<QString> messageId{};
    std::optional<QString> sender{};
    std::optional<QString> subject{};
    std::optional<QString> sinceAt{};
    std::optional<qint64> limit{};
    std::optional<QString> calendarName{};
    std::optional<QString> itemId{};
    std::optional<QString> title{};
    std::optional<QString> startAt{};
    std::optional<QString> endAt{};
    std::optional<bool> allDay{};
    std::optional<QStringList> excludeCalendarIdentifiers{};
    std::optional<QStringList> excludeCalendarNames{};
    std::optional<QString> location{};
    std::optional<QString> notes{};
    std::optional<QString> response{};
    std::optional<QString> eventIdentifier{};
    std::optional<QString> sourceKey{};
    std::optional<QString> proposedStartAt{};
    std::optional<QString> proposedEndAt{};
    std::optional<QString> due{};
    std::optional<bool> clearDue{};
    std::optional<QList<CapabilityContactField>> phones{};
    std::optional<QList<CapabilityContactField>> emails{};
    std::optional<QList<CapabilityContactAddress>> addresses{};
    std::optional<QString> organization{};
    std::optional<QString> jobTitle{};
    std::optional<QString> department{};
    std::optional<QString> phone{};
    std::optional<QString> message{};
    std::optional<CapabilityICloudScope> scope{};
    std::optional<QString> relativePath{};
    std::optional<QString> path{};
    std::optional<double> normalizedX{};
    std::optional<double> normalizedY{};
    std::optional<CapabilityMouseButton> button{};
    std::optional<QString> text{};
    std::optional<QString> key{};
    std::optional<QList<CapabilityKeyModifier>> modifiers{};
    std::optional<QString> outputPath{};
    std::optional<bool> overwrite{};
    std::optional<QString> html{};
    std::optional<CapabilityPDFPaperSize> paperSize{};
    std::optional<bool> landscape{};
    std::optional<CapabilityMediaComposeProfile> profile{};
    std::optional<QList<CapabilityMediaComposeInput>> inputs{};
    std::optional<double> imageDurationSeconds{};

    // The whole file must be one JSON object of this shape; throws DecodingError.
    static NativeBridgeRequest decode(const QByteArray& bytes);

    VESK_JSON_RECORD(NativeBridgeRequest, id, action, createdAtMs, requestSource, requestPriority, capability, kind,
                     app, date, query, targetId, name, view, mailView, sourceId, messageId, sender, subject, sinceAt,
                     limit, calendarName, itemId, title, startAt, endAt, allDay, excludeCalendarIdentifiers,
                     excludeCalendarNames, location, notes, response, eventIdentifier, sourceKey, proposedStartAt,
                     proposedEndAt, due, clearDue, phones, emails, addresses, organization, jobTitle, department, phone,
                     message, scope, relativePath, path, normalizedX, normalizedY, button, text, key, modifiers,
                     outputPath, overwrite, html, paperSize, landscape, profile, inputs, imageDurationSeconds)
};

// The four fields that place a request in the queue, read on their own so that a file the
// full request cannot be made of is still ordered.
struct NativeBridgeRequestOrdering {
    std::optional<QString> action{};
    std::optional<qint64> createdAtMs{};
    std::optional<QString> requestSource{};
    std::optional<qint64> requestPriority{};

    // Absent when the file holds no object of this shape.
    static std::optional<NativeBridgeRequestOrdering> decode(const QByteArray& bytes);

    VESK_JSON_RECORD(NativeBridgeRequestOrdering, action, createdAtMs, requestSource, requestPriority)
};

// The bytes of a response file.
namespace nativebridge {

// {"ok": true, "payload": ...}, pretty-printed with sorted keys.
QByteArray successResponse(const QJsonObject& payload);

// {"error": ..., "ok": false}, pretty-printed with sorted keys; the fixed fallback text when
// the envelope cannot be encoded (`encode` stands in for the encoder, so a test can fail it).
QByteArray errorResponse(const QString& description,
                         const std::function<QByteArray(const QJsonObject&)>& encode = nullptr);

// Written when even the error envelope cannot be encoded.
inline constexpr char fallbackErrorResponse[] = R"({"ok":false,"error":"Unknown native bridge error."})";

} // namespace nativebridge

} // namespace vesk
