#pragma once

#include "VeskShellCore/base/Error.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace vesk {

// Everything that can go wrong between the application and the packaged runtime, with the
// facts of each failure kept for callers that branch on them.
class VeskShellError : public Error {
public:
    struct RuntimeManifestNotFound {
        QStringList paths;
    };
    struct CapabilityBrokerNotFound {
        QStringList paths;
    };
    struct InvalidManifest {
        QString reason;
    };
    struct InvalidResponse {
        QString reason;
    };
    struct ProcessFailed {
        QString command;
        qint32 status = 0;
        QString stderrText;
    };
    struct KeychainError {
        QString message;
        qint32 status = 0;
    };
    using Case = std::variant<RuntimeManifestNotFound, CapabilityBrokerNotFound, InvalidManifest, InvalidResponse,
                              ProcessFailed, KeychainError>;

    explicit VeskShellError(Case failure);

    static VeskShellError runtimeManifestNotFound(QStringList paths);
    static VeskShellError capabilityBrokerNotFound(QStringList paths);
    static VeskShellError invalidManifest(QString reason);
    static VeskShellError invalidResponse(QString reason);
    static VeskShellError processFailed(QString command, qint32 status, QString stderrText);
    static VeskShellError keychainError(QString message, qint32 status);

    const Case& failure() const noexcept { return m_failure; }

    template <class T>
    const T* as() const noexcept
    {
        return std::get_if<T>(&m_failure);
    }

    // The one line of a failed command's standard error that a user can read.
    static QString summarizeProcessFailure(const QString& stderrText);

    // Named inside the stale-runtime sentence: the command that rebuilds the packaged
    // runtime and relaunches the application.
    static constexpr const char* developerRelaunchCommand = "./vesk-dev run";

private:
    Case m_failure;
};

} // namespace vesk
