#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/capability/CapabilityControlRecords.h"
#include "VeskShellCore/platform/FileProbe.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>

#include <functional>
#include <memory>

namespace vesk {

// Finds out whether a local path can be read by touching the one place that decides it: the
// protected folder (Desktop, Documents, Downloads, iCloud Drive) that holds it, else its
// nearest existing folder. Touching is listing a folder or reading one byte of a file; the
// whole computer and the whole home folder are never touched. Never fails: every outcome is
// a status word ("ready", "denied", "invalid", "error", "broad_access_required").
class VeskFileAccessSupport {
public:
    explicit VeskFileAccessSupport(std::shared_ptr<const FileProbe> probe = std::make_shared<FileProbe>(),
                                   std::function<QString(const QString&)> homeOfUser = homeFolderOfUser);

    CapabilityFileAccessResponse prepare(const QString& path, const Bundle& bundle,
                                         const QString& homeDirectoryPath = accountHomeFolder()) const;

    // The place to touch for an absolute, standardised path.
    QString resolveProbePath(const QString& requestedPath, const QString& homePath) const;
    // Touches the place; throws what the file system reported.
    void probe(const QString& path) const;
    // A refusal of access (no permission to read, EPERM, EACCES), here or in any error that
    // caused it.
    static bool isAccessDeniedError(const PlatformError& error);

private:
    std::shared_ptr<const FileProbe> m_probe;
    std::function<QString(const QString&)> m_homeOfUser;
};

} // namespace vesk
