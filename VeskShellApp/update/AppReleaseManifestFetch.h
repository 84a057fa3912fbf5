#pragma once

#include "VeskShellApp/update/AppReleaseManifest.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace vesk {

// A transfer that sees no data for this long is given up, as the platform's URL session does
// by default; without it a silent server would hold the release check in flight for ever.
inline constexpr std::chrono::milliseconds appReleaseFetchTimeout{60'000};

// One GET of `from`. Throws NetworkError when no HTTP answer arrived (refused, cut off,
// timed out), PlatformError (domain "VeskShellAppRelease", code = status) with "Update
// server returned HTTP <status>." for a status outside 200 to 299, and the decoder's error
// for a body that is not a manifest. A response without a status (a file: URL) is decoded.
// `network` none means the process's shared manager.
QCoro::Task<AppReleaseManifest> fetchAppReleaseManifest(QUrl from,
                                                        std::chrono::milliseconds timeout = appReleaseFetchTimeout,
                                                        QNetworkAccessManager* network = nullptr);

} // namespace vesk
