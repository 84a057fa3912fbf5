/*
 * Exercises the auth client against a loopback HTTP server: each test queues canned replies,
 * drives the sign-in-link and redeem calls through awaitResult, then checks both the decoded reply
 * and the recorded request (method, target, content type, JSON body). A parameterised suite feeds
 * malformed or failing replies and checks which VeskAuthError kind comes out and its message.
 * Further tests pin down that redirects are reported rather than followed, that dropped or refused
 * connections surface as NetworkError without a second request, and how the base URL is chosen
 * between an explicit URL, the VESK_AUTH_BASE_URL variable and the default. The server's
 * requests() list accumulates across calls within a test, so tests index into it or count from a
 * saved size.
 */
#include "VeskShellCore/auth/VeskAuthClient.h"
#include "VeskShellCore/base/NetworkError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::LoopbackHttpServer;

namespace {

// Bodies are compared as JSON objects so key order and spacing do not matter; text that is not a
// JSON object yields an empty object, so a wrong body shows up as an inequality instead of a
// crash.
QJsonObject parseObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// A complete successful redeem reply; the "unused" key checks that unknown fields are ignored, and
// the failure cases derive broken variants from it through redeemReplyWith.
const QByteArray redeemReply = R"({
    "ok": true, "account_email": "ada@example.org", "user_id": "user-1", "device_id": "device-1",
    "auth_token": "tok-secret", "auth_token_expires_at": 1893456000, "openrouter_api_key": "or-secret",
    "openrouter_key_hash": "hash-1", "unused": [1, 2],
    "runtime_key": {"id": "key-1", "label": "Mac", "weekly_limit_usd": 12.5, "limit_reset": "weekly",
                    "guardrail_id": "guard-1"}
})";

// Replaces every occurrence in a copy, so callers pick substrings that occur once in the reply
// (the expiry number, the guardrail pair) and exactly one field changes.
QByteArray redeemReplyWith(const char* from, const char* to)
{
    QByteArray reply = redeemReply;
    return reply.replace(from, to);
}

// Holds only the base URL variable, so the outcome never depends on the real process environment.
QProcessEnvironment environmentWith(const char* baseURL)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VESK_AUTH_BASE_URL"), QString::fromUtf8(baseURL));
    return environment;
}

class VeskAuthClientExchange : public ::testing::Test {
protected:
    // Only the app version varies; the email keeps its surrounding spaces and mixed case so the
    // test can see whether the client alters it. awaitResult waits for the task and rethrows its
    // error, which the failure tests rely on.
    VeskAuthStartResponse start(const VeskAuthClient& client, std::optional<QString> appVersion)
    {
        return awaitResult(client.requestSignInLink(QStringLiteral(" Ada@Example.org "), QStringLiteral("install-1"),
                                                    QStringLiteral("challenge-1"), QStringLiteral("state-1"),
                                                    appVersion, QStringLiteral("macos")));
    }

    // Both optional arguments are passed through so one test can compare a request that carries
    // app_version and device_name with one that carries neither.
    VeskAuthRedeemResponse redeem(const VeskAuthClient& client, std::optional<QString> appVersion,
                                  std::optional<QString> deviceName)
    {
        return awaitResult(client.redeem(QStringLiteral("grant-1"), QStringLiteral("install-1"),
                                         QStringLiteral("verifier-1"), QStringLiteral("state-1"), appVersion,
                                         deviceName));
    }

    LoopbackHttpServer server;
    // Declared after server because members are built in declaration order and the client needs
    // the server's base URL.
    VeskAuthClient client{server.baseUrl()};
};

TEST_F(VeskAuthClientExchange, StartPostsExactBodyAndDecodesReply)
{
    // The unknown "extra" key must be ignored by decoding rather than rejected.
    server.enqueue(LoopbackHttpServer::json(200, "OK", R"({"ok":true,"status":"sent","extra":"ignored"})"));
    EXPECT_EQ(start(client, QStringLiteral("1.4.0")), (VeskAuthStartResponse{true, QStringLiteral("sent")}));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/auth/start");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // A newline-free body means the JSON is sent in compact form.
    EXPECT_FALSE(request.body.contains('\n'));
    // Sent exactly as given: the caller normalises, the client does not.
    EXPECT_EQ(parseObject(request.body), parseObject(R"({"email":" Ada@Example.org ","installation_id":"install-1",
        "code_challenge":"challenge-1","code_challenge_method":"S256","client_state":"state-1",
        "app_version":"1.4.0","platform":"macos"})"));
}

