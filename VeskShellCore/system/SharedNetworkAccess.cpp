/*
 * Hands out one network access manager, made lazily.
 */
#include "VeskShellCore/system/SharedNetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace vesk {

QNetworkAccessManager* sharedNetworkAccessManager()
{
    // QPointer clears once the application deletes it, prompting a new one.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

} // namespace vesk
