#pragma once

#include <QString>

namespace vesk::VeskAuthPKCE {

// The S256 code challenge of a PKCE code verifier (RFC 7636): SHA-256 of the verifier's
// UTF-8 bytes in Base64url without padding, always 43 characters.
QString s256CodeChallenge(const QString& codeVerifier);

} // namespace vesk::VeskAuthPKCE
