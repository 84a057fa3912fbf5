#pragma once

#include "VeskShellCore/platform/KeychainBackend.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

// One text secret per account name under one keychain service, each a generic-password
// item. Accounts and secrets are trimmed before use; every failure is thrown as
// VeskShellError::keychainError. Calls block the calling thread for the keychain's answer.
class KeychainStore {
public:
    explicit KeychainStore(QString service, std::shared_ptr<KeychainBackend> backend = defaultBackend());

    const QString& service() const noexcept { return m_service; }

    // Stores the secret under the account, replacing any earlier one. A secret of more than
    // maximumKeychainSecretSize bytes in UTF-8 is refused.
    void upsert(const QString& account, const QString& secret) const;
    // The stored secret exactly as stored, or nothing when there is none.
    std::optional<QString> read(const QString& account) const;
    // Removes the account's item; an absent item is not an error.
    void deleteItem(const QString& account) const;

    // The session's Secret Service.
    static std::shared_ptr<KeychainBackend> defaultBackend();

private:
    QString m_service;
    std::shared_ptr<KeychainBackend> m_backend;
};

} // namespace vesk
