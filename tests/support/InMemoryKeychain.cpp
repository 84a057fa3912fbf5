#include "tests/support/InMemoryKeychain.h"

namespace vesk::testing {

std::optional<qint32> InMemoryKeychain::begin(Call call)
{
    ++m_calls[call];
    if (m_failures.contains(call))
        return m_failures.value(call);
    return std::nullopt;
}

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
    if (const auto failure = begin(Call::add))
        return *failure;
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
    if (m_copyWithoutData)
        return {keychainStatus::success, std::nullopt};
    return {keychainStatus::success, *found};
}

qint32 InMemoryKeychain::deleteItems(const QString& service, const QString& account)
{
    if (const auto failure = begin(Call::remove))
        return *failure;
    return m_items.remove({service, account}) > 0 ? keychainStatus::success : keychainStatus::itemNotFound;
}

void InMemoryKeychain::failCalls(Call call, qint32 status)
{
    m_failures.insert(call, status);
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
