#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vesk {

// Runs the capability broker's `status` and `request <kind>` commands, each in a child
// process on a thread of its own, and decodes the one JSON document the broker prints. Any
// number of calls may run at once. Failures are VeskShellErrors (processFailed on a non-zero
// exit, invalidResponse for output that does not decode), or the ProcessLaunchError of a
// broker that cannot start.
class VeskCapabilityBrokerClient {
public:
    explicit VeskCapabilityBrokerClient(QString brokerPath);
    // The broker the locator finds; throws capabilityBrokerNotFound.
    VeskCapabilityBrokerClient(const QProcessEnvironment& environment, const FileAccess& files);

    const QString& brokerPath() const noexcept { return m_brokerPath; }

    QCoro::Task<CapabilityStatusReport> status() const;
    QCoro::Task<CapabilityRequestResponse> request(CapabilityKind kind) const;

private:
    template <class Record>
    QCoro::Task<Record> runJSON(QStringList arguments) const;

    QString m_brokerPath;
};

} // namespace vesk
