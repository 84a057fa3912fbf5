/*
 * Implements the grant store over three injected callables, so tests can pass closures while the
 * application passes keychain calls on one item. Both reading and writing trim the grant. A grant
 * saved with surrounding blanks reads back equal, and a blank one is never reported as pending.
 * Whatever the callables throw passes straight to the caller.
 */
#include "VeskShellCore/auth/VeskAuthRecoveryStore.h"

#include "VeskShellCore/auth/VeskAuthError.h"
#include "VeskShellCore/base/Text.h"

namespace vesk {

VeskAuthRecoveryStore::VeskAuthRecoveryStore(LoadGrant loadGrant, SaveGrant saveGrant, DeleteGrant deleteGrant)
    : loadGrant(std::move(loadGrant)), saveGrant(std::move(saveGrant)), deleteGrant(std::move(deleteGrant))
{}

VeskAuthRecoveryStore::VeskAuthRecoveryStore(KeychainStore keychainStore)
    : VeskAuthRecoveryStore(
        [keychainStore] { return keychainStore.read(QString::fromLatin1(account)); },
        [keychainStore](const QString& grant) { keychainStore.upsert(QString::fromLatin1(account), grant); },
        [keychainStore] { keychainStore.deleteItem(QString::fromLatin1(account)); })
{}

std::optional<QString> VeskAuthRecoveryStore::pendingGrant() const
{
    const std::optional<QString> stored = loadGrant();
    if (!stored)
        return std::nullopt;
    QString grant = text::trimmed(*stored);
    if (grant.isEmpty())
        return std::nullopt;
    return grant;
}

void VeskAuthRecoveryStore::persist(const QString& grant) const
{
    const QString trimmed = text::trimmed(grant);
    // Throwing before saveGrant leaves any earlier grant stored as it was.
    if (trimmed.isEmpty())
        throw VeskAuthError::invalidResponse();
    saveGrant(trimmed);
}

void VeskAuthRecoveryStore::clear() const
{
    deleteGrant();
}

} // namespace vesk
