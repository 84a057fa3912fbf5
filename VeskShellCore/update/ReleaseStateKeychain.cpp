/*
 * Keeps secrets moving between the live keychain service, an in-memory archive and property-list
 * bytes, with every keychain access going through the injected backend. Each backend status is
 * mapped the same way: itemNotFound means absent, success means present, and any other status
 * throws a security error that carries the status. Every public keychain operation first passes
 * its service name through requireService, so a disallowed name throws before the backend is
 * touched. Archives are checked by validate on the way out (encode), on the way in (decode) and
 * before a rehearsal, which imports into a uniquely named temporary service, reads it back and
 * then deletes it.
 */
#include "VeskShellCore/update/ReleaseStateKeychain.h"

#include "VeskShellCore/base/PropertyList.h"
#include "VeskShellCore/platform/SecretServiceKeychain.h"

#include <QVariantMap>

namespace vesk {

namespace {

bool isRehearsalService(const QString& service)
{
    // Qt compares case-sensitively by default, so "vesk release rehearsal x" is refused. The live
    // name "Vesk" is shorter than the prefix and never matches.
    return service.startsWith(ReleaseStateKeychain::rehearsalServicePrefix);
}

// Before any keychain call, with exact, case-sensitive names.
void requireService(const QString& service, bool accepted)
{
    // Each caller computes `accepted` itself, so each operation chooses its own set of allowed
    // services.
    if (!accepted)
        throw ReleaseStateKeychainError::unsafeService(service);
}

// Marked noreturn so member() needs no return after calling it. For example, ("accounts", "array")
// gives "Secret archive has no array accounts."
[[noreturn]] void failDecoding(const char* key, const char* type)
{
    throw PropertyListError(
        QStringLiteral("Secret archive has no %1 %2.").arg(QString::fromUtf8(type), QString::fromUtf8(key)));
}

QVariant member(const QVariantMap& root, const char* key, QMetaType::Type type, const char* typeName)
{
    // A missing key yields an invalid QVariant, whose type id matches none of the requested types,
    // so a missing member and a mistyped one fail the same way.
    const QVariant value = root.value(QString::fromUtf8(key));
    if (value.typeId() != type)
        failDecoding(key, typeName);
    return value;
}

} // namespace

ReleaseStateKeychainError::ReleaseStateKeychainError(Kind kind, QString description, qint32 status)
    : Error(std::move(description)), m_kind(kind), m_status(status)
{}

ReleaseStateKeychainError ReleaseStateKeychainError::invalidArchive(QString message)
{
    // No keychain status applies here, so status() stays at the constructor's default of 0.
    return {Kind::invalidArchive, std::move(message)};
}

ReleaseStateKeychainError ReleaseStateKeychainError::unsafeService(const QString& service)
{
    return {Kind::unsafeService, QStringLiteral("Refusing to use unsupported Keychain service: ") + service};
}

ReleaseStateKeychainError ReleaseStateKeychainError::security(const QString& operation, qint32 status)
{
    return {Kind::security, QStringLiteral("%1 failed with Keychain status %2.").arg(operation).arg(status), status};
}

const QStringList& ReleaseStateKeychain::accounts()
{
    // The order matters: validate compares an archive's account list to this one with ==, so
    // reordering, adding or removing a name makes every archive from an earlier build fail
    // validation.
    static const QStringList allowlist{
        QStringLiteral("TELEGRAM_BOT_TOKEN"),
        QStringLiteral("VESK_AUTH_TOKEN"),
        QStringLiteral("VESK_MOBILE_RELAY_TOKEN"),
        QStringLiteral("OPENAI_API_KEY"),
        QStringLiteral("OPENROUTER_API_KEY"),
        QStringLiteral("ANTHROPIC_API_KEY"),
        QStringLiteral("ZAI_API_KEY"),
        QStringLiteral("FIRECRAWL_API_KEY"),
        QStringLiteral("RESEND_API_KEY"),
        QStringLiteral("VESK_SEARCH_API_KEY"),
    };
    return allowlist;
}

std::shared_ptr<KeychainBackend> ReleaseStateKeychain::defaultBackend()
{
    return std::make_shared<SecretServiceKeychain>();
}

ReleaseStateKeychain::ReleaseStateKeychain(std::shared_ptr<KeychainBackend> backend,
                                           std::function<QUuid()> newServiceID)
    : m_backend(std::move(backend)), m_newServiceID(std::move(newServiceID))
{}

std::optional<QByteArray> ReleaseStateKeychain::read(const QString& service, const QString& account) const
{
    const KeychainBackend::CopyResult result = m_backend->copyItemData(service, account);
    // A success status with no data is not treated as an empty value; it falls through to the
    // throw like any other unexpected status.
    if (result.status == keychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status == keychainStatus::success && result.data)
        return result.data;
    throw ReleaseStateKeychainError::security(QStringLiteral("Reading named item for ") + account, result.status);
}

bool ReleaseStateKeychain::exists(const QString& service, const QString& account) const
{
    const qint32 status = m_backend->findItem(service, account);
    if (status == keychainStatus::itemNotFound)
        return false;
    if (status == keychainStatus::success)
        return true;
    throw ReleaseStateKeychainError::security(QStringLiteral("Checking named item for ") + account, status);
}

void ReleaseStateKeychain::importForRehearsal(const ReleaseStateSecretArchive& archive, const QString& service) const
{
    requireService(service, isRehearsalService(service));
    // The loop walks the allowlist rather than the archive's keys, so only allowlisted names are
    // ever written. Names missing from the archive are skipped. The first failed add throws and
    // leaves the earlier items in place; rehearse removes them.
    for (const QString& account : accounts()) {
        const auto value = archive.values.constFind(account);
        if (value == archive.values.cend())
            continue;
        const qint32 status = m_backend->addItem(service, account, *value);
        if (status != keychainStatus::success)
            throw ReleaseStateKeychainError::security(QStringLiteral("Adding rehearsal item for ") + account, status);
    }
}

void ReleaseStateKeychain::deleteRehearsalService(const QString& service) const
{
    requireService(service, isRehearsalService(service));
    const qint32 status = m_backend->deleteServiceItems(service);
    // itemNotFound is accepted so that deleting an empty or already-deleted service succeeds. This
    // lets rehearse retry the deletion in its error path.
    if (status != keychainStatus::success && status != keychainStatus::itemNotFound)
        throw ReleaseStateKeychainError::security(QStringLiteral("Deleting rehearsal service"), status);
}

ReleaseStateSecretArchive ReleaseStateKeychain::exportNamedSecrets(const QString& service) const
{
    requireService(service, service == liveService);
    // Schema 1 and the full allowlist are written even for names with no item. Values are added
    // only where read found data, and read throws on any other status, which abandons the whole
    // export.
    ReleaseStateSecretArchive archive{1, liveService, accounts(), {}};
    for (const QString& account : accounts()) {
        if (auto value = read(service, account))
            archive.values.insert(account, *value);
    }
    return archive;
}

QMap<QString, bool> ReleaseStateKeychain::presence(const QString& service) const
{
    // Each name costs one findItem call, and the first unexpected status throws, so no partial map
    // is returned.
    requireService(service, service == liveService || isRehearsalService(service));
    QMap<QString, bool> present;
    for (const QString& account : accounts())
        present.insert(account, exists(service, account));
    return present;
}

void ReleaseStateKeychain::validate(const ReleaseStateSecretArchive& archive)
{
    // The checks run in this order, and the first one that fails decides the message.
    if (archive.schemaVersion != 1)
        throw ReleaseStateKeychainError::invalidArchive(QStringLiteral("Unsupported secret archive schema."));
    if (archive.sourceService != liveService)
        throw ReleaseStateKeychainError::invalidArchive(
            QStringLiteral("Secret archive does not come from the Vesk service."));
    if (archive.accounts != accounts())
        throw ReleaseStateKeychainError::invalidArchive(
            QStringLiteral("Secret archive account allowlist does not match this build."));
    // Only extra keys are rejected. A value missing for an allowlisted name is allowed, because
    // export leaves out names that had no item.
    for (auto it = archive.values.keyBegin(); it != archive.values.keyEnd(); ++it) {
        if (!accounts().contains(*it))
            throw ReleaseStateKeychainError::invalidArchive(
                QStringLiteral("Secret archive contains an unexpected account."));
    }
}

QByteArray ReleaseStateKeychain::encode(const ReleaseStateSecretArchive& archive)
{
    validate(archive);
    QVariantMap values;
    for (auto it = archive.values.begin(); it != archive.values.end(); ++it)
        values.insert(it.key(), it.value());
    return PropertyList::encodeBinary(QVariantMap{
        {QStringLiteral("schemaVersion"), archive.schemaVersion},
        {QStringLiteral("sourceService"), archive.sourceService},
        {QStringLiteral("accounts"), archive.accounts},
        {QStringLiteral("values"), values},
    });
}

ReleaseStateSecretArchive ReleaseStateKeychain::decode(const QByteArray& bytes)
{
    const QVariant document = PropertyList::parse(bytes);
    if (document.typeId() != QMetaType::QVariantMap)
        throw PropertyListError(QStringLiteral("Secret archive is not a dictionary."));
    const QVariantMap root = document.toMap();
    ReleaseStateSecretArchive archive;
    // The integer must arrive from the parser as a LongLong variant; any other type, including a
    // missing key, fails decoding.
    archive.schemaVersion = member(root, "schemaVersion", QMetaType::LongLong, "integer").toLongLong();
    archive.sourceService = member(root, "sourceService", QMetaType::QString, "string").toString();
    // A single non-string element fails the whole decode, and nothing partial is returned.
    for (const QVariant& account : member(root, "accounts", QMetaType::QVariantList, "array").toList()) {
        if (account.typeId() != QMetaType::QString)
            failDecoding("accounts", "array of strings");
        archive.accounts.append(account.toString());
    }
    const QVariantMap values = member(root, "values", QMetaType::QVariantMap, "dictionary").toMap();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() != QMetaType::QByteArray)
            failDecoding("values", "dictionary of data");
        archive.values.insert(it.key(), it.value().toByteArray());
    }
    // Validation runs after the structural checks, so a well-formed archive from another build
    // surfaces as ReleaseStateKeychainError rather than PropertyListError.
    validate(archive);
    return archive;
}

