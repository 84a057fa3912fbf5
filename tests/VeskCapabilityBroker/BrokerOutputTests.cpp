/*
 * Checks how the broker writes its results and failures. jsonText renders an object as one JSON
 * document with keys sorted at every depth and "/" escaped. writeJSON sends that text plus a line
 * feed to a descriptor, and throws a PlatformError carrying errno when the write fails.
 * failureLine turns an error into the single fatal-error line that writeFailure writes.
 */
#include "VeskCapabilityBroker/BrokerOutput.h"
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/base/PlatformError.h"
#include "tests/support/ThrownError.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace vesk;

namespace {

// Keys are out of order, and slashes appear, both at the top level and inside the nested object,
// so sorting and escaping are checked below the top level too.
QJsonObject sample()
{
    return QJsonObject{{"zeta", "Vesk.app/Contents/Helpers"},
                       {"alpha", QJsonObject{{"nested", "a/b"}, {"count", 2}, {"empty", QJsonArray()}}}};
}

TEST(BrokerOutput, WritesOneSortedDocumentWithEscapedSlashesAndALineFeed)
{
    const QByteArray text = BrokerOutput::jsonText(sample());
    // The text itself carries no line feed; only writeJSON adds one, as the comparison with what
    // the pipe received shows.
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_TRUE(text.endsWith('}'));
    EXPECT_TRUE(text.contains(R"("Vesk.app\/Contents\/Helpers")"));
    EXPECT_TRUE(text.contains(R"("a\/b")"));
    // Comparing positions proves the order: "alpha" before "zeta" at the top, and "count" before
    // "empty" inside "alpha".
    EXPECT_LT(text.indexOf("\"alpha\""), text.indexOf("\"zeta\""));
    EXPECT_LT(text.indexOf("\"count\""), text.indexOf("\"empty\""));
    EXPECT_EQ(json::parse(text).toObject(), sample());

    // Closing the write end is what lets the read loop stop: read returns 0 only once no writer of
    // the pipe is left.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    BrokerOutput::writeJSON(sample(), pipeEnds[1]);
    ::close(pipeEnds[1]);
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(pipeEnds[0]);
    EXPECT_EQ(received, text + "\n");
}

TEST(BrokerOutput, AFailedWriteIsAnErrorNotASuccess)
{
    // With SIGPIPE ignored, writing to a pipe whose reader is closed fails with EPIPE instead of
    // ending the test process; the old handler is restored right after.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const std::optional<PlatformError> closed
        = vesk::testing::thrownError<PlatformError>([&] { BrokerOutput::writeJSON(sample(), pipeEnds[1]); });
    ::close(pipeEnds[1]);
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->domain(), PlatformError::posixDomain);
    EXPECT_EQ(closed->code(), EPIPE);

    // An invalid descriptor fails with EBADF and is reported through the same PlatformError path.
    const std::optional<PlatformError> badDescriptor
        = vesk::testing::thrownError<PlatformError>([] { BrokerOutput::writeJSON(sample(), -1); });
    ASSERT_TRUE(badDescriptor);
    EXPECT_EQ(badDescriptor->code(), EBADF);
}

TEST(BrokerOutput, FailureLineNamesDomainCodeAndMessage)
{
    EXPECT_EQ(BrokerOutput::failureLine(
                  PlatformError(QStringLiteral("VeskCapabilityBroker"), 64, QStringLiteral("Unknown command: x"))),
              "[capability-broker] fatal error Error Domain=VeskCapabilityBroker Code=64 \"Unknown command: x\"\n");
    const DecodingError missing(DecodingError::Kind::missingKey, QStringLiteral("outputPath"),
                                QStringLiteral("string"));
    // A missing key maps to NSCocoaErrorDomain code 4865, and the quoted message is the error's
    // own description; a type mismatch maps to 4864.
    EXPECT_EQ(BrokerOutput::failureLine(missing), "[capability-broker] fatal error Error Domain=NSCocoaErrorDomain "
                                                  "Code=4865 \""
                                                      + missing.description().toUtf8() + "\"\n");
    const DecodingError mistyped(DecodingError::Kind::typeMismatch, QStringLiteral("html"), QStringLiteral("string"));
    EXPECT_TRUE(BrokerOutput::failureLine(mistyped).contains("Domain=NSCocoaErrorDomain Code=4864"));

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // A non-ASCII message must come out as its UTF-8 bytes.
    BrokerOutput::writeFailure(PlatformError(QStringLiteral("VeskMailOperations"), 1, QStringLiteral("é")),
                               pipeEnds[1]);
    ::close(pipeEnds[1]);
    char buffer[256];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    ::close(pipeEnds[0]);
    EXPECT_EQ(
        QByteArray(buffer, int(n)),
        QStringLiteral("[capability-broker] fatal error Error Domain=VeskMailOperations Code=1 \"é\"\n").toUtf8());
}

} // namespace
