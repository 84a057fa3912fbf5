#pragma once

#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace vesk::testing {

// The activation record in memory, with a log of the calls made ("load", "save", "delete")
// and failures a test can queue for the next calls of one kind.
class InMemoryActivationRecordStore final : public AppUpdateActivationRecordStoring {
public:
    std::optional<AppUpdateActivationRecord> load() override;
    void save(const AppUpdateActivationRecord& record) override;
    void deleteRecord(std::optional<QUuid> expectedUpdateID) override;

    std::optional<AppUpdateActivationRecord> stored;
    // Every record saved, in order.
    QList<AppUpdateActivationRecord> saves;
    QStringList calls;
    // Thrown by the next call of that kind instead of doing anything, each used once.
    QList<std::exception_ptr> loadFailures;
    QList<std::exception_ptr> saveFailures;
    QList<std::exception_ptr> deleteFailures;
};

} // namespace vesk::testing
