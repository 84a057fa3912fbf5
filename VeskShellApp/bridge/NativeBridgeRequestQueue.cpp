#include "VeskShellApp/bridge/NativeBridgeRequestQueue.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/capability/CapabilityRequestFile.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The entries of the folder open at `folder` whose names do not begin with "."; none when it
// cannot be read. The loop lists the folder four times a second: a plain read of the
// directory, without QDir's iterator and file information for each name.
QList<QByteArray> visibleNames(int folder)
{
    QList<QByteArray> names;
    // A descriptor of the listing's own, so that every listing starts at the beginning.
    const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0)
        return names;
    DIR* const listing = ::fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    return names;
}

// Why an entry of "requests" is not read as a request.
QString notARegularFile(uint type)
{
    switch (type) {
    case S_IFLNK: return QStringLiteral("it is a link, which is never followed");
    case S_IFIFO: return QStringLiteral("it is a FIFO, not a regular file");
    case S_IFCHR:
    case S_IFBLK: return QStringLiteral("it is a device, not a regular file");
    case S_IFSOCK: return QStringLiteral("it is a socket, not a regular file");
    case S_IFDIR: return QStringLiteral("it is a folder");
    }
    return QStringLiteral("it is not a regular file");
}

QString describe(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

NativeBridgeRequestQueue::NativeBridgeRequestQueue(const NativeBridgeFolders& folders, Log log,
                                                   std::shared_ptr<const Clock> clock,
                                                   std::shared_ptr<const FileAccess> files,
                                                   EnvelopeEncoder encodeEnvelope)
    : m_folders(folders),
      m_log(std::move(log)),
      m_clock(std::move(clock)),
      m_files(std::move(files)),
      m_encodeEnvelope(std::move(encodeEnvelope)),
      m_ownerId(::geteuid())
{}

QCoro::Task<void> NativeBridgeRequestQueue::runPass(Handler handle)
{
    const QList<QByteArray> ordered = requestURLsForProcessing(listRequests());
    for (const QByteArray& name : ordered) {
        QCoro::Task<void> processing = processRequest(name, handle);
        co_await processing;
    }
}

QList<NativeBridgeRequestQueue::Entry> NativeBridgeRequestQueue::listRequests()
{
    const int folder = m_folders.requests();
    if (folder < 0)
        return {};
    const std::optional<FileStatus> folderStatus = m_files->openStatus(folder);
    if (!isTrustedFolder(folderStatus, m_folders.requestsPath(), m_untrustedFolderLogged) || !folderStatus)
        return {};

    QList<Entry> entries;
    std::set<Identity> stillThere;
    for (const QByteArray& name : visibleNames(folder)) {
        const std::optional<FileStatus> status = m_files->linkStatusAt(folder, name);
        // Folders and other users' entries are left where they are.
        if (!status || status->type == S_IFDIR || status->ownerId != m_ownerId)
            continue;
        const Identity key{name, status->device, status->inode, status->size, status->modifiedAtMs};
        if (m_unremovable.contains(key)) {
            stillThere.insert(key);
            continue;
        }
        entries.append(Entry{name, status->modifiedAtMs});
    }
    // A remembered request that changed or went away no longer needs remembering.
    m_unremovable = std::move(stillThere);
    return entries;
}

QList<QByteArray> NativeBridgeRequestQueue::requestURLsForProcessing(const QList<Entry>& entries) const
{
    QList<NativeBridgeRequestCandidate> candidates;
    for (const Entry& entry : entries) {
        const qsizetype dot = entry.name.lastIndexOf('.');
        if (dot < 0 || entry.name.mid(dot + 1) != "json")
            continue;
        candidates.append(requestCandidate(entry));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NativeBridgeRequestCandidate& a, const NativeBridgeRequestCandidate& b) {
                         if (a.priority != b.priority)
                             return a.priority < b.priority;
                         if (a.createdAtMs != b.createdAtMs)
                             return a.createdAtMs < b.createdAtMs;
                         if (a.modifiedAtMs != b.modifiedAtMs)
                             return a.modifiedAtMs < b.modifiedAtMs;
                         // As text; names that decode alike keep their listing order.
                         return text::codePointCompare(QFile::decodeName(a.url), QFile::decodeName(b.url)) < 0;
                     });
    QList<QByteArray> ordered;
    for (const NativeBridgeRequestCandidate& candidate : candidates)
        ordered.append(candidate.url);
    return ordered;
}

NativeBridgeRequestCandidate NativeBridgeRequestQueue::requestCandidate(const Entry& entry) const
{
    std::optional<NativeBridgeRequestOrdering> ordering;
    try {
        ordering = NativeBridgeRequestOrdering::decode(read(entry.name));
    } catch (const Error&) {
        // Unreadable now: the full read reports it when the file's turn comes.
    }
    NativeBridgeRequestCandidate candidate;
    candidate.url = entry.name;
    candidate.modifiedAtMs = entry.modifiedAtMs.value_or(0);
    if (ordering && ordering->requestPriority)
        candidate.priority = *ordering->requestPriority;
    else
        candidate.priority = ordering ? defaultRequestPriority(ordering->action, ordering->requestSource)
                                      : defaultRequestPriority(std::nullopt, std::nullopt);
    candidate.createdAtMs = ordering && ordering->createdAtMs ? *ordering->createdAtMs : candidate.modifiedAtMs;
    return candidate;
}

