#pragma once

#include "VeskShellCore/platform/KeychainBackend.h"

#include <QMap>

#include <utility>

namespace vesk::testing {

// A keychain in memory for the tests of components that keep secrets. Items can be seeded
// and inspected directly, and any call can be made to fail with a chosen status.
class InMemoryKeychain final : public KeychainBackend {
public:
    enum class Call { update, add, copy, remove, find, removeService };

    qint32 updateItems(const QString& service, const QString& account, const QByteArray& data) override;
    qint32 addItem(const QString& service, const QString& account, const QByteArray& data) override;
    CopyResult copyItemData(const QString& service, const QString& account) override;
    qint32 deleteItems(const QString& service, const QString& account) override;
    qint32 findItem(const QString& service, const QString& account) override;
    qint32 deleteServiceItems(const QString& service) override;

    // Every later call of that kind, after the first `succeeding` ones, answers the status and
    // changes nothing.
    void failCalls(Call call, qint32 status, int succeeding = 0);
    // A copy of a present item answers success with no data at all.
    void answerCopyWithoutData(bool enabled) { m_copyWithoutData = enabled; }

    void setItem(const QString& service, const QString& account, const QByteArray& data);
    std::optional<QByteArray> item(const QString& service, const QString& account) const;
    qsizetype itemCount() const { return m_items.size(); }
    qsizetype itemCount(const QString& service) const;
    int callCount(Call call) const { return m_calls.value(call); }

private:
    using Key = std::pair<QString, QString>;
    std::optional<qint32> begin(Call call);

    QMap<Key, QByteArray> m_items;
    struct Failure {
        qint32 status;
        int succeeding;
    };
    QMap<Call, Failure> m_failures;
    QMap<Call, int> m_calls;
    bool m_copyWithoutData = false;
};

} // namespace vesk::testing
