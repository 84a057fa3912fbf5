/*
 * A single-threaded loopback HTTP server driven by Qt signals. Listening on port 0 lets the system
 * choose a free port, and `baseUrl` reports it. `accept` wraps each new socket in a Connection
 * owned by `m_connections`. `readFrom` runs on each readyRead, buffers until the headers and the
 * declared body are in, records the request and then answers. A route matching the target wins
 * over the script and is reused every time. Otherwise the oldest scripted response is consumed,
 * and a 500 is sent when neither exists.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace vesk::testing {

// `answered` marks that this connection's single request has been taken, so later data on it is
// ignored.
struct LoopbackHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool answered = false;
};

LoopbackHttpServer::LoopbackHttpServer()
{
    // Listening can fail, so construction throws instead of handing out a server with no port.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the loopback test server could not listen");
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The sockets were detached from the server in `accept`, so they are deleted here explicitly.
    for (const auto& connection : m_connections)
        delete connection->socket;
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackHttpServer::enqueue(Response response)
{
    m_script.push_back(std::move(response));
}

void LoopbackHttpServer::route(const QByteArray& path, Response response)
{
    m_routes.insert(path, std::move(response));
}

LoopbackHttpServer::Response LoopbackHttpServer::json(int status, QByteArray reason, QByteArray body)
{
    return Response{status, std::move(reason), std::move(body)};
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Without a parent the socket is owned only through `m_connections` and deleted in the
        // destructor.
        socket->setParent(nullptr);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        // `raw` stays valid because the Connection lives inside a unique_ptr in the deque until
        // the server goes.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, raw] { readFrom(*raw); });
    }
}

void LoopbackHttpServer::readFrom(Connection& connection)
{
    if (connection.answered)
        return;
    connection.buffer += connection.socket->readAll();
    // Data may arrive in pieces, so nothing is parsed until the blank line that ends the headers
    // is buffered.
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Splitting on '\n' leaves a trailing '\r' on each line, which `trimmed` removes.
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or beginning with one, are skipped. Header names are stored in
        // lower case for lookup.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length counts as 0. If the headers end at index 100 with a length of 20,
    // the request is complete once the buffer holds 124 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (connection.buffer.size() < headerEnd + 4 + length)
        return;
    request.body = connection.buffer.mid(headerEnd + 4, length);
    m_requests.append(request);
    connection.answered = true;

    const auto routed = m_routes.constFind(request.target);
    if (routed == m_routes.constEnd() && m_script.empty()) {
        // The request is still recorded before this error answer, so a test can see what arrived
        // unexpectedly.
        answer(connection.socket, json(500, "Internal Server Error", R"({"error":"nothing scripted"})"));
        return;
    }
    Response response;
    if (routed != m_routes.constEnd()) {
        // A route is copied rather than removed, so every request for that target gets the same
        // response.
        response = *routed;
    } else {
        response = m_script.front();
        m_script.pop_front();
    }
    if (response.hangUp) {
        // The request was already recorded and marked answered, so the client sees the connection
        // drop with no reply.
        connection.socket->abort();
        return;
    }
    if (response.delay > std::chrono::milliseconds::zero()) {
        // With the socket as context, Qt drops the timer if the socket is destroyed first. The
        // response is captured by value.
        QTimer::singleShot(response.delay, connection.socket,
                           [this, socket = connection.socket, response] { answer(socket, response); });
        return;
    }
    answer(connection.socket, response);
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    // The reason phrase is sent as given, after the numeric status, e.g. "HTTP/1.1 404 Not Found".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (auto header = response.headers.cbegin(); header != response.headers.cend(); ++header)
        head += header.key() + ": " + header.value() + "\r\n";
    // Each connection carries one answer, so the header says close and the socket is closed after
    // the write.
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

} // namespace vesk::testing
