/*
 * Talks to the sign-in service over HTTP. It builds JSON request bodies, posts them through a
 * given or shared QNetworkAccessManager, and decodes the reply. post sets up each request so that
 * it fails rather than repeats, using a body that cannot be rewound and manual redirects. It then
 * sorts the outcome into one of three results: a NetworkError when no usable HTTP answer arrived,
 * a decoded reply for 2xx, or a VeskAuthError that carries the service's own message or a reason
 * phrase. The constructor fixes the base URL once, and endpoint appends each path to it.
 */
#include "VeskShellCore/auth/VeskAuthClient.h"

#include "VeskShellCore/base/NetworkError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/SharedNetworkAccess.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cstring>
#include <memory>

#ifndef VESK_AUTH_DEFAULT_BASE_URL
#error "VESK_AUTH_DEFAULT_BASE_URL comes from the build settings"
#endif

namespace vesk {

namespace {

// An idle connection is given up after this long, as the service's own clients do.
constexpr int requestTimeoutMSecs = 60'000;

// The standard reason phrase of an HTTP status, shown when an error reply carries no
// message of the service's own.
QString standardReasonPhrase(int statusCode)
{
    // Exact codes are checked first. An unlisted code falls back to its class: 418, for example,
    // is not listed, and 418 / 100 = 4 gives "Client Error".
    switch (statusCode) {
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Content Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Content");
    case 425: return QStringLiteral("Too Early");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 511: return QStringLiteral("Network Authentication Required");
    default: break;
    }
    // Codes below 100, every 2xx code and codes of 600 or more all end at "Unknown Status".
    switch (statusCode / 100) {
    case 1: return QStringLiteral("Informational");
    case 3: return QStringLiteral("Redirection");
    case 4: return QStringLiteral("Client Error");
    case 5: return QStringLiteral("Server Error");
    default: return QStringLiteral("Unknown Status");
    }
}

// Any DecodingError, whether from parsing or from the record's fromJson, becomes the generic
// invalidResponse, so callers never see the decoder's detail.
template <class Reply>
Reply decodeReply(const QByteArray& body)
{
    try {
        return Reply::fromJson(json::parse(body));
    } catch (const DecodingError&) {
        throw VeskAuthError::invalidResponse();
    }
}

// 300 and 304 are not treated as redirects here, so they get only their plain reason phrase.
bool isRedirect(int statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

// Prefers the "error" text from a JSON object body. When parsing or reading that text throws a
// DecodingError, the code falls back to a phrase built from the status alone.
QString errorMessage(const QByteArray& body, int statusCode)
{
    try {
        return json::ObjectReader(json::parse(body)).required<QString>(u"error");
    } catch (const DecodingError&) {
        // A bare "Found" would not tell the user that the address answered somewhere else.
        if (isRedirect(statusCode))
            return QStringLiteral("The Vesk sign-in service redirected the request (HTTP %1 %2); Vesk does not "
                                  "follow redirects when signing in.")
                .arg(statusCode)
                .arg(standardReasonPhrase(statusCode));
        // For example, a 503 with an HTML body gives "Service Unavailable".
        return standardReasonPhrase(statusCode);
    }
}

// A request body that can be read once. When the connection drops before an answer, Qt
// sends a request again by itself if it can rewind the body; a grant is redeemed once, so the
// drop must reach the caller instead, as the network error it is.
class OneShotBody final : public QIODevice {
public:
    // Opened read-only at once, since Qt reads an upload from a device that is already open.
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    // Being sequential, together with a reset that always fails, tells Qt the body cannot be
    // rewound, so it cannot be sent a second time.
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    // The array's unread bytes plus whatever QIODevice has already buffered from them.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Hands out the next slice of at most maxSize bytes and advances m_read. Once every byte
        // is out, it returns -1 to mark the end of data.
        const qint64 count = std::min(maxSize, m_bytes.size() - m_read);
        if (count == 0)
            return -1;
        std::memcpy(data, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    // Writes are refused; the device only ever supplies the body.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// The reply is released with deleteLater rather than delete, because it is a QObject that may
// still have events queued when the coroutine ends. Its child upload goes with it.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

template <class Reply>
QCoro::Task<Reply> post(QPointer<QNetworkAccessManager> network, QUrl endpoint, QByteArray body)
{
    // The request is built from by-value parameters kept in the coroutine frame, so the caller's
    // client may go away while the request runs.
    QNetworkRequest request(endpoint);
    request.setRawHeader("content-type", "application/json");
    request.setTransferTimeout(requestTimeoutMSecs);
    // The length is set up front, because the body is passed as a device rather than as a byte
    // array.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // With buffering off, Qt keeps no copy it could send again, so the one-shot device's refusal
    // to rewind actually takes effect.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // A redirect is the service's answer, reported as its status: followed, Qt would send a
    // grant again, or turn the POST into a GET whose error page is not about the sign-in.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // m_network is a QPointer, so a manager deleted since the client was made shows up here as
    // null, before anything is sent.
    if (!network)
        throw NetworkError(QNetworkReply::OperationCanceledError,
                           QStringLiteral("The network connection went away before the request was sent."));
    // The upload is parented to the reply straight after post, so it lives as long as the reply
    // and is released with it on every later exit, including throws.
    auto* upload = new OneShotBody(std::move(body));
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, upload));
    upload->setParent(reply.get());
    // Suspends until the reply finishes; whichever way the coroutine leaves afterwards, the
    // deleter releases the reply.
    co_await reply.get();

    // The status comes first: Qt raises its error flag for every 4xx and 5xx answer too, and
    // for a 307 or 308, whose body it cannot send again even where it is not to follow them.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt's word for "dropped, and not sent again" is that it could not send the body again.
    if (reply->error() == QNetworkReply::ContentReSendError && !status.isValid())
        throw NetworkError(QNetworkReply::RemoteHostClosedError,
                           QStringLiteral("The sign-in service closed the connection without answering."));
    // A transport failure is reported as a NetworkError even when a status arrived. No status and
    // no error flag means no readable HTTP answer, which becomes invalidResponse.
    if (!status.isValid() || NetworkError::isTransportFailure(reply->error())) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->error(), reply->errorString());
        throw VeskAuthError::invalidResponse();
    }
    const int statusCode = status.toInt();
    const QByteArray data = reply->readAll();
    // Only 2xx bodies are decoded as Reply.
    if (statusCode >= 200 && statusCode <= 299)
        co_return decodeReply<Reply>(data);
    // Every other status, redirects included, becomes a server error. For example, a 401 whose
    // body is {"error":"expired"} gives server(401, "expired").
    throw VeskAuthError::server(statusCode, errorMessage(data, statusCode));
}

// Body of POST /v1/auth/start.
struct VeskAuthStartRequest {
    QString email;
    QString installationID;
    QString codeChallenge;
    // requestSignInLink never sets this field, so every start request names S256.
    QString codeChallengeMethod = QStringLiteral("S256");
    QString clientState;
    std::optional<QString> appVersion;
    QString platform;

