#include "VeskShellApp/bridge/NativeBridgeRequestQueue.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/capability/CapabilityRequestFile.h"
#include "VeskShellCore/system/AtomicFile.h"

#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The entries of `folder` whose names do not begin with "."; none when it cannot be read. The
// loop lists the folder four times a second: a plain read of the directory, without QDir's
// iterator and file information for each name.
QStringList visibleNames(const QString& folder)
{
    QStringList names;
    DIR* const listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(listing);
    return names;
}

QString describe(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

NativeBridgeRequestQueue::NativeBridgeRequestQueue(QString requestsDir, QString responsesDir, Log log,
                                                   std::shared_ptr<const Clock> clock,
                                                   std::shared_ptr<const FileAccess> files,
                                                   EnvelopeEncoder encodeEnvelope)
    : m_requestsDir(std::move(requestsDir)),
      m_responsesDir(std::move(responsesDir)),
      m_log(std::move(log)),
      m_clock(std::move(clock)),
      m_files(std::move(files)),
      m_encodeEnvelope(std::move(encodeEnvelope)),
      m_ownerId(::geteuid())
{}

QCoro::Task<void> NativeBridgeRequestQueue::runPass(Handler handle)
{
    const QStringList ordered = requestURLsForProcessing(listRequests());
    for (const QString& path : ordered) {
        QCoro::Task<void> processing = processRequest(path, handle);
        co_await processing;
    }
}

QList<NativeBridgeRequestQueue::Entry> NativeBridgeRequestQueue::listRequests()
{
    const std::optional<FileStatus> folder = m_files->linkStatus(m_requestsDir);
    if (!isTrustedFolder(folder, m_requestsDir, m_untrustedFolderLogged) || !folder)
        return {};

    QList<Entry> entries;
    std::set<Identity> stillThere;
    for (const QString& name : visibleNames(m_requestsDir)) {
        const QString path = m_requestsDir + QLatin1Char('/') + name;
        const std::optional<FileStatus> status = m_files->linkStatus(path);
        // Links, folders, devices and other users' files are left where they are.
        if (!status || status->type != S_IFREG || status->ownerId != m_ownerId)
            continue;
        const Identity key{name, status->device, status->inode, status->size, status->modifiedAtMs};
        if (m_unremovable.contains(key)) {
            stillThere.insert(key);
            continue;
        }
        entries.append(Entry{path, status->modifiedAtMs});
    }
    // A remembered request that changed or went away no longer needs remembering.
    m_unremovable = std::move(stillThere);
    return entries;
}

QStringList NativeBridgeRequestQueue::requestURLsForProcessing(const QList<Entry>& entries) const
{
    QList<NativeBridgeRequestCandidate> candidates;
    for (const Entry& entry : entries) {
        const QString name = fileName(entry.path);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || QStringView(name).mid(dot + 1) != u"json")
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
                         return text::codePointCompare(fileName(a.url), fileName(b.url)) < 0;
                     });
    QStringList ordered;
    for (const NativeBridgeRequestCandidate& candidate : candidates)
        ordered.append(candidate.url);
    return ordered;
}

NativeBridgeRequestCandidate NativeBridgeRequestQueue::requestCandidate(const Entry& entry) const
{
    std::optional<NativeBridgeRequestOrdering> ordering;
    try {
        ordering = NativeBridgeRequestOrdering::decode(m_files->readRegularFile(entry.path, maxCapabilityRequestFileBytes));
    } catch (const Error&) {
        // Unreadable now: the full read reports it when the file's turn comes.
    }
    NativeBridgeRequestCandidate candidate;
    candidate.url = entry.path;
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

QCoro::Task<void> NativeBridgeRequestQueue::processRequest(QString path, Handler handle)
{
    const QString name = fileName(path);
    const QString responsePath = m_responsesDir + QLatin1Char('/') + name;
    const qint64 startMs = m_clock->now().toMSecsSinceEpoch();
    QString action = QStringLiteral("unknown");
    const auto durationMs = [this, startMs] { return m_clock->now().toMSecsSinceEpoch() - startMs; };

    std::optional<QString> failure;
    std::optional<NativeBridgeRequest> request;
    try {
        request = NativeBridgeRequest::decode(m_files->readRegularFile(path, maxCapabilityRequestFileBytes));
    } catch (const std::exception& error) {
        failure = describe(error);
    }

    std::optional<QByteArray> success;
    if (request) {
        action = request->action;
        m_log(QStringLiteral("processRequest start ") + name + QStringLiteral(" action=") + action);
        try {
            QCoro::Task<QByteArray> handling = handle(std::move(*request));
            success = co_await handling;
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    }

    if (success) {
        m_log(QStringLiteral("processRequest ok ") + name + QStringLiteral(" action=") + action
              + QStringLiteral(" durationMs=") + QString::number(durationMs()));
        writeResponse(responsePath, *success);
    } else {
        const QString description = failure.value_or(QStringLiteral("Unknown native bridge error."));
        // Texts joined, never substituted: a file name or a message may hold "%1".
        m_log(QStringLiteral("processRequest failed for ") + name + QStringLiteral(" action=") + action
              + QStringLiteral(" durationMs=") + QString::number(durationMs()) + QStringLiteral(": ") + description);
        writeResponse(responsePath, nativebridge::errorResponse(description, m_encodeEnvelope));
    }
    removeRequest(path);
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

void NativeBridgeRequestQueue::writeResponse(const QString& responsePath, const QByteArray& bytes)
{
    // A link or another account's folder in place of "responses" would carry the answer
    // somewhere else; a missing folder fails the write below and is logged as such.
    if (!isTrustedFolder(m_files->linkStatus(m_responsesDir), m_responsesDir, m_untrustedResponsesLogged))
        return;
    try {
        // Responses carry mail, contacts and events: nobody else may read them, not even for
        // the moment between writing and renaming. A link planted under the response's name
        // is replaced, never written through.
        writeFileAtomically(responsePath, bytes, 0600);
    } catch (const Error& error) {
        m_log(QStringLiteral("response write failed for ") + fileName(responsePath) + QStringLiteral(": ")
              + error.description());
    }
}

void NativeBridgeRequestQueue::removeRequest(const QString& path)
{
    try {
        m_files->remove(path);
    } catch (const Error&) {
        // Still there: answered once, it is not answered again while it stays as it is.
        if (const std::optional<Identity> key = identity(path); key && !m_unremovable.contains(*key)) {
            m_unremovable.insert(*key);
            m_log(QStringLiteral("request ") + fileName(path)
                  + QStringLiteral(" could not be removed; it is skipped while it stays unchanged"));
        }
    }
}

std::optional<NativeBridgeRequestQueue::Identity> NativeBridgeRequestQueue::identity(const QString& path) const
{
    const std::optional<FileStatus> status = m_files->linkStatus(path);
    if (!status)
        return std::nullopt;
    return Identity{fileName(path), status->device, status->inode, status->size, status->modifiedAtMs};
}

} // namespace vesk
