/*
 * Decides at launch whether this process serves or forwards its links, and carries them over a
 * local socket as a length-prefixed message. settle secures a private folder and opens it by
 * descriptor. It then either connects to a server there, sends the message and waits for a
 * one-byte ack, or takes a lock file, replaces any stale socket and listens. The serving side
 * checks each peer's uid, peeks until a whole message is decoded, acks, then emits urlsReceived;
 * it drops anything garbled, oversized or foreign.
 */
#include "VeskShellApp/app/ShellSingleInstance.h"

#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QUrl>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The single byte a serving instance sends back once it has taken a whole message.
constexpr char ackByte = '\x01';
constexpr qsizetype sizeFieldLength = 4;

// Counts and schemes only: the URLs themselves may carry sign-in grants.
QString describe(const QStringList& urls)
{
    // Example: ["vesk:a", "vesk:b", "x-apple.systempreferences:p"] gives "3 URL(s) (schemes: vesk,
    // x-apple.systempreferences)"; each scheme is listed once, in order of first use.
    if (urls.isEmpty())
        return QStringLiteral("a reopen request");
    QStringList schemes;
    for (const QString& url : urls) {
        const QString scheme = QUrl(url).scheme();
        const QString shown = scheme.isEmpty() ? QStringLiteral("(none)") : scheme;
        if (!schemes.contains(shown))
            schemes.append(shown);
    }
    return QStringLiteral("%1 URL(s) (schemes: %2)").arg(urls.size()).arg(schemes.join(QStringLiteral(", ")));
}

quint32 readSize(const QByteArray& buffer, qsizetype at)
{
    // The caller must already have checked that four bytes exist at `at`.
    return qFromBigEndian<quint32>(buffer.constData() + at);
}

void appendSize(QByteArray& buffer, qsizetype size)
{
    char field[sizeFieldLength];
    qToBigEndian<quint32>(static_cast<quint32>(size), field);
    buffer.append(field, sizeFieldLength);
}

} // namespace

// Example: ["vesk:a"] gives 14 bytes: payload size 10, then URL size 6 and the six bytes. An empty
// list gives only a four-byte size of 0, which decodes back to an empty list, the reopen request.
QByteArray encodeHandOffMessage(const QStringList& urls)
{
    QByteArray payload;
    for (const QString& url : urls) {
        const QByteArray bytes = url.toUtf8();
        appendSize(payload, bytes.size());
        payload.append(bytes);
    }
    QByteArray message;
    appendSize(message, payload.size());
    return message + payload;
}

std::optional<QStringList> decodeHandOffMessage(const QByteArray& buffer)
{
    // Fewer than four bytes, or a payload not yet fully here, means waiting for more. Only the
    // size cap is judged before the payload arrives, so an announced size over 64 KiB is refused
    // at once.
    if (buffer.size() < sizeFieldLength)
        return std::nullopt;
    const quint32 payloadSize = readSize(buffer, 0);
    if (payloadSize > ShellSingleInstance::maximumMessageSize)
        throw std::invalid_argument("hand-off message over the size cap");
    if (buffer.size() < sizeFieldLength + qsizetype(payloadSize))
        return std::nullopt;
    QStringList urls;
    qsizetype at = sizeFieldLength;
    const qsizetype end = sizeFieldLength + qsizetype(payloadSize);
    // Each URL must be non-empty and fit inside the announced payload; bytes after the payload are
    // not looked at here.
    while (at < end) {
        if (end - at < sizeFieldLength)
            throw std::invalid_argument("hand-off message ends inside a size field");
        const quint32 length = readSize(buffer, at);
        at += sizeFieldLength;
        if (length == 0 || qsizetype(length) > end - at)
            throw std::invalid_argument("hand-off message holds a URL of a wrong size");
        // A fresh decoder for each URL keeps hasError about this URL alone.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString url = decoder.decode(QByteArrayView(buffer.constData() + at, length));
        if (decoder.hasError())
            throw std::invalid_argument("hand-off message holds a URL that is not UTF-8");
        urls.append(std::move(url));
        at += length;
    }
    return urls;
}

ShellSingleInstance::Access ShellSingleInstance::systemAccess()
{
    const uid_t uid = ::getuid();
    return Access{
        uid,
        [](qintptr descriptor) -> std::optional<uid_t> {
            // SO_PEERCRED gives the credentials of the process at the other end of a connected
            // Unix socket. A failed query gives none, which never equals ownUid, so that peer is
            // treated as foreign.
            ucred credentials{};
            socklen_t length = sizeof credentials;
            if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
                return std::nullopt;
            return credentials.uid;
        },
        [uid](const QString& folder) {
            struct stat status {};
            // lstat, not stat, so a symlink at the folder's path fails S_ISDIR. The mode must be
            // exactly 0700; 0750 or 0711 is refused.
            if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
                return false;
            return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & 0777) == 0700;
        },
    };
}