TEST_F(VeskAuthClientExchange, StartWithoutAppVersionLeavesTheKeyOut)
{
    server.enqueue(LoopbackHttpServer::json(200, "OK", R"({"ok":false,"status":"rate_limited"})"));
    EXPECT_EQ(start(client, std::nullopt), (VeskAuthStartResponse{false, QStringLiteral("rate_limited")}));
    const QJsonObject body = parseObject(server.requests().first().body);
    EXPECT_FALSE(body.contains(u"app_version"));
    // Without app_version the body keeps exactly six keys: email, installation_id, code_challenge,
    // code_challenge_method, client_state and platform.
    EXPECT_EQ(body.size(), 6);
}

TEST_F(VeskAuthClientExchange, RedeemPostsExactBodyAndDecodesReply)
{
    // Two replies are queued because the test redeems twice; the server answers them in queue
    // order.
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply));
    server.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply));
    const VeskAuthRedeemResponse expected{
        true,
        QStringLiteral("ada@example.org"),
        QStringLiteral("user-1"),
        QStringLiteral("device-1"),
        QStringLiteral("tok-secret"),
        1893456000,
        QStringLiteral("or-secret"),
        QStringLiteral("hash-1"),
        {QStringLiteral("key-1"), QStringLiteral("Mac"), 12.5, QStringLiteral("weekly"), QStringLiteral("guard-1")}};
    EXPECT_EQ(redeem(client, QStringLiteral("1.4.0"), QStringLiteral("Ada's Mac")), expected);
    // The decoded result is the same either way; the missing optionals show only in the second
    // request's body, which lacks both keys.
    EXPECT_EQ(redeem(client, std::nullopt, std::nullopt), expected);

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, "/v1/auth/redeem");
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(parseObject(server.requests()[0].body), parseObject(R"({"grant":"grant-1",
        "installation_id":"install-1","code_verifier":"verifier-1","client_state":"state-1",
        "app_version":"1.4.0","device_name":"Ada's Mac"})"));
    EXPECT_EQ(parseObject(server.requests()[1].body), parseObject(R"({"grant":"grant-1",
        "installation_id":"install-1","code_verifier":"verifier-1","client_state":"state-1"})"));
}

TEST_F(VeskAuthClientExchange, BasePathStaysInFrontWithoutDoubledSlash)
{
    // Both spellings must yield "/api/v1/auth/start": the endpoint path is appended after the base
    // path with exactly one slash between them.
    for (const char* basePath : {"/api", "/api/"}) {
        server.enqueue(LoopbackHttpServer::json(200, "OK", R"({"ok":true,"status":"sent"})"));
        QUrl base = server.baseUrl();
        base.setPath(QString::fromLatin1(basePath));
        // The result is discarded; only the request target matters here.
        start(VeskAuthClient(base), std::nullopt);
        EXPECT_EQ(server.requests().last().target, "/api/v1/auth/start") << basePath;
    }
}

enum class Call { start, redeem };

