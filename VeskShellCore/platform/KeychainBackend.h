#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// Status codes of keychain calls. The recovery store and the error descriptions users see
// speak in the codes of the Mac keychain, so every backend reports its failures in them.
namespace keychainStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 userCanceled = -128;
inline constexpr qint32 parameterError = -50;
inline constexpr qint32 internalComponent = -2070;
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 duplicateItem = -25299;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 interactionNotAllowed = -25308;
inline constexpr qint32 decodeError = -26275;
} // namespace keychainStatus

// The largest secret, in bytes, that is handed to a keychain. Far above any token; a secret of
// tens of MiB breaks the session bus connection that every later keychain call of the
// process shares, so anything larger is refused before it is sent.
inline constexpr qsizetype maximumKeychainSecretSize = 1024 * 1024;

// The item-level calls of a keychain that holds generic-password items identified by a
// service and an account. Each call reports a keychain status instead of throwing, so the
// store above decides which statuses are failures. A service or account holding a NUL
// character, or data over maximumKeychainSecretSize, is a parameter error.
class KeychainBackend {
public:
    struct CopyResult {
        qint32 status = keychainStatus::success;
        // Absent when the keychain answered without data.
        std::optional<QByteArray> data;
    };

    virtual ~KeychainBackend() = default;

    // Replaces the data of every matching item; itemNotFound when there is none.
    virtual qint32 updateItems(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Creates a new item holding the data.
    virtual qint32 addItem(const QString& service, const QString& account, const QByteArray& data) = 0;
    // The data of one matching item; itemNotFound when there is none.
    virtual CopyResult copyItemData(const QString& service, const QString& account) = 0;
    // Removes every matching item; itemNotFound when there was none.
    virtual qint32 deleteItems(const QString& service, const QString& account) = 0;
    // Whether a matching item exists, asking for its attributes only (never its data):
    // success or itemNotFound.
    virtual qint32 findItem(const QString& service, const QString& account) = 0;
    // Removes every item of the service, whatever its account; itemNotFound when there was none.
    virtual qint32 deleteServiceItems(const QString& service) = 0;
};

} // namespace vesk
