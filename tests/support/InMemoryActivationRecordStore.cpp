/*
 * Keeps the activation record in a public optional. Each call logs its name first, so a call that
 * fails still appears in calls. It then rethrows and removes the oldest queued failure of its
 * kind, leaving the record unchanged.
 */
#include "tests/support/InMemoryActivationRecordStore.h"

namespace vesk::testing {

namespace {

void throwQueued(QList<std::exception_ptr>& failures)
{
    if (!failures.isEmpty())
        std::rethrow_exception(failures.takeFirst());
}

} // namespace

std::optional<AppUpdateActivationRecord> InMemoryActivationRecordStore::load()
{
    calls.append(QStringLiteral("load"));
    throwQueued(loadFailures);
    return stored;
}

void InMemoryActivationRecordStore::save(const AppUpdateActivationRecord& record)
{
    calls.append(QStringLiteral("save"));
    throwQueued(saveFailures);
    stored = record;
    saves.append(record);
}

void InMemoryActivationRecordStore::deleteRecord(std::optional<QUuid> expectedUpdateID)
{
    calls.append(QStringLiteral("delete"));
    throwQueued(deleteFailures);
    // Without an expected ID, the record is always dropped. With one, a stored record of another
    // update is left in place.
    if (!expectedUpdateID || (stored && stored->updateID == *expectedUpdateID))
        stored.reset();
}

} // namespace vesk::testing
