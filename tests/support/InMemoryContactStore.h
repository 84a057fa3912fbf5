#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/platform/ContactStore.h"

#include <memory>
#include <mutex>
#include <optional>

namespace vesk::testing {

// A contact store held in memory. Every store object made over one `Contents` sees the same
// contacts, as operations that open a store per call see the platform's.
class InMemoryContactStore final : public ContactStore {
public:
    static constexpr const char* errorDomain = "InMemoryContactStore";

    struct Contents {
        QList<StoreContact> contacts;
        // Thrown by every enumeration and save while set.
        std::optional<PlatformError> failure;
        int nextIdentifier = 1;
        int writes = 0;
        mutable std::mutex lock;
    };

    explicit InMemoryContactStore(std::shared_ptr<Contents> contents) : m_contents(std::move(contents)) {}

    QList<StoreContact> contacts() const override;
    StoreContact contact(const QString& identifier) const override;
    StoreContact newContact() const override;
    void addContact(const StoreContact& contact) override;
    StoreContact updateContact(const QString& identifier, const std::function<void(StoreContact&)>& change) override;

private:
    std::shared_ptr<Contents> m_contents;
};

} // namespace vesk::testing
