#pragma once

#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace vesk {

// The four runtime operations the activation coordinator needs, as values so that tests can
// script them. Each may be called from any thread and throws what the runtime client throws.
struct AppUpdateActivationService {
    using Status = std::function<QCoro::Task<PackagedServiceStatus>()>;
    using Stop = std::function<QCoro::Task<PackagedServiceStatus>()>;
    using Activate = std::function<QCoro::Task<PackagedServiceStatus>(bool shouldRun)>;
    using RecordOutcome = std::function<QCoro::Task<void>(AppUpdateActivationRecord record)>;

    AppUpdateActivationService(Status status, Stop stop, Activate activate, RecordOutcome recordOutcome);
    // `bootstrap status`, `stop`, `activate --running|--stopped` and
    // `record-update-activation --stdin`, each function with a copy of the client of its own.
    explicit AppUpdateActivationService(const VeskShellClient& client);

    Status status;
    Stop stop;
    Activate activate;
    RecordOutcome recordOutcome;
};

} // namespace vesk
