#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vesk {

// Ed25519 signatures over whole release archives, as the updater checks them and
// vesk-update-tool makes them. Keys and signatures travel as standard base64 of their raw
// bytes: a 32-byte private seed, a 32-byte public key, a 64-byte signature.
namespace ReleaseArchiveSignature {

inline constexpr qsizetype keyLength = 32;
inline constexpr qsizetype signatureLength = 64;

struct KeyPair {
    QByteArray privateKey;
    QByteArray publicKey;
};

// The bytes of `text` when it is canonical padded base64 (no white space, no stray
// characters, no unused bits set) of exactly `length` bytes; otherwise absent.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text, qsizetype length);

// A fresh key pair from the system's random source. Throws Error when none can be made.
KeyPair generateKeyPair();

// The public key of a private seed. Throws Error for a seed that is not a key.
QByteArray publicKeyOf(const QByteArray& privateKey);

// The signature of `message`. Throws Error for a seed that is not a key.
QByteArray sign(const QByteArray& privateKey, QByteArrayView message);

// sign() over the whole file at `path`. Throws Error when it cannot be read.
QByteArray signFile(const QByteArray& privateKey, const QString& path);

// Whether `signature` is `publicKey`'s signature of `message`; false for malformed keys and
// signatures too.
bool verify(const QByteArray& publicKey, QByteArrayView message, const QByteArray& signature);

// verify() over the whole file at `path`, mapped rather than read; false when the file
// cannot be read.
bool verifyFile(const QByteArray& publicKey, const QString& path, const QByteArray& signature);

} // namespace ReleaseArchiveSignature

} // namespace vesk