QString ShellSingleInstance::defaultFolder(uid_t uid)
{
    // Example: XDG_RUNTIME_DIR=/run/user/1000 gives "/run/user/1000/vesk"; with it unset or empty,
    // uid 1000 gives "<temp>/vesk-1000".
    const QString runtime = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/vesk");
    return QDir::tempPath() + QStringLiteral("/vesk-%1").arg(uid);
}

ShellSingleInstance::ShellSingleInstance(QString folder, Access access, std::function<void(const QString&)> log,
                                         std::chrono::milliseconds ackTimeout, QObject* parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_access(std::move(access)),
      m_log(log ? std::move(log) : std::function<void(const QString&)>(&ShellDebugLogger::log)),
      m_ackTimeout(ackTimeout)
{}

ShellSingleInstance::~ShellSingleInstance()
{
    // Closing the server removes its socket by the address through the folder's descriptor,
    // which must still name the folder then.
    delete m_server;
    if (m_folderDescriptor >= 0)
        ::close(m_folderDescriptor);
}

QString ShellSingleInstance::socketAddress() const
{
    // Reaching the socket through the descriptor keeps it in the very folder settle checked and
    // opened; this is only valid once settle has opened m_folderDescriptor.
    return QStringLiteral("/proc/self/fd/%1/instance.sock").arg(m_folderDescriptor);
}

ShellSingleInstance::Outcome ShellSingleInstance::settle(const QStringList& urls)
{
    // The folder is made private on creation; one that already exists must be ours alone, or
    // another account could listen in our place and collect the links.
    if (::mkdir(QFile::encodeName(m_folder).constData(), 0700) != 0 && errno != EEXIST) {
        m_log(QStringLiteral("Single instance: cannot create the socket folder; running without hand-off"));
        return Outcome::RunningAlone;
    }
    if (!m_access.folderIsSafe(m_folder)) {
        m_log(QStringLiteral("Single instance: the socket folder is not private to this user; running without "
                             "hand-off"));
        return Outcome::RunningAlone;
    }
    // O_PATH with O_NOFOLLOW opens the directory only as a handle for paths, and refuses a symlink
    // put at its path after the check.
    m_folderDescriptor
        = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderDescriptor < 0) {
        m_log(QStringLiteral("Single instance: cannot open the socket folder; running without hand-off"));
        return Outcome::RunningAlone;
    }

    // At most two looks. On the first, this launch may become the server under the lock; if a
    // server answered in the meantime, the lock drops at the end of the pass and the second look
    // connects to it. No server on the second look is reported as HandOffFailed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QLocalSocket socket;
        switch (connectToServer(socket)) {
        case Connection::Ours: return handOff(socket, urls);
        case Connection::Foreign:
            m_log(QStringLiteral("Single instance: the socket is held by another user; nothing handed off"));
            return Outcome::HandOffForeign;
        case Connection::None: break;
        }
        if (attempt == 1)
            break;
        // Racing launches all find no server; under the lock, the first replaces any stale socket
        // and listens, and the others find it when they look again.
        auto lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
        lock->setStaleLockTime(0);
        // Waits up to the ack timeout for a racing launch to finish listening.
        if (!lock->tryLock(int(m_ackTimeout.count()))) {
            m_log(QStringLiteral("Single instance: cannot take the socket lock; running without hand-off"));
            return Outcome::RunningAlone;
        }
        QLocalSocket again;
        // Only when nothing answers under the lock is the old socket file treated as stale and
        // removed before listening.
        if (connectToServer(again) == Connection::None) {
            QLocalServer::removeServer(socketAddress());
            auto server = std::make_unique<QLocalServer>(this);
            // UserAccessOption restricts the socket file to this user, on top of the uid checks.
            server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server->listen(socketAddress())) {
                m_log(QStringLiteral("Single instance: cannot listen on the socket; running without hand-off"));
                return Outcome::RunningAlone;
            }
            // Owned by this object from here on; the destructor deletes it before closing the
            // folder descriptor.
            m_server = server.release();
            connect(m_server, &QLocalServer::newConnection, this, &ShellSingleInstance::acceptConnections);
            return Outcome::Primary;
        }
    }
    m_log(QStringLiteral("Single instance: the running instance vanished while this launch looked; nothing "
                         "handed off"));
    return Outcome::HandOffFailed;
}