// One bad reply, the call that receives it and the error that call must raise.
struct FailureCase {
    const char* name;
    Call call;
    LoopbackHttpServer::Response response;
    // Expected VeskAuthError: server status (0 for invalidResponse) and message.
    int status;
    const char* message;
    // Makes gtest print only the case name when reporting a parameter.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class VeskAuthClientFailure : public VeskAuthClientExchange, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VeskAuthClientFailure, ThrowsAuthError)
{
    const auto& c = GetParam();
    server.enqueue(c.response);
    try {
        if (c.call == Call::start)
            start(client, std::nullopt);
        else
            redeem(client, std::nullopt, std::nullopt);
        // Reaching this line means the call returned normally, which fails the case.
        FAIL() << "no error";
    } catch (const VeskAuthError& error) {
        // A zero status selects the invalid-response check; any other value expects a Server error
        // with that status.
        if (c.status == 0) {
            EXPECT_NE(error.as<VeskAuthError::InvalidResponse>(), nullptr);
            EXPECT_EQ(error.description(), QStringLiteral("The Vesk auth service returned an invalid response."));
        } else {
            // This local name hides the fixture's server member inside the else block.
            const auto* server = error.as<VeskAuthError::Server>();
            ASSERT_NE(server, nullptr);
            EXPECT_EQ(server->statusCode, c.status);
            EXPECT_EQ(server->message, QString::fromUtf8(c.message));
            EXPECT_EQ(error.description(), QString::fromUtf8(c.message));
        }
    }
}

// Success statuses with bad bodies (missing or null status, "ok" as text, HTML, a missing
// guardrail, a fractional or 1e30 expiry) must give InvalidResponse; the 201 case shows a non-200
// success status is still decoded. Error statuses give a Server error whose message is the body's
// "error" string when it is text, even if empty, and otherwise the standard phrase for the status,
// never the reply's own reason text: 502 gives "Bad Gateway", the unlisted 599 gives "Server
// Error", and 304 is an error despite a valid body.
INSTANTIATE_TEST_SUITE_P(
    Replies, VeskAuthClientFailure,
    ::testing::Values(
        FailureCase{"start-without-status", Call::start, LoopbackHttpServer::json(200, "OK", R"({"ok":true})"), 0, ""},
        FailureCase{"start-ok-as-text", Call::start,
                    LoopbackHttpServer::json(201, "Created", R"({"ok":"true","status":"sent"})"), 0, ""},
        FailureCase{"start-null-status", Call::start,
                    LoopbackHttpServer::json(200, "OK", R"({"ok":true,"status":null})"), 0, ""},
        FailureCase{"start-html", Call::start, {200, "OK", "<html>hi</html>", "text/html"}, 0, ""},
        FailureCase{"redeem-without-guardrail", Call::redeem,
                    LoopbackHttpServer::json(200, "OK", redeemReplyWith(R"("guardrail_id": "guard-1")", R"("x": 1)")),
                    0, ""},
        FailureCase{"redeem-fractional-expiry", Call::redeem,
                    LoopbackHttpServer::json(200, "OK", redeemReplyWith("1893456000", "1893456000.5")), 0, ""},
        FailureCase{"redeem-expiry-beyond-64-bits", Call::redeem,
                    LoopbackHttpServer::json(200, "OK", redeemReplyWith("1893456000", "1e30")), 0, ""},
        FailureCase{"service-message", Call::redeem,
                    LoopbackHttpServer::json(401, "Unauthorized", R"({"error":"This sign-in link has expired."})"), 401,
                    "This sign-in link has expired."},
        FailureCase{"empty-service-message", Call::start,
                    LoopbackHttpServer::json(400, "Bad Request", R"({"error":""})"), 400, ""},
        FailureCase{"html-error-gives-standard-phrase",
                    Call::start,
                    {502, "Upstream Exploded", "<html>bad gateway</html>", "text/html"},
                    502,
                    "Bad Gateway"},
        FailureCase{"error-not-text", Call::redeem, LoopbackHttpServer::json(404, "Nope", R"({"error":42})"), 404,
                    "Not Found"},
        FailureCase{"unlisted-status", Call::start, LoopbackHttpServer::json(599, "Weird", "{}"), 599, "Server Error"},
        FailureCase{"success-status-of-3xx", Call::start,
                    LoopbackHttpServer::json(304, "Not Modified", R"({"ok":true,"status":"sent"})"), 304,
                    "Not Modified"}));

// For each of the five redirect statuses, a Location points at /elsewhere, which would answer 400;
// the redeem must fail with the redirect's own status and a fixed description, and exactly one new
// request, still to /v1/auth/redeem, proves the Location was not visited.
TEST_F(VeskAuthClientExchange, ARedirectIsReportedAsTheServicesAnswerAndNotFollowed)
{
    // Followed, the redeem would be posted again (307, 308) or turned into a GET (301 to
    // 303) whose error page says nothing about the sign-in.
    server.route("/elsewhere", LoopbackHttpServer::json(400, "Bad Request", R"({"error":"Not the sign-in."})"));
    const struct {
        int status;
        const char* reason;
    } redirects[] = {{301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
                     {307, "Temporary Redirect"}, {308, "Permanent Redirect"}};
    for (const auto& redirect : redirects) {
        SCOPED_TRACE(redirect.status);
        // Request count before this round, since requests() keeps growing across loop iterations.
        const qsizetype asked = server.requests().size();
        LoopbackHttpServer::Response moved = LoopbackHttpServer::json(redirect.status, redirect.reason, {});
        // Built from the server's own base URL so a client that did follow it would reach the
        // /elsewhere route and add a second request.
        moved.headers.insert("Location", server.baseUrl().toString().toUtf8() + "/elsewhere");
        server.enqueue(moved);
        try {
            redeem(client, std::nullopt, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const VeskAuthError& error) {
            const auto* answer = error.as<VeskAuthError::Server>();
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->statusCode, redirect.status);
            EXPECT_EQ(error.description(), QStringLiteral("The Vesk sign-in service redirected the request (HTTP %1 %2); "
                                                          "Vesk does not follow redirects when signing in.")
                                               .arg(redirect.status)
                                               .arg(QString::fromUtf8(redirect.reason)));
        } catch (const Error& error) {
            // Any other error type is recorded with its description so the remaining statuses
            // still run.
            ADD_FAILURE() << error.description().toStdString();
        }
        // ASSERT stops at the first round that sent more or fewer than one request.
        ASSERT_EQ(server.requests().size(), asked + 1);
        EXPECT_EQ(server.requests().last().target, "/v1/auth/redeem");
    }
}

// The hangUp reply closes the connection without answering; the 200 queued behind it would answer
// a second attempt, so a count of one proves no retry. The second half targets a port where
// nothing listens.
TEST_F(VeskAuthClientExchange, NoAnswerIsANetworkError)
{
    // A service that read the request and dropped the connection may have acted on it: a
    // grant is redeemed once, so the request is never sent again behind the caller's back.
    LoopbackHttpServer::Response hangUp;
    hangUp.hangUp = true;
    const std::function<void()> calls[]
        = {[&] { start(client, std::nullopt); }, [&] { redeem(client, std::nullopt, std::nullopt); }};
    for (const auto& call : calls) {
        // A fresh server per call keeps the request count starting at zero.
        LoopbackHttpServer dropping;
        // Replaces the fixture's client so the call lambdas, which capture it by reference, talk
        // to this server.
        client = VeskAuthClient(dropping.baseUrl());
        dropping.enqueue(hangUp);
        dropping.enqueue(LoopbackHttpServer::json(200, "OK", redeemReply));
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.code(), QNetworkReply::RemoteHostClosedError);
        }
        EXPECT_EQ(dropping.requests().size(), 1);
    }

