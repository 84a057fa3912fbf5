/*
 * Decides whether a local path named by the user can be opened, and reports the outcome as a
 * status plus a sentence. `prepare` rejects blank and relative input, expands `~` and standardises
 * the path. It answers "broad_access_required" for the root or home folder without touching the
 * disk. Otherwise `resolveProbePath` chooses a folder or file, and `probe` touches it through
 * `m_probe` by listing it or reading one byte. `isAccessDeniedError` then separates a refusal from
 * other failures.
 */
#include "VeskShellCore/operations/VeskFileAccessSupport.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace vesk {

namespace {

// Standardised: "." and ".." resolved, no trailing "/".
QString standardized(const QString& path)
{
    // `cleanPath` also collapses repeated slashes.
    return QDir::cleanPath(path);
}

QString parentOf(const QString& path)
{
    // "/a" gives "/" because the slash is at index 0. A text with no slash also gives "/".
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

VeskFileAccessSupport::VeskFileAccessSupport(std::shared_ptr<const FileProbe> probe,
                                             std::function<QString(const QString&)> homeOfUser)
    : m_probe(std::move(probe)), m_homeOfUser(std::move(homeOfUser))
{}

bool VeskFileAccessSupport::isAccessDeniedError(const PlatformError& error)
{
    // Walks the whole chain of underlying errors, so a permission failure wrapped inside another
    // error still counts as denied.
    for (const PlatformError* current = &error; current; current = current->underlying()) {
        if (current->domain() == QLatin1String(PlatformError::fileDomain)
            && current->code() == PlatformError::noReadPermission)
            return true;
        if (current->domain() == QLatin1String(PlatformError::posixDomain)
            && (current->code() == EPERM || current->code() == EACCES))
            return true;
    }
    return false;
}

QString VeskFileAccessSupport::resolveProbePath(const QString& requestedPath, const QString& homePath) const
{
    // A request inside one of these folders probes the folder itself. For example,
    // "~/Documents/x/new.txt" probes "~/Documents" even if the file does not exist.
    const QString protectedFolders[] = {
        standardized(homePath + QStringLiteral("/Desktop")),
        standardized(homePath + QStringLiteral("/Documents")),
        standardized(homePath + QStringLiteral("/Downloads")),
        standardized(homePath + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs")),
    };
    for (const QString& folder : protectedFolders) {
        if (requestedPath == folder || requestedPath.startsWith(folder + u'/'))
            return folder;
    }
    // Otherwise the nearest existing ancestor is probed, and a file stands for its parent folder.
    // For example, "/opt/a/b.txt" with only "/opt" existing probes "/opt". If nothing exists below
    // "/", the requested path's parent is probed.
    for (QString candidate = requestedPath; candidate != u"/"; candidate = parentOf(candidate)) {
        const FileProbe::Existence found = m_probe->existence(candidate);
        if (found.exists)
            return found.isDirectory ? candidate : parentOf(candidate);
    }
    return parentOf(requestedPath);
}

void VeskFileAccessSupport::probe(const QString& path) const
{
    const FileProbe::Existence found = m_probe->existence(path);
    // A missing path fails in the file domain with `noSuchFile`, which `prepare` reports as
    // "error" rather than "denied".
    if (!found.exists)
        throw PlatformError(QString::fromLatin1(PlatformError::fileDomain), PlatformError::noSuchFile,
                            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                                .arg(QFileInfo(path).fileName()));
    if (found.isDirectory)
        m_probe->listFolder(path);
    else
        m_probe->readOneByte(path);
}

CapabilityFileAccessResponse VeskFileAccessSupport::prepare(const QString& path, const Bundle& bundle,
                                                            const QString& homeDirectoryPath) const
{
    const CapabilityResultHead head = CapabilityResultHead::ofFileAccess(bundle);
    CapabilityFileAccessResponse response{head.brokerPath, head.bundlePath, {}, {}, {}, {}};
    const QString trimmed = text::trimmed(path);
    if (trimmed.isEmpty()) {
        response.status = QStringLiteral("invalid");
        // The invalid answer echoes the raw input, since there is no usable path to report.
        response.requestedPath = path;
        response.detail = QStringLiteral("Vesk.app needs a local path before it can prepare file access.");
        return response;
    }
    const QString expanded = expandingTilde(trimmed, homeDirectoryPath, m_homeOfUser);
    if (!expanded.startsWith(u'/')) {
        response.status = QStringLiteral("invalid");
        response.requestedPath = trimmed;
        response.detail = QStringLiteral("Vesk.app needs an absolute local path or a path beginning with ~.");
        return response;
    }
    const QString requested = standardized(expanded);
    // The home path is expanded and standardised too, so that "~" or a trailing slash still
    // compares equal to the requested path.
    const QString home = standardized(expandingTilde(homeDirectoryPath, homeDirectoryPath, m_homeOfUser));
    response.requestedPath = requested;
    // The root and the home folder are refused without probing.
    if (requested == u"/" || requested == home) {
        response.status = QStringLiteral("broad_access_required");
        response.detail = QStringLiteral(
            "A whole-computer file request may need Full Disk Access instead of a folder-specific prompt.");
        return response;
    }
    const QString touched = resolveProbePath(requested, home);
    response.probedPath = touched;
    try {
        probe(touched);
        response.status = QStringLiteral("ready");
        response.detail = QStringLiteral("Vesk.app can access the requested local path.");
    } catch (const PlatformError& error) {
        if (isAccessDeniedError(error)) {
            response.status = QStringLiteral("denied");
            response.detail = QStringLiteral("macOS did not grant Vesk access to the requested local path.");
        } else {
            response.status = QStringLiteral("error");
            response.detail
                = QStringLiteral("Vesk.app could not prepare the requested local path: ") + error.description();
        }
    }
    return response;
}

} // namespace vesk