std::optional<QString> ShellSingleInstance::failureLine(Outcome outcome)
{
    switch (outcome) {
    case Outcome::HandOffFailed:
        // A static function, so the seconds come from defaultAckTimeout and show as 5.
        return QStringLiteral("VeskShellApp: Vesk is already running but did not answer within %1 seconds")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(defaultAckTimeout).count());
    case Outcome::HandOffTooLarge:
        return QStringLiteral("VeskShellApp: the links are too large to hand to the running Vesk (at most %1 KiB); "
                              "nothing was handed off")
            .arg(maximumMessageSize / 1024);
    case Outcome::HandOffForeign:
        return QStringLiteral("VeskShellApp: the running Vesk belongs to another user; nothing was handed off");
    case Outcome::Primary:
    case Outcome::HandedOff:
    case Outcome::RunningAlone: break;
    }
    return std::nullopt;
}

ShellSingleInstance::Connection ShellSingleInstance::connectToServer(QLocalSocket& socket) const
{
    socket.connectToServer(socketAddress());
    // No connection within the ack timeout counts as no server, the same as a missing socket.
    if (!socket.waitForConnected(int(m_ackTimeout.count())))
        return Connection::None;
    if (m_access.peerUid(socket.socketDescriptor()) != m_access.ownUid) {
        socket.abort();
        return Connection::Foreign;
    }
    return Connection::Ours;
}

ShellSingleInstance::Outcome ShellSingleInstance::handOff(QLocalSocket& socket, const QStringList& urls)
{
    const QByteArray message = encodeHandOffMessage(urls);
    // The cap applies to the payload, not its size field: a payload of 65536 bytes is sent, while
    // 65537 is refused.
    if (message.size() - sizeFieldLength > maximumMessageSize) {
        m_log(
            QStringLiteral("Single instance: %1 exceed the hand-off size cap; nothing handed off").arg(describe(urls)));
        return Outcome::HandOffTooLarge;
    }
    // Writing and waiting for the ack share one deadline of m_ackTimeout.
    const QDeadlineTimer deadline(m_ackTimeout);
    socket.write(message);
    socket.waitForBytesWritten(int(deadline.remainingTime()));
    while (socket.bytesAvailable() == 0) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // Reading is shut before giving up: a running copy that wakes later then fails to
            // acknowledge and drops the links this launch reports as not handed off. An ack that
            // came in before still counts.
            ::shutdown(int(socket.socketDescriptor()), SHUT_RD);
            // After the shutdown, only bytes already received can still be read. None means
            // failure; any means the loop ends and the ack is checked.
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(0)) {
                m_log(QStringLiteral("Single instance: the running instance did not take %1").arg(describe(urls)));
                return Outcome::HandOffFailed;
            }
        }
    }
    // Any reply other than the single ack byte counts as failure.
    char ack = 0;
    if (!socket.getChar(&ack) || ack != ackByte) {
        m_log(QStringLiteral("Single instance: the running instance answered %1 wrongly").arg(describe(urls)));
        return Outcome::HandOffFailed;
    }
    m_log(QStringLiteral("Single instance: handed off %1").arg(describe(urls)));
    return Outcome::HandedOff;
}

void ShellSingleInstance::acceptConnections()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Checked before a byte is read: only this user's own launches may hand in links.
        if (m_access.peerUid(socket->socketDescriptor()) != m_access.ownUid) {
            m_log(QStringLiteral("Single instance: dropped a hand-off from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Also read at once, since bytes that arrived before readyRead was connected would not
        // signal again.
        readFrom(socket);
    }
}

void ShellSingleInstance::readFrom(QLocalSocket* socket)
{
    std::optional<QStringList> urls;
    // peek leaves the bytes queued, so a partial message is decoded again whole on the next
    // readyRead; at most one size field plus the cap is looked at.
    const QByteArray received = socket->peek(sizeFieldLength + maximumMessageSize);
    try {
        urls = decodeHandOffMessage(received);
    } catch (const std::invalid_argument&) {
        m_log(QStringLiteral("Single instance: dropped a garbled or oversized hand-off of %1 bytes")
                  .arg(socket->bytesAvailable()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Incomplete message: keep waiting for more bytes.
    if (!urls)
        return;
    // Stops further readyRead calls into readFrom for this socket, then discards the message and
    // anything after it.
    socket->disconnect(this);
    socket->readAll();
    // Acknowledged before the links are acted on, straight on the socket: the ack of a
    // sender that gave up fails, and what it reported as not handed off is dropped.
    if (::send(int(socket->socketDescriptor()), &ackByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        // A failed send lands here, for example to a sender that shut its reading side after
        // timing out; MSG_NOSIGNAL makes that an error instead of SIGPIPE.
        m_log(QStringLiteral("Single instance: dropped %1; its sender had given up").arg(describe(*urls)));
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_log(QStringLiteral("Single instance: took %1").arg(describe(*urls)));
    // Emitted only after a successful ack. The connection is then closed from this end, and its
    // disconnected signal deletes the socket.
    Q_EMIT urlsReceived(*urls);
    socket->disconnectFromServer();
}

} // namespace vesk
