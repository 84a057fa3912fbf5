#pragma once

#include "VeskShellCore/base/Error.h"

#include <QNetworkReply>
#include <QString>

namespace vesk {

// A request that got no usable HTTP answer: refused, timed out, cut off, TLS refused.
// Carries Qt's own error code and text, unchanged.
class NetworkError : public Error {
public:
    NetworkError(QNetworkReply::NetworkError code, QString description) : Error(std::move(description)), m_code(code) {}

    QNetworkReply::NetworkError code() const noexcept { return m_code; }

    // Qt flags an HTTP error status as an error of its own; only these classes mean that the
    // exchange itself failed (refused, cut off, timed out, proxy trouble), status or not.
    static bool isTransportFailure(QNetworkReply::NetworkError error)
    {
        return error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
    }

private:
    QNetworkReply::NetworkError m_code;
};

} // namespace vesk
