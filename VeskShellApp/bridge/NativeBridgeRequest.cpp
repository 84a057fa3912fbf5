#include "VeskShellApp/bridge/NativeBridgeRequest.h"

namespace vesk {

NativeBridgeRequest NativeBridgeRequest::decode(const QByteArray& bytes)
{
    return json::decodeDocument<NativeBridgeRequest>(bytes);
}

std::optional<NativeBridgeRequestOrdering> NativeBridgeRequestOrdering::decode(const QByteArray& bytes)
{
    try {
        return json::decodeDocument<NativeBridgeRequestOrdering>(bytes);
    } catch (const Error&) {
        // The full decode reports what is wrong when the file's turn comes.
        return std::nullopt;
    }
}

namespace nativebridge {

QByteArray successResponse(const QJsonObject& payload)
{
    return json::encodePretty(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("payload"), payload}});
}

QByteArray errorResponse(const QString& description, const std::function<QByteArray(const QJsonObject&)>& encode)
{
    const QJsonObject envelope{{QStringLiteral("ok"), false}, {QStringLiteral("error"), description}};
    try {
        QByteArray bytes = encode ? encode(envelope) : json::encodePretty(envelope);
        if (!bytes.isEmpty())
            return bytes;
    } catch (...) {
        // Falls through to the fixed text: a request must never go unanswered for this.
    }
    return QByteArray(fallbackErrorResponse);
}

} // namespace nativebridge

} // namespace vesk
