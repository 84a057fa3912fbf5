#include "VeskCapabilityBroker/BrokerOutput.h"

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/base/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vesk {

namespace {

// Writes every byte or reports why it could not.
int writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return result < 0 ? errno : EIO;
        written += result;
    }
    return 0;
}

} // namespace

QByteArray BrokerOutput::jsonText(const QJsonObject& record)
{
    QByteArray text = json::encodePretty(record);
    if (text.endsWith('\n'))
        text.chop(1);
    // A "/" can stand only inside a string in JSON text, so escaping every one is safe.
    text.replace('/', "\\/");
    return text;
}

void BrokerOutput::writeJSON(const QJsonObject& record, int descriptor)
{
    const QByteArray text = jsonText(record);
    for (const QByteArray& chunk : {text, QByteArray("\n")}) {
        if (const int failure = writeAll(descriptor, chunk))
            throw PlatformError::posix(failure, QStringLiteral("Unable to write the result to standard output: ")
                                                    + QString::fromLocal8Bit(strerror(failure)));
    }
}

QByteArray BrokerOutput::failureLine(const Error& error)
{
    QString domain = QStringLiteral("VeskCapabilityBroker");
    qint64 code = 1;
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        domain = platform->domain();
        code = platform->code();
    } else if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        // How the platform files a decoder's failure: a value that is not there, or data that
        // does not read.
        const bool absent = decoding->kind() == DecodingError::Kind::missingKey
                            || decoding->kind() == DecodingError::Kind::missingValue;
        domain = QStringLiteral("NSCocoaErrorDomain");
        code = absent ? 4865 : 4864;
    }
    return (QStringLiteral("[capability-broker] fatal error Error Domain=") + domain + QStringLiteral(" Code=")
            + QString::number(code) + QStringLiteral(" \"") + error.description() + QStringLiteral("\"\n"))
        .toUtf8();
}

void BrokerOutput::writeFailure(const Error& error, int descriptor)
{
    writeAll(descriptor, failureLine(error));
}

} // namespace vesk