bool ReleaseStateKeychain::rehearse(const ReleaseStateSecretArchive& archive) const
{
    validate(archive);
    // The name is the prefix plus the uppercase UUID without braces, for example "Vesk Release
    // Rehearsal 1B4E28BA-2FA1-11D2-883F-0016D3CCA427". Injecting the generator lets the name be
    // fixed.
    const QString service = rehearsalServicePrefix + m_newServiceID().toString(QUuid::WithoutBraces).toUpper();
    try {
        importForRehearsal(archive, service);
        bool matched = true;
        for (const QString& account : accounts()) {
            const auto stored = archive.values.constFind(account);
            // A name absent from the archive expects no item, so finding one in the temporary
            // service also counts as a mismatch. Comparing the optionals compares both presence
            // and bytes.
            const std::optional<QByteArray> expected
                = stored == archive.values.cend() ? std::nullopt : std::optional(*stored);
            if (read(service, account) != expected) {
                matched = false;
                break;
            }
        }
        // The deletion runs whether or not the items matched. If it throws, the catch below tries
        // it a second time.
        deleteRehearsalService(service);
        return matched;
    } catch (const Error&) {
        // If the second deletion also fails, that failure replaces the original error. Otherwise
        // the original error is rethrown unchanged.
        try {
            deleteRehearsalService(service);
        } catch (const ReleaseStateKeychainError& cleanup) {
            throw ReleaseStateKeychainError::invalidArchive(
                QStringLiteral("Keychain rehearsal failed and its temporary service could not be removed: ")
                + cleanup.description());
        }
        throw;
    }
}

} // namespace vesk
