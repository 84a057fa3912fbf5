#pragma once

#include "VeskCapabilityBroker/BrokerCommandLine.h"
#include "VeskCapabilityBroker/BrokerOperations.h"
#include "VeskCapabilityBroker/BrokerRequestFiles.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <memory>

namespace vesk {

// What each broker command runs, in one table: a command's request file is read and checked
// before anything else of it, Mail and Messages commands pass their permission gate before
// their operation, every other command goes straight to its operation. The result is the
// record to print.
class BrokerDispatch {
public:
    explicit BrokerDispatch(std::shared_ptr<BrokerOperations> operations,
                            BrokerRequestFiles requestFiles = BrokerRequestFiles());

    QCoro::Task<QJsonObject> run(BrokerCommand command) const;

private:
    QCoro::Task<QJsonObject> start(const BrokerCommand& command) const;

    std::shared_ptr<BrokerOperations> m_operations;
    BrokerRequestFiles m_requestFiles;
};

} // namespace vesk
