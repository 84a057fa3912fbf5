#pragma once

class QNetworkAccessManager;

namespace vesk {

// The process's one network access manager, made on first use and living as long as the
// application object, so replies never outlive it. Use it from the thread that first asked.
QNetworkAccessManager* sharedNetworkAccessManager();

} // namespace vesk
