/*
 * Fetches and decodes one release manifest as a coroutine. The request goes through the given
 * network manager, or the shared one, with a transfer timeout. After the reply finishes, transport
 * errors and then statuses outside 2xx are turned into exceptions before the body is decoded.
 */
#include "VeskShellApp/update/AppReleaseManifestFetch.h"

#include "VeskShellCore/base/NetworkError.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/system/SharedNetworkAccess.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace vesk {

namespace {

// Defers the reply's deletion to the event loop, so the reply is released on every exit from the
// coroutine, a throw included.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<AppReleaseManifest> fetchAppReleaseManifest(QUrl from, std::chrono::milliseconds timeout,
                                                        QNetworkAccessManager* network)
{
    QNetworkAccessManager* const manager = network ? network : sharedNetworkAccessManager();
    QNetworkRequest request(from);
    // Qt takes the transfer timeout as an int of milliseconds; the default of 60000 fits.
    request.setTransferTimeout(int(timeout.count()));
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->get(request));
    co_await reply.get();

    // The status comes first: Qt raises its error flag for every 4xx and 5xx answer too.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error that comes with a status is an HTTP answer unless Qt's error is a transport
    // failure, so a 404 falls through to the status check below.
    if (reply->error() != QNetworkReply::NoError
        && (!status.isValid() || NetworkError::isTransportFailure(reply->error())))
        throw NetworkError(reply->error(), reply->errorString());
    if (status.isValid()) {
        const int statusCode = status.toInt();
        if (statusCode < 200 || statusCode > 299)
            throw PlatformError(QStringLiteral("VeskShellAppRelease"), statusCode,
                                QStringLiteral("Update server returned HTTP %1.").arg(statusCode));
    }
    co_return AppReleaseManifest::decode(reply->readAll());
}

} // namespace vesk
