#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>

class QTcpSocket;

namespace vesk::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 for client tests: answers a request for a routed path
// with that path's response, every other request with the next scripted response, and keeps
// every request it read. One request per connection.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray contentType = "application/json";
        // Further header lines, such as Location.
        QMap<QByteArray, QByteArray> headers = {};
        // Read the request, then drop the connection without a word.
        bool hangUp = false;
        // How long the answer waits after the request was read; the server's thread must turn.
        std::chrono::milliseconds delay{0};
    };

    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // http://127.0.0.1:<port>
    QUrl baseUrl() const;

    void enqueue(Response response);
    // Every later request for `path` (the request target as sent) gets `response`.
    void route(const QByteArray& path, Response response);
    static Response json(int status, QByteArray reason, QByteArray body);

    const QList<Request>& requests() const { return m_requests; }

private:
    struct Connection;

    void accept();
    void readFrom(Connection& connection);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    std::deque<Response> m_script;
    QMap<QByteArray, Response> m_routes;
    QList<Request> m_requests;
    std::deque<std::unique_ptr<Connection>> m_connections;
};

} // namespace vesk::testing
