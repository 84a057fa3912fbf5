/*
 * An in-memory keychain backend that stores items in a QMap keyed by the (service, account) pair.
 * Each backend call first goes through `begin`, which counts the call and applies any failure rule
 * set by `failCalls`. A failing call returns the injected status before it reads or changes any
 * item. `setItem`, `item` and `itemCount` work on the map directly, so they are never counted and
 * never fail.
 */
#include "tests/support/InMemoryKeychain.h"

#include <algorithm>

namespace vesk::testing {

// Returns a status only when the call must fail. `succeeding` counts down through the stored
// entry, and once it reaches zero the rule stays in force. For example, after
// `failCalls(Call::add, s, 2)` the first two adds go through, and the third and every later add
// return `s`.
std::optional<qint32> InMemoryKeychain::begin(Call call)
{
    ++m_calls[call];
    const auto failure = m_failures.find(call);
    if (failure == m_failures.end())
        return std::nullopt;
    if (failure->succeeding > 0) {
        --failure->succeeding;
        return std::nullopt;
    }
    return failure->status;
}

// Only replaces the data of an existing pair and never creates one, so a missing item gives
// itemNotFound.
qint32 InMemoryKeychain::updateItems(const QString& service, const QString& account, const QByteArray& data)
{
    if (const auto failure = begin(Call::update))
        return *failure;
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return keychainStatus::itemNotFound;
    *found = data;
    return keychainStatus::success;
}

qint32 InMemoryKeychain::addItem(const QString& service, const QString& account, const QByteArray& data)
{
    // Every operation checks for an injected failure first, so a failed call leaves the items
    // untouched.
    if (const auto failure = begin(Call::add))
        return *failure;
    // Adding an existing pair is refused with duplicateItem, and the stored data stays as it was.
    if (m_items.contains({service, account}))
        return keychainStatus::duplicateItem;
    m_items.insert({service, account}, data);
    return keychainStatus::success;
}

KeychainBackend::CopyResult InMemoryKeychain::copyItemData(const QString& service, const QString& account)
{
    if (const auto failure = begin(Call::copy))
        return {*failure, std::nullopt};
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend())
        return {keychainStatus::itemNotFound, std::nullopt};
    // Presence is still checked first, so a missing item answers itemNotFound even in this mode.
    if (m_copyWithoutData)
        return {keychainStatus::success, std::nullopt};
    return {keychainStatus::success, *found};
}

qint32 InMemoryKeychain::deleteItems(const QString& service, const QString& account)
{
    if (const auto failure = begin(Call::remove))
        return *failure;
    // `remove` returns how many entries went; for a unique key that is 0 or 1.
    return m_items.remove({service, account}) > 0 ? keychainStatus::success : keychainStatus::itemNotFound;
}

qint32 InMemoryKeychain::findItem(const QString& service, const QString& account)
{
    if (const auto failure = begin(Call::find))
        return *failure;
    return m_items.contains({service, account}) ? keychainStatus::success : keychainStatus::itemNotFound;
}

qint32 InMemoryKeychain::deleteServiceItems(const QString& service)
{
    if (const auto failure = begin(Call::removeService))
        return *failure;
    // Removes every account under `service`, and answers itemNotFound only when none matched.
    const auto removed = m_items.removeIf([&](const auto& item) { return item.key().first == service; });
    return removed > 0 ? keychainStatus::success : keychainStatus::itemNotFound;
}

void InMemoryKeychain::failCalls(Call call, qint32 status, int succeeding)
{
    // `insert` replaces any earlier rule for the same call kind, restarting its `succeeding`
    // count.
    m_failures.insert(call, {status, succeeding});
}

qsizetype InMemoryKeychain::itemCount(const QString& service) const
{
    // Counts only keys whose service part matches; the accounts under it are not inspected.
    return std::count_if(m_items.keyBegin(), m_items.keyEnd(), [&](const Key& key) { return key.first == service; });
}

void InMemoryKeychain::setItem(const QString& service, const QString& account, const QByteArray& data)
{
    m_items.insert({service, account}, data);
}

std::optional<QByteArray> InMemoryKeychain::item(const QString& service, const QString& account) const
{
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend())
        return std::nullopt;
    return *found;
}

} // namespace vesk::testing