qint64 NativeBridgeRequestQueue::defaultRequestPriority(const std::optional<QString>& action,
                                                        const std::optional<QString>& requestSource)
{
    if (requestSource == u"health")
        return 0;
    if (action == u"status")
        return 0;
    if (requestSource == u"background")
        return 80;
    if (!action)
        return 20;
    if (*action == u"request_capability")
        return 10;
    if (action->startsWith(u"mail_"))
        return 80;
    return 20;
}

QCoro::Task<void> NativeBridgeRequestQueue::processRequest(QByteArray name, Handler handle)
{
    // For the log only: the file is known by its bytes.
    const QString shown = QFile::decodeName(name);
    const qint64 startMs = m_clock->now().toMSecsSinceEpoch();
    QString action = QStringLiteral("unknown");
    const auto durationMs = [this, startMs] { return m_clock->now().toMSecsSinceEpoch() - startMs; };

    std::optional<QString> failure;
    std::optional<NativeBridgeRequest> request;
    try {
        request = NativeBridgeRequest::decode(read(name));
    } catch (const std::exception& error) {
        failure = describe(error);
    }

    std::optional<QByteArray> success;
    if (request) {
        action = request->action;
        m_log(QStringLiteral("processRequest start ") + shown + QStringLiteral(" action=") + action);
        try {
            QCoro::Task<QByteArray> handling = handle(std::move(*request));
            success = co_await handling;
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    }

    if (success) {
        m_log(QStringLiteral("processRequest ok ") + shown + QStringLiteral(" action=") + action
              + QStringLiteral(" durationMs=") + QString::number(durationMs()));
        writeResponse(name, *success);
    } else {
        const QString description = failure.value_or(QStringLiteral("Unknown native bridge error."));
        // Texts joined, never substituted: a file name or a message may hold "%1".
        m_log(QStringLiteral("processRequest failed for ") + shown + QStringLiteral(" action=") + action
              + QStringLiteral(" durationMs=") + QString::number(durationMs()) + QStringLiteral(": ") + description);
        writeResponse(name, nativebridge::errorResponse(description, m_encodeEnvelope));
    }
    removeRequest(name);
}

QString NativeBridgeRequestQueue::displayPath(const QByteArray& name) const
{
    return m_folders.requestsPath() + QLatin1Char('/') + QFile::decodeName(name);
}

QByteArray NativeBridgeRequestQueue::read(const QByteArray& name) const
{
    // Never waited on, never followed: a FIFO, a device or a link only says what it is.
    if (const std::optional<FileStatus> entry = m_files->linkStatusAt(m_folders.requests(), name);
        entry && entry->type != S_IFREG)
        throw FileError(displayPath(name), notARegularFile(entry->type));
    return readRegularFileAt(m_folders.requests(), name, displayPath(name), maxCapabilityRequestFileBytes);
}

bool NativeBridgeRequestQueue::isTrustedFolder(const std::optional<FileStatus>& folder, const QString& path,
                                               bool& refusalLogged)
{
    if (folder && (folder->type != S_IFDIR || folder->ownerId != m_ownerId || (folder->mode & 022) != 0)) {
        if (!refusalLogged)
            m_log(QFileInfo(path).fileName()
                  + QStringLiteral(" folder skipped: it is not a folder of ours that only we can write to: ") + path);
        refusalLogged = true;
        return false;
    }
    refusalLogged = false;
    return true;
}

void NativeBridgeRequestQueue::writeResponse(const QByteArray& name, const QByteArray& bytes)
{
    const int folder = m_folders.responses();
    if (folder < 0) {
        m_log(QStringLiteral("response write failed for ") + QFile::decodeName(name) + QStringLiteral(": the folder ")
              + m_folders.responsesPath() + QStringLiteral(" is not open"));
        return;
    }
    // Our folder, made open to others since, would show the answer to them.
    if (!isTrustedFolder(m_files->openStatus(folder), m_folders.responsesPath(), m_untrustedResponsesLogged))
        return;
    try {
        // Responses carry mail, contacts and events: nobody else may read them, not even for
        // the moment between writing and renaming. A link planted under the response's name
        // is replaced, never written through.
        writeFileAtomically(folder, name, bytes, 0600);
    } catch (const Error& error) {
        m_log(QStringLiteral("response write failed for ") + QFile::decodeName(name) + QStringLiteral(": ")
              + error.description());
    }
}

void NativeBridgeRequestQueue::removeRequest(const QByteArray& name)
{
    try {
        m_files->removeAt(m_folders.requests(), name);
    } catch (const Error&) {
        // Still there: answered once, it is not answered again while it stays as it is.
        if (const std::optional<Identity> key = identity(name); key && !m_unremovable.contains(*key)) {
            m_unremovable.insert(*key);
            m_log(QStringLiteral("request ") + QFile::decodeName(name)
                  + QStringLiteral(" could not be removed; it is skipped while it stays unchanged"));
        }
    }
}

std::optional<NativeBridgeRequestQueue::Identity> NativeBridgeRequestQueue::identity(const QByteArray& name) const
{
    const std::optional<FileStatus> status = m_files->linkStatusAt(m_folders.requests(), name);
    if (!status)
        return std::nullopt;
    return Identity{name, status->device, status->inode, status->size, status->modifiedAtMs};
}

} // namespace vesk
