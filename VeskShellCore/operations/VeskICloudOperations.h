#pragma once

#include "VeskShellCore/capability/CapabilityICloudRecords.h"
#include "VeskShellCore/operations/VeskICloudCapabilitySupport.h"
#include "VeskShellCore/platform/DriveFileSystem.h"
#include "VeskShellCore/system/BeneathRoot.h"
#include "VeskShellCore/system/Bundle.h"

#include <QLocale>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Files in iCloud Drive for the assistant runtime: the user's whole iCloud Drive (`drive`)
// or the Documents folder of the build's container (`appDocuments`). Every path is relative
// to that root and must stay inside it, also through symbolic links: it is walked from the
// root's descriptor one piece at a time, and the operation works on the descriptors of that
// walk, so a folder swapped for a link meanwhile cannot send it elsewhere. Each operation
// checks that iCloud is ready first, then works synchronously on its caller's thread.
class VeskICloudOperations {
public:
    static constexpr const char* errorDomain = "VeskICloudOperations";
    static constexpr int listingLimit = 200;

    explicit VeskICloudOperations(
        std::shared_ptr<const VeskICloudCapabilitySupport> support = std::make_shared<VeskICloudCapabilitySupport>(),
        std::shared_ptr<const DriveFileSystem> files = std::make_shared<DriveFileSystem>(),
        std::function<QLocale()> currentLocale = [] { return QLocale::system(); },
        std::function<QString()> workingFolder = defaultWorkingFolder());

    static std::function<QString()> defaultWorkingFolder();

    CapabilityICloudRootResponse rootResponse(CapabilityICloudScope scope, const Bundle& bundle) const;
    CapabilityICloudListResponse list(const std::optional<QString>& relativePath, CapabilityICloudScope scope,
                                      const Bundle& bundle) const;
    CapabilityICloudStatResponse stat(const std::optional<QString>& relativePath, CapabilityICloudScope scope,
                                      const Bundle& bundle) const;
    CapabilityICloudReadTextResponse readText(const QString& relativePath, CapabilityICloudScope scope,
                                              const Bundle& bundle) const;
    CapabilityICloudWriteTextResponse writeText(const QString& relativePath, const QString& text, bool overwrite,
                                                CapabilityICloudScope scope, const Bundle& bundle) const;
    CapabilityICloudMakeDirectoryResponse makeDirectory(const QString& relativePath, CapabilityICloudScope scope,
                                                        const Bundle& bundle) const;
    CapabilityICloudExportResponse exportItem(const QString& relativePath, const QString& outputPath,
                                              CapabilityICloudScope scope, const Bundle& bundle) const;

    void ensureICloudReady(const Bundle& bundle) const;
    // The path's pieces without blanks and "."; absent for the root. Throws for an absolute
    // path, a ".." piece or a NUL.
    static std::optional<QString> normalizeRelativePath(const std::optional<QString>& relativePath);
    // Milliseconds since 1970, truncated toward zero before 1970 too.
    static qint64 millisecondsSinceEpoch(const timespec& time);

    struct ResolvedRoot {
        CapabilityICloudScope scope;
        QString containerIdentifier;
        QString containerPath;
        QString rootPath;
        QString detail;
    };
    struct ResolvedTarget {
        ResolvedRoot root;
        QString targetPath;
        std::optional<QString> normalizedRelativePath;
        // Where the walk from the root's descriptor led; every operation works on it.
        BeneathRoot::Place place;
    };

private:
    ResolvedRoot resolveRoot(CapabilityICloudScope scope, const Bundle& bundle) const;
    ResolvedTarget resolveTarget(const std::optional<QString>& relativePath, CapabilityICloudScope scope,
                                 const Bundle& bundle) const;
    // Walks the target's pieces from the root again (making missing folders on the way when
    // asked); a link that leads out of the root is a traversal.
    static BeneathRoot::Place walk(const ResolvedTarget& target, bool makeFolders);
    QList<CapabilityICloudEntry> listDirectoryEntries(const QString& path,
                                                      const std::optional<QString>& baseRelativePath) const;

    std::shared_ptr<const VeskICloudCapabilitySupport> m_support;
    std::shared_ptr<const DriveFileSystem> m_files;
    std::function<QLocale()> m_currentLocale;
    std::function<QString()> m_workingFolder;
};

} // namespace vesk
