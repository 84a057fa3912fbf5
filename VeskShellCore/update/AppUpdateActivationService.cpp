/*
 * Supplies the activation coordinator's four runtime operations, either as given functions or as
 * lambdas that each capture their own copy of one runtime client, so the service needs nothing
 * from the client passed in once it is built.
 */
#include "VeskShellCore/update/AppUpdateActivationService.h"

namespace vesk {

AppUpdateActivationService::AppUpdateActivationService(Status status, Stop stop, Activate activate,
                                                       RecordOutcome recordOutcome)
    : status(std::move(status)),
      stop(std::move(stop)),
      activate(std::move(activate)),
      recordOutcome(std::move(recordOutcome))
{}

// Each lambda returns the client's task directly; the record is moved into the outcome call.
AppUpdateActivationService::AppUpdateActivationService(const VeskShellClient& client)
    : status([client] { return client.serviceStatus(); }),
      stop([client] { return client.stopService(); }),
      activate([client](bool shouldRun) { return client.activateService(shouldRun); }),
      recordOutcome([client](AppUpdateActivationRecord record) {
          return client.recordUpdateActivationOutcome(std::move(record));
      })
{}

} // namespace vesk
