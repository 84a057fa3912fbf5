#include "VeskShellCore/auth/VeskAuthInvalidationProbe.h"

#include "VeskShellCore/base/DetachedTask.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

namespace vesk {

VeskAuthInvalidationProbe::VeskAuthInvalidationProbe(QString supportFolder)
    : m_markerFileURL(supportFolder + QStringLiteral("/data/vesk-auth-invalidated.json"))
{}

QCoro::Task<bool> VeskAuthInvalidationProbe::isInvalidated() const
{
    // The path is copied before the first suspension: the probe need not outlive the wait.
    QFuture<bool> looking = runDetached([path = m_markerFileURL] { return QFileInfo::exists(path); });
    co_return co_await looking;
}

} // namespace vesk
