/*
 * Computes the S256 challenge by hashing the verifier's UTF-8 bytes and encoding the 32-byte
 * digest as unpadded Base64url text.
 */
#include "VeskShellCore/auth/VeskAuthPKCE.h"

#include <QCryptographicHash>

namespace vesk::VeskAuthPKCE {

QString s256CodeChallenge(const QString& codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace vesk::VeskAuthPKCE
