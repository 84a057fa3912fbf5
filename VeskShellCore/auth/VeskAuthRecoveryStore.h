#pragma once

#include "VeskShellCore/auth/KeychainStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

// Keeps the grant of a sign-in link from just before its redeem until the credentials it
// brought have been applied, so a sign-in cut short in that stretch can be finished at
// the next launch. In the application it is one keychain item of the service "Vesk".
class VeskAuthRecoveryStore {
public:
    using LoadGrant = std::function<std::optional<QString>()>;
    using SaveGrant = std::function<void(const QString& grant)>;
    using DeleteGrant = std::function<void()>;

    static constexpr const char* account = "VESK_AUTH_REDEEM_GRANT";

    VeskAuthRecoveryStore(LoadGrant loadGrant, SaveGrant saveGrant, DeleteGrant deleteGrant);
    // The grant as the item `account` of the keychain store's service.
    explicit VeskAuthRecoveryStore(KeychainStore keychainStore);

    // The stored grant, trimmed; none when nothing or only blanks are stored.
    std::optional<QString> pendingGrant() const;
    // Stores the trimmed grant, replacing any earlier one; a blank grant is refused as an
    // invalid answer of the sign-in service, and nothing is stored.
    void persist(const QString& grant) const;
    void clear() const;

    LoadGrant loadGrant;
    SaveGrant saveGrant;
    DeleteGrant deleteGrant;
};

template <class T>
struct RecoverableAuthGrantCommit {
    T value;
    // False when the grant could not be deleted afterwards and is still stored.
    bool recoveryGrantCleared = false;
};

// Stores the grant, runs the operation (the redeem and the application of what it
// returned), then deletes the grant. When the operation fails its error comes back
// unchanged and the grant stays for recovery; a failed deletion is not an error.
// Call on the main thread: the keychain calls block it briefly.
template <class Operation, class T = typename std::invoke_result_t<Operation&>::value_type>
QCoro::Task<RecoverableAuthGrantCommit<T>> withRecoverableAuthGrant(QString grant, VeskAuthRecoveryStore store,
                                                                    Operation operation)
{
    store.persist(grant);
    T value = co_await operation();
    bool cleared = true;
    try {
        store.deleteGrant();
    } catch (...) {
        cleared = false;
    }
    co_return RecoverableAuthGrantCommit<T>{std::move(value), cleared};
}

} // namespace vesk
