/*
 * Tests fetchAppReleaseManifest against a loopback HTTP server and against local files.
 * awaitResult runs the asynchronous fetch to its end, returning the decoded manifest or rethrowing
 * the error. A success must decode the body after exactly one GET to the manifest path. Any status
 * outside the success range must raise a PlatformError whose code is the status. An undecodable
 * body must raise a DecodingError, while dropped or refused connections, timeouts and missing
 * files must raise a NetworkError.
 */
#include "VeskShellApp/update/AppReleaseManifestFetch.h"
#include "VeskShellCore/base/NetworkError.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestFiles.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::LoopbackHttpServer;

namespace {

// A minimal valid document: only the required keys and empty artifacts, so every optional field
// decodes as absent.
const QByteArray manifestDocument = R"({"schema_version": 1, "channel": "stable", "version": "1.2.3",
    "build_version": "123", "artifacts": {}})";

AppReleaseManifest expectedManifest()
{
    AppReleaseManifest manifest;
    manifest.schemaVersion = 1;
    manifest.channel = "stable";
    manifest.version = "1.2.3";
    manifest.buildVersion = "123";
    return manifest;
}

class AppReleaseManifestFetch : public ::testing::Test {
protected:
    // Resolves a fixed path against the server's base URL, so the recorded request target can be
    // checked.
    QUrl manifestURL() const { return server.baseUrl().resolved(QUrl("/macos/stable/latest.json")); }

    // Serves queued responses in order and records each request it receives.
    LoopbackHttpServer server;
};

TEST_F(AppReleaseManifestFetch, GetsAndDecodes)
{
    server.enqueue(LoopbackHttpServer::json(200, "OK", manifestDocument));
    EXPECT_EQ(awaitResult(fetchAppReleaseManifest(manifestURL())), expectedManifest());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "GET");
    EXPECT_EQ(server.requests().first().target, "/macos/stable/latest.json");
}

TEST_F(AppReleaseManifestFetch, StatusOutsideSuccessIsAnErrorNamingIt)
{
    // 304 is included to show that any status outside the success range fails, not only error
    // statuses.
    for (const auto& [status, reason] :
         {std::pair{404, "Not Found"}, std::pair{500, "Internal Server Error"}, std::pair{304, "Not Modified"}}) {
        // A body that would decode: the status decides, and the body is discarded.
        server.enqueue(LoopbackHttpServer::json(status, reason, manifestDocument));
        try {
            awaitResult(fetchAppReleaseManifest(manifestURL()));
            ADD_FAILURE() << "no error for " << status;
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "VeskShellAppRelease");
            // The error's code is the HTTP status itself, e.g. 404.
            EXPECT_EQ(error.code(), status);
            EXPECT_EQ(error.description(), QStringLiteral("Update server returned HTTP %1.").arg(status));
        }
    }
}

TEST_F(AppReleaseManifestFetch, HtmlBodyIsTheDecodersError)
{
    // The status is 200, so the failure must come from decoding the HTML body.
    LoopbackHttpServer::Response page{200, "OK", "<html><body>Welcome</body></html>", "text/html"};
    server.enqueue(page);
    EXPECT_THROW(awaitResult(fetchAppReleaseManifest(manifestURL())), DecodingError);
}

TEST_F(AppReleaseManifestFetch, TransportFailuresAreNetworkErrors)
{
    LoopbackHttpServer::Response hangUp;
    hangUp.hangUp = true;
    // Qt sends a GET once more when the connection drops before any answer.
    server.enqueue(hangUp);
    server.enqueue(hangUp);
    // Both attempts are dropped, so the fetch must end in a NetworkError.
    EXPECT_THROW(awaitResult(fetchAppReleaseManifest(manifestURL())), NetworkError);

    // Listening on port 0 picks a free port; closing it then makes a connection there be refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl refused = manifestURL();
    refused.setPort(closed.serverPort());
    closed.close();
    try {
        awaitResult(fetchAppReleaseManifest(refused));
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
    }
}

TEST_F(AppReleaseManifestFetch, ASilentServerTimesOut)
{
    // Accepts the connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QUrl url = manifestURL();
    url.setPort(silent.serverPort());
    try {
        // The 50 ms limit must expire first. The timeout is expected to surface as
        // OperationCanceledError.
        awaitResult(fetchAppReleaseManifest(url, std::chrono::milliseconds(50)));
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::OperationCanceledError);
    }
}

TEST(AppReleaseManifestFetchFile, FileURLHasNoStatusAndDecodes)
{
    QTemporaryDir folder;
    const QString path = writeTestFile(folder.filePath("latest.json"), manifestDocument);
    // A file URL has no status to check. A missing file is a NetworkError, not a PlatformError.
    EXPECT_EQ(awaitResult(fetchAppReleaseManifest(QUrl::fromLocalFile(path))), expectedManifest());
    EXPECT_THROW(awaitResult(fetchAppReleaseManifest(QUrl::fromLocalFile(folder.filePath("missing.json")))),
                 NetworkError);
}

} // namespace