    // Maps each field to its snake_case JSON key; VESK_JSON_KEYED_RECORD reads this list.
    static constexpr auto jsonMembers()
    {
        using T = VeskAuthStartRequest;
        return std::tuple{json::member(u"email", &T::email),
                          json::member(u"installation_id", &T::installationID),
                          json::member(u"code_challenge", &T::codeChallenge),
                          json::member(u"code_challenge_method", &T::codeChallengeMethod),
                          json::member(u"client_state", &T::clientState),
                          json::member(u"app_version", &T::appVersion),
                          json::member(u"platform", &T::platform)};
    }
    VESK_JSON_KEYED_RECORD(VeskAuthStartRequest)
};

// Body of POST /v1/auth/redeem.
struct VeskAuthRedeemRequest {
    QString grant;
    QString installationID;
    QString codeVerifier;
    QString clientState;
    std::optional<QString> appVersion;
    std::optional<QString> deviceName;

    // Same pattern as the start request; here appVersion and deviceName are the optional members.
    static constexpr auto jsonMembers()
    {
        using T = VeskAuthRedeemRequest;
        return std::tuple{json::member(u"grant", &T::grant),
                          json::member(u"installation_id", &T::installationID),
                          json::member(u"code_verifier", &T::codeVerifier),
                          json::member(u"client_state", &T::clientState),
                          json::member(u"app_version", &T::appVersion),
                          json::member(u"device_name", &T::deviceName)};
    }
    VESK_JSON_KEYED_RECORD(VeskAuthRedeemRequest)
};

// Compact output with no added white space. post takes Content-Length from these exact bytes.
QByteArray compact(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

QString VeskAuthClient::defaultBaseURL()
{
    // The text comes from a compile-time macro, and the #error above stops the build when that
    // macro is not defined.
    return QStringLiteral(VESK_AUTH_DEFAULT_BASE_URL);
}

VeskAuthClient::VeskAuthClient(std::optional<QUrl> baseURL, const QProcessEnvironment& environment,
                               QNetworkAccessManager* network)
    : m_network(network ? network : sharedNetworkAccessManager())
{
    // A given URL skips both the environment and the validity check below.
    if (baseURL) {
        m_baseURL = std::move(*baseURL);
        return;
    }
    const QString variable = QStringLiteral("VESK_AUTH_BASE_URL");
    // Presence decides, not content. A variable that is set but blank trims to empty and is then
    // refused below instead of falling back to the default. The default itself goes through the
    // same check.
    const QString text = environment.contains(variable) ? text::trimmed(environment.value(variable)) : defaultBaseURL();
    const QUrl url(text, QUrl::StrictMode);
    // StrictMode rejects malformed text, and a scheme is required, so a bare host name such as
    // "auth.example" is refused.
    if (!url.isValid() || url.scheme().isEmpty())
        throw VeskAuthError::invalidBaseURL(text);
    m_baseURL = url;
}

QUrl VeskAuthClient::endpoint(QStringView path) const
{
    QUrl url = m_baseURL;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    // The base path is read fully encoded and set back in TolerantMode, so existing
    // percent-escapes are kept rather than encoded twice.
    url.setPath(basePath + path.toString(), QUrl::TolerantMode);
    return url;
}

QCoro::Task<VeskAuthStartResponse>
VeskAuthClient::requestSignInLink(const QString& email, const QString& installationID, const QString& codeChallenge,
                                  const QString& clientState, const std::optional<QString>& appVersion,
                                  const QString& platform) const
{
    const VeskAuthStartRequest body{.email = email,
                                    .installationID = installationID,
                                    .codeChallenge = codeChallenge,
                                    .clientState = clientState,
                                    .appVersion = appVersion,
                                    .platform = platform};
    // The task is returned unawaited. post holds its own copies of the manager pointer, URL and
    // body, so it does not depend on this client once created.
    return post<VeskAuthStartResponse>(m_network, endpoint(u"/v1/auth/start"), compact(body.toJson()));
}

QCoro::Task<VeskAuthRedeemResponse> VeskAuthClient::redeem(const QString& grant, const QString& installationID,
                                                           const QString& codeVerifier, const QString& clientState,
                                                           const std::optional<QString>& appVersion,
                                                           const std::optional<QString>& deviceName) const
{
    const VeskAuthRedeemRequest body{.grant = grant,
                                     .installationID = installationID,
                                     .codeVerifier = codeVerifier,
                                     .clientState = clientState,
                                     .appVersion = appVersion,
                                     .deviceName = deviceName};
    // A dropped connection comes back from post as a NetworkError instead of a silent resend, so
    // the caller decides whether a retry of the same grant is wanted.
    return post<VeskAuthRedeemResponse>(m_network, endpoint(u"/v1/auth/redeem"), compact(body.toJson()));
}

} // namespace vesk
