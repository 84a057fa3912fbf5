#pragma once

#include "VeskShellApp/bridge/NativeBridgeFolders.h"
#include "VeskShellApp/bridge/NativeBridgeRequest.h"
#include "VeskShellCore/base/Clock.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <tuple>

namespace vesk {

// One request file's place in the queue; lower priorities go first.
struct NativeBridgeRequestCandidate {
    // The file's name in "requests", as the bytes the folder lists.
    QByteArray url;
    qint64 priority = 0;
    qint64 createdAtMs = 0;
    qint64 modifiedAtMs = 0;
};

// One pass over the "requests" folder: list it, order the request files, and answer each
// with a response file of the same name in "responses", removing the request afterwards.
//
// Whoever can write into "requests" drives the application, so a pass takes only entries of
// our own from a folder of our own that nobody else can write to, and reads none past
// maxCapabilityRequestFileBytes (a larger one is answered with an error and removed). A FIFO,
// a device or a link is never read: it is answered with an error that says what it is, and
// removed (a link itself, never what it points to). Everything goes through the folders'
// descriptors (NativeBridgeFolders). Responses go only into a "responses" folder of the same
// kind, each written whole and renamed into place before its request is removed: a request
// is answered at least once. A request that cannot be removed is not answered again while it
// stays the same file, unchanged. A name is kept as the bytes listed, from the listing to the
// response and the removal: names need not be UTF-8, and two that decode alike are two
// requests.
class NativeBridgeRequestQueue {
public:
    // Turns a decoded request into the bytes of its success response, or throws the error
    // whose description the error response carries.
    using Handler = std::function<QCoro::Task<QByteArray>(NativeBridgeRequest)>;
    using Log = std::function<void(const QString& message)>;
    // Encodes an error envelope; the production one is json::encodePretty.
    using EnvelopeEncoder = std::function<QByteArray(const QJsonObject&)>;

    struct Entry {
        // As the folder lists it.
        QByteArray name;
        // Absent when the file system gave no modification time.
        std::optional<qint64> modifiedAtMs;
    };

    // The folders are the caller's, opened by it; a pass does nothing while "requests" is not
    // open, and a response finds no folder while "responses" is not.
    NativeBridgeRequestQueue(const NativeBridgeFolders& folders, Log log, std::shared_ptr<const Clock> clock,
                             std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>(),
                             EnvelopeEncoder encodeEnvelope = nullptr);

    // Lists, orders and processes; every request listed is handled before it returns.
    QCoro::Task<void> runPass(Handler handle);

    // The entries directly inside "requests" that a pass may take: not hidden, not folders,
    // ours; none while the folder is not ours or others may write to it.
    QList<Entry> listRequests();
    // The names of the ".json" entries (extension exactly in lower case) in processing order.
    QList<QByteArray> requestURLsForProcessing(const QList<Entry>& entries) const;
    NativeBridgeRequestCandidate requestCandidate(const Entry& entry) const;
    static qint64 defaultRequestPriority(const std::optional<QString>& action,
                                         const std::optional<QString>& requestSource);
    // Reads, decodes, handles and answers the request file `name`, then removes it; never
    // throws.
    QCoro::Task<void> processRequest(QByteArray name, Handler handle);

private:
    // A file by name and by what it is on disk: a changed file is a new request.
    using Identity = std::tuple<QByteArray, quint64, quint64, qint64, qint64>;

    std::optional<Identity> identity(const QByteArray& name) const;
    // The request file's path, for errors and logs only.
    QString displayPath(const QByteArray& name) const;
    // The request file's bytes; throws FileError, saying what the entry is when it is no
    // regular file.
    QByteArray read(const QByteArray& name) const;
    // Whether a folder (absent: not there) is ours and only we can write to it; logs the
    // first refusal of a run of them.
    bool isTrustedFolder(const std::optional<FileStatus>& folder, const QString& path, bool& refusalLogged);
    void writeResponse(const QByteArray& name, const QByteArray& bytes);
    void removeRequest(const QByteArray& name);

    const NativeBridgeFolders& m_folders;
    Log m_log;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<const FileAccess> m_files;
    EnvelopeEncoder m_encodeEnvelope;
    // The effective user, whose files alone are requests; read once, not on every pass.
    uid_t m_ownerId;
    std::set<Identity> m_unremovable;
    bool m_untrustedFolderLogged = false;
    bool m_untrustedResponsesLogged = false;
};

} // namespace vesk
