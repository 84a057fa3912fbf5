#pragma once

// Carries the assistant's named secrets across a release: exports an allowlist of them from
// the live keychain service into an archive, encodes the archive as a binary property list
// and reads it back, reports which of them exist, and rehearses a restore in a temporary
// service. It never writes to or deletes from the live service: writes and deletions happen
// only in services named with the rehearsal prefix. Nothing here is logged: the archive
// holds secret values.

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/platform/KeychainBackend.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct ReleaseStateSecretArchive {
    // 1, the only version accepted.
    qint64 schemaVersion = 0;
    // Must be the live service.
    QString sourceService;
    // The allowlist at export time, in its order, whether or not an item existed.
    QStringList accounts;
    // Secret name to the item's bytes, only for names that had an item.
    QMap<QString, QByteArray> values;

    friend bool operator==(const ReleaseStateSecretArchive&, const ReleaseStateSecretArchive&) = default;
};

class ReleaseStateKeychainError : public Error {
public:
    enum class Kind { invalidArchive, unsafeService, security };

    static ReleaseStateKeychainError invalidArchive(QString message);
    // "Refusing to use unsupported Keychain service: " + the name.
    static ReleaseStateKeychainError unsafeService(const QString& service);
    // The operation, " failed with Keychain status ", the status and ".".
    static ReleaseStateKeychainError security(const QString& operation, qint32 status);

    Kind kind() const noexcept { return m_kind; }
    // security only.
    qint32 status() const noexcept { return m_status; }

private:
    ReleaseStateKeychainError(Kind kind, QString description, qint32 status = 0);

    Kind m_kind;
    qint32 m_status;
};

class ReleaseStateKeychain {
public:
    static inline const QString liveService = QStringLiteral("Vesk");
    // Ends in one space.
    static inline const QString rehearsalServicePrefix = QStringLiteral("Vesk Release Rehearsal ");
    // The allowlist of secret names, in order.
    static const QStringList& accounts();

    // `newServiceID` names each rehearsal's temporary service.
    explicit ReleaseStateKeychain(std::shared_ptr<KeychainBackend> backend = defaultBackend(),
                                  std::function<QUuid()> newServiceID = &QUuid::createUuid);

    // Only the live service. Throws at the first failed read; no partial archive.
    ReleaseStateSecretArchive exportNamedSecrets(const QString& service) const;
    // The live service or a rehearsal service: every allowlisted name to whether its item exists.
    QMap<QString, bool> presence(const QString& service) const;

    // Validates first.
    static QByteArray encode(const ReleaseStateSecretArchive& archive);
    // Binary or XML property list; PropertyListError for one that is not an archive,
    // ReleaseStateKeychainError for an archive of another build.
    static ReleaseStateSecretArchive decode(const QByteArray& bytes);
    // Throws invalidArchive with the first failing check's message.
    static void validate(const ReleaseStateSecretArchive& archive);

    // Imports the archive into a new temporary service, reads every allowlisted name back and
    // removes the service again: true when every item matched. The temporary service is left
    // behind only when its removal fails twice, and the error then says so.
    bool rehearse(const ReleaseStateSecretArchive& archive) const;

    // The session's Secret Service.
    static std::shared_ptr<KeychainBackend> defaultBackend();

private:
    std::optional<QByteArray> read(const QString& service, const QString& account) const;
    bool exists(const QString& service, const QString& account) const;
    void importForRehearsal(const ReleaseStateSecretArchive& archive, const QString& service) const;
    void deleteRehearsalService(const QString& service) const;

    std::shared_ptr<KeychainBackend> m_backend;
    std::function<QUuid()> m_newServiceID;
};

} // namespace vesk
