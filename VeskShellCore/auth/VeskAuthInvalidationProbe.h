#pragma once

#include "VeskShellCore/system/AccountHome.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vesk {

// Whether the runtime has marked this computer's sign-in as no longer valid. The marker's
// presence is the whole signal; its contents are never read.
class VeskAuthInvalidationProbe {
public:
    // The marker is "data/vesk-auth-invalidated.json" in `supportFolder`, beside the
    // runtime's health file; the runtime writes it into the fixed support folder whatever
    // VESK_APP_SUPPORT_DIR or VESK_DATA_DIR say.
    explicit VeskAuthInvalidationProbe(QString supportFolder = defaultSupportFolder());

    const QString& markerFileURL() const noexcept { return m_markerFileURL; }

    // Looks on a thread of its own, so a slow disk never blocks the caller's thread.
    // Anything at the path counts: a file, a folder or a link to an existing item. What
    // cannot be seen (a missing folder, no permission) reads as not invalidated.
    QCoro::Task<bool> isInvalidated() const;

private:
    QString m_markerFileURL;
};

} // namespace vesk