    // Port 0 lets the system pick a free port; closing the listener right away leaves a port where
    // connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl refused = server.baseUrl();
    refused.setPort(closed.serverPort());
    closed.close();
    try {
        redeem(VeskAuthClient(refused), std::nullopt, std::nullopt);
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
    }
}

// make builds the client; a null expectedURL means construction must throw InvalidBaseURL carrying
// refusedText.
struct BaseURLCase {
    const char* name;
    std::function<VeskAuthClient()> make;
    const char* expectedURL; // nullptr: refused
    const char* refusedText;
    friend void PrintTo(const BaseURLCase& c, std::ostream* os) { *os << c.name; }
};

class VeskAuthClientBaseURL : public ::testing::TestWithParam<BaseURLCase> {};

TEST_P(VeskAuthClientBaseURL, Resolves)
{
    const auto& c = GetParam();
    if (c.expectedURL) {
        EXPECT_EQ(c.make().baseURL().toString(), QString::fromUtf8(c.expectedURL));
        return;
    }
    // Refusal comes from the constructor itself, so calling make is enough to trigger it.
    try {
        c.make();
        FAIL() << "accepted";
    } catch (const VeskAuthError& error) {
        ASSERT_NE(error.as<VeskAuthError::InvalidBaseURL>(), nullptr);
        EXPECT_EQ(error.as<VeskAuthError::InvalidBaseURL>()->text, QString::fromUtf8(c.refusedText));
        // The description is a fixed prefix followed by the refused text.
        EXPECT_EQ(error.description(),
                  QStringLiteral("Invalid Vesk auth base URL: ") + QString::fromUtf8(c.refusedText));
    }
}

// An explicit URL beats the variable; the variable is trimmed of surrounding whitespace; any
// scheme, plain http included, is accepted. A blank value is refused with empty text, a value
// without a scheme is refused with its trimmed text, and a host containing a space is refused as
// unparsable.
INSTANTIATE_TEST_SUITE_P(
    Sources, VeskAuthClientBaseURL,
    ::testing::Values(
        BaseURLCase{"given-wins-over-environment",
                    [] {
                        return VeskAuthClient(QUrl(QStringLiteral("https://given.example/x")),
                                              environmentWith("https://env.example"));
                    },
                    "https://given.example/x", nullptr},
        BaseURLCase{"environment-trimmed",
                    [] { return VeskAuthClient(std::nullopt, environmentWith(" \thttps://env.example/base\n")); },
                    "https://env.example/base", nullptr},
        BaseURLCase{"any-scheme", [] { return VeskAuthClient(std::nullopt, environmentWith("http://127.0.0.1:9")); },
                    "http://127.0.0.1:9", nullptr},
        BaseURLCase{"blank-variable-refused", [] { return VeskAuthClient(std::nullopt, environmentWith("  \n")); },
                    nullptr, ""},
        BaseURLCase{"no-scheme-refused",
                    [] { return VeskAuthClient(std::nullopt, environmentWith(" auth.example/v1 ")); }, nullptr,
                    "auth.example/v1"},
        BaseURLCase{"unparsable-refused",
                    [] { return VeskAuthClient(std::nullopt, environmentWith("https://auth example")); }, nullptr,
                    "https://auth example"}));

TEST(VeskAuthClientDefault, UsedOnlyWithoutTheVariable)
{
    // Only the https prefix is fixed here, so the test holds whatever default host is configured.
    EXPECT_TRUE(VeskAuthClient::defaultBaseURL().startsWith(QStringLiteral("https://")));
    // An empty environment has no base URL variable, so the client falls back to the default.
    EXPECT_EQ(VeskAuthClient(std::nullopt, QProcessEnvironment()).baseURL().toString(),
              VeskAuthClient::defaultBaseURL());
}

} // namespace
