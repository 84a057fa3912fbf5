/*
 * Stores, reads and deletes one text secret per trimmed account name under a fixed service,
 * through a KeychainBackend. Any backend status other than success becomes a keychainError, except
 * itemNotFound where absence is acceptable. Secrets go to the backend as strict UTF-8 and come
 * back through a strict decoder, so text that cannot make the round trip is refused rather than
 * altered. A blank account turns every operation into a no-op before the backend is reached.
 */
#include "VeskShellCore/auth/KeychainStore.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/platform/SecretServiceKeychain.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace vesk {

namespace {

// The message is the fixed prefix, the trimmed account and a full stop; the status becomes the
// error's code.
VeskShellError failure(const char* what, const QString& account, qint32 status)
{
    return VeskShellError::keychainError(QString::fromLatin1(what) + account + u'.', status);
}

std::optional<QByteArray> strictUtf8(const QString& text)
{
    // Stateless, so a lone surrogate at the end is an error rather than input held back.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // An unpaired surrogate anywhere sets the error flag, and the partial bytes are then dropped.
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

std::optional<QString> strictText(const QByteArray& bytes)
{
    // The secret is returned exactly as stored, so a leading byte order mark stays a character.
    // Stateless as well, so a sequence cut off at the end is an error.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

KeychainStore::KeychainStore(QString service, std::shared_ptr<KeychainBackend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend))
{}

std::shared_ptr<KeychainBackend> KeychainStore::defaultBackend()
{
    return std::make_shared<SecretServiceKeychain>();
}

void KeychainStore::upsert(const QString& account, const QString& secret) const
{
    // A blank account name, such as "  ", ends the call before any backend work, so no item is
    // ever keyed by an empty name.
    const QString name = text::trimmed(account);
    if (name.isEmpty())
        return;
    // The secret is trimmed as well, so leading or trailing white space is never stored.
    const std::optional<QByteArray> data = strictUtf8(text::trimmed(secret));
    if (!data)
        throw failure("Unable to encode secret for ", name, keychainStatus::parameterError);
    // The size check runs on the encoded bytes, so the limit counts UTF-8 bytes, not characters.
    if (data->size() > maximumKeychainSecretSize)
        throw failure("Unable to store a secret larger than 1 MiB for ", name, keychainStatus::parameterError);

    // Updating comes first and adding happens only on itemNotFound, so an existing item is
    // replaced in place. Any other update status stops the call without trying to add.
    const qint32 updated = m_backend->updateItems(m_service, name, *data);
    if (updated == keychainStatus::success)
        return;
    if (updated != keychainStatus::itemNotFound)
        throw failure("Unable to update Keychain item for ", name, updated);
    const qint32 added = m_backend->addItem(m_service, name, *data);
    if (added != keychainStatus::success)
        throw failure("Unable to add Keychain item for ", name, added);
}

std::optional<QString> KeychainStore::read(const QString& account) const
{
    const QString name = text::trimmed(account);
    if (name.isEmpty())
        return std::nullopt;
    const KeychainBackend::CopyResult result = m_backend->copyItemData(m_service, name);
    // A missing item is an ordinary answer here, not an error.
    if (result.status == keychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != keychainStatus::success)
        throw failure("Unable to read Keychain item for ", name, result.status);
    // A success that carries no data is treated like bytes that do not decode.
    std::optional<QString> secret = result.data ? strictText(*result.data) : std::nullopt;
    if (!secret)
        throw failure("Unable to decode Keychain item for ", name, keychainStatus::decodeError);
    return secret;
}

void KeychainStore::deleteItem(const QString& account) const
{
    const QString name = text::trimmed(account);
    if (name.isEmpty())
        return;
    const qint32 status = m_backend->deleteItems(m_service, name);
    // Deleting an absent item succeeds, so deleteItem may be called repeatedly.
    if (status != keychainStatus::success && status != keychainStatus::itemNotFound)
        throw failure("Unable to delete Keychain item for ", name, status);
}

} // namespace vesk
