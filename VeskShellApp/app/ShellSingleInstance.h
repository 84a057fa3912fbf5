#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace vesk {

// One running application per user: the first launch listens on a local socket in a folder of
// its own; a later launch hands its URLs (none: "reopen") to it and ends. The hand-off carries
// sign-in links, so both ends accept only a peer running as the same user, and the folder must
// be ours alone.
class ShellSingleInstance : public QObject {
    Q_OBJECT

public:
    // How the process looks at its peers and its folder; tests inject foreign peers and unsafe
    // folders, since running as root they cannot make them with permissions.
    struct Access {
        uid_t ownUid;
        // The uid of the process at the other end of a connected local socket, or none.
        std::function<std::optional<uid_t>(qintptr socketDescriptor)> peerUid;
        // Whether the folder is a real directory (no symlink), owned by `ownUid`, mode 0700.
        std::function<bool(const QString& folder)> folderIsSafe;
    };

    enum class Outcome {
        // This launch serves: it listens and goes on as the application.
        Primary,
        // The running instance took the URLs; this launch exits 0.
        HandedOff,
        // A running instance was found but did not take the URLs in time; this launch exits 1.
        HandOffFailed,
        // The URLs are over the message size cap; nothing was sent. This launch exits 1.
        HandOffTooLarge,
        // The socket is held by another user's process; nothing was sent. This launch exits 1.
        HandOffForeign,
        // No safe folder or socket: this launch runs alone, without hand-off.
        RunningAlone,
    };

    // Messages larger than this are refused whole: no launch has a reason to send more.
    static constexpr qint64 maximumMessageSize = 64 * 1024;
    // How long a later launch waits for the running one to take its URLs.
    static constexpr std::chrono::milliseconds defaultAckTimeout = std::chrono::seconds(5);

    static Access systemAccess();
    // "$XDG_RUNTIME_DIR/vesk", or "<temp>/vesk-<uid>" without a runtime folder.
    static QString defaultFolder(uid_t uid);

    explicit ShellSingleInstance(QString folder = defaultFolder(systemAccess().ownUid), Access access = systemAccess(),
                                 std::function<void(const QString&)> log = {},
                                 std::chrono::milliseconds ackTimeout = defaultAckTimeout, QObject* parent = nullptr);
    ~ShellSingleInstance() override;

    // Becomes the serving instance or hands `urls` to the one that serves. Blocks for at most
    // the ack timeout; called before the event loop runs.
    Outcome settle(const QStringList& urls);

    // The line a launch whose hand-off failed prints on standard error; none for the other
    // outcomes.
    static std::optional<QString> failureLine(Outcome outcome);

Q_SIGNALS:
    // A later launch's URLs, in its order; an empty list asks to reopen the window.
    void urlsReceived(const QStringList& urls);

private:
    enum class Connection { None, Ours, Foreign };

    // The socket's path through the opened folder: short whatever the folder's own path, so
    // that a long runtime folder still fits the 108 bytes a socket address holds.
    QString socketAddress() const;
    Connection connectToServer(QLocalSocket& socket) const;
    Outcome handOff(QLocalSocket& socket, const QStringList& urls);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_folder;
    Access m_access;
    std::function<void(const QString&)> m_log;
    std::chrono::milliseconds m_ackTimeout;
    // The folder, opened once it was found ours alone; the socket is reached through it.
    int m_folderDescriptor = -1;
    QLocalServer* m_server = nullptr;
};

// The wire form of a list of URLs: a big-endian 32-bit payload size, then per URL a big-endian
// 32-bit size and its UTF-8 bytes.
QByteArray encodeHandOffMessage(const QStringList& urls);

// A whole message from the front of `buffer`: the URLs, none while more bytes must come, or
// throws std::invalid_argument for a message that is garbled or larger than the cap.
std::optional<QStringList> decodeHandOffMessage(const QByteArray& buffer);

} // namespace vesk
