/*
 * Makes, uses and checks Ed25519 keys through OpenSSL's EVP interface. Keys and contexts sit in
 * unique_ptrs, so they are freed on every exit. A private key is its raw 32-byte seed, rebuilt
 * into an EVP key for each call. Signing and verifying use the one-shot DigestSign and
 * DigestVerify with no digest named, as Ed25519 requires. The file variants map the archive and
 * pass its bytes to the same functions. Failing to make or use a key throws Error, while any
 * failed check just returns false.
 */
#include "ReleaseArchiveSignature.h"

#include "VeskShellCore/base/Error.h"

#include <QFile>

#include <memory>
#include <openssl/evp.h>

namespace vesk::ReleaseArchiveSignature {

namespace {

// Deleters, so that an early throw still frees the OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextFree>;

const auto* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

Key privateKeyFrom(const QByteArray& seed)
{
    Key key;
    // A seed of the wrong size leaves the key null and gets the same error as one OpenSSL rejects.
    if (seed.size() == keyLength)
        key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(seed), keyLength));
    if (!key)
        throw Error(QStringLiteral("The signing key is not an Ed25519 key."));
    return key;
}

QByteArray rawPublicKey(EVP_PKEY* key)
{
    // length goes in as the buffer size and comes back as the bytes written; anything but exactly
    // 32 is refused.
    QByteArray raw(keyLength, Qt::Uninitialized);
    size_t length = keyLength;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1
        || length != size_t(keyLength))
        throw Error(QStringLiteral("The public key could not be read from the signing key."));
    return raw;
}

// Ed25519 signs the empty message too, which has no bytes to point at.
const unsigned char* messageBytes(QByteArrayView message)
{
    // A pointer to a real byte is handed over with a length of 0, since an empty view's data may
    // be null.
    static const unsigned char empty = 0;
    return message.empty() ? &empty : reinterpret_cast<const unsigned char*>(message.data());
}

// Runs `use` over the file's bytes, mapped rather than read: archives run to tens of
// megabytes. False when the file cannot be read.
template <class Use>
bool withMappedFile(const QString& path, Use use)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file skips mapping and is passed on as an empty view.
    if (size == 0) {
        use(QByteArrayView());
        return true;
    }
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return false;
    use(QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(size)));
    // The view is invalid after unmapping, so use must not keep it.
    file.unmap(const_cast<uchar*>(mapped));
    return true;
}

} // namespace

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text, qsizetype length)
{
    const QByteArray encoded = text.toByteArray();
    // AbortOnBase64DecodingErrors makes any character outside the alphabet a failure, which shows
    // as a false result.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding gives back only the one canonical spelling: missing padding, white space or
    // set filler bits all fail here.
    if (!decoded || decoded.decoded.size() != length || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

KeyPair generateKeyPair()
{
    EVP_PKEY* made = nullptr;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    // On success made points at a new key that the next line's owner frees.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        throw Error(QStringLiteral("A signing key could not be made."));
    const Key key(made);
    QByteArray seed(keyLength, Qt::Uninitialized);
    size_t length = keyLength;
    // The raw private key of an Ed25519 key is its 32-byte seed, which is what sign and
    // publicKeyOf take back.
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()), &length) != 1
        || length != size_t(keyLength))
        throw Error(QStringLiteral("A signing key could not be made."));
    return KeyPair{seed, rawPublicKey(key.get())};
}

QByteArray publicKeyOf(const QByteArray& privateKey)
{
    return rawPublicKey(privateKeyFrom(privateKey).get());
}

QByteArray sign(const QByteArray& privateKey, QByteArrayView message)
{
    const Key key = privateKeyFrom(privateKey);
    const DigestContext context(EVP_MD_CTX_new());
    QByteArray signature(signatureLength, Qt::Uninitialized);
    size_t length = signatureLength;
    // Ed25519 needs the digest argument to be null, and the signature must come back at exactly 64
    // bytes.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          messageBytes(message), size_t(message.size()))
               != 1
        || length != size_t(signatureLength))
        throw Error(QStringLiteral("The archive could not be signed."));
    return signature;
}

bool verify(const QByteArray& publicKey, QByteArrayView message, const QByteArray& signature)
{
    // The sizes are checked before OpenSSL is called, so a malformed key or signature is just
    // false.
    if (publicKey.size() != keyLength || signature.size() != signatureLength)
        return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), keyLength));
    const DigestContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 counts as valid; 0 and negative error results are both false.
    return EVP_DigestVerify(context.get(), bytesOf(signature), signatureLength, messageBytes(message),
                            size_t(message.size()))
           == 1;
}

QByteArray signFile(const QByteArray& privateKey, const QString& path)
{
    std::optional<QByteArray> signature;
    // If the file cannot be mapped, signature is never set and the function throws first; a throw
    // from sign passes straight through.
    if (!withMappedFile(path, [&](QByteArrayView contents) { signature = sign(privateKey, contents); }))
        throw Error(QStringLiteral("The archive could not be read."));
    return *signature;
}

bool verifyFile(const QByteArray& publicKey, const QString& path, const QByteArray& signature)
{
    bool good = false;
    // An unreadable file leaves good false, so it reads the same as a bad signature.
    withMappedFile(path, [&](QByteArrayView contents) { good = verify(publicKey, contents, signature); });
    return good;
}

} // namespace vesk::ReleaseArchiveSignature
