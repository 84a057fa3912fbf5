#pragma once

#include "VeskShellCore/platform/KeychainBackend.h"

#include <chrono>

namespace vesk {

// Generic-password items in the session's Secret Service (gnome-keyring, KWallet), stored
// under the attributes "service" and "account" so that any other Secret Service client
// finds them by the same pair.
class SecretServiceKeychain final : public KeychainBackend {
public:
    // The keychain is asked from the main thread, so a bus or keyring that never answers
    // must not freeze the application: every call gives up after the reply timeout and
    // reports the keychain as not available.
    static constexpr std::chrono::milliseconds defaultReplyTimeout{10000};

    explicit SecretServiceKeychain(std::chrono::milliseconds replyTimeout = defaultReplyTimeout);

    qint32 updateItems(const QString& service, const QString& account, const QByteArray& data) override;
    qint32 addItem(const QString& service, const QString& account, const QByteArray& data) override;
    CopyResult copyItemData(const QString& service, const QString& account) override;
    qint32 deleteItems(const QString& service, const QString& account) override;
    qint32 findItem(const QString& service, const QString& account) override;
    qint32 deleteServiceItems(const QString& service) override;

private:
    std::chrono::milliseconds m_replyTimeout;
};

} // namespace vesk
