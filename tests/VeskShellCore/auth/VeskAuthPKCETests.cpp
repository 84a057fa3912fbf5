#include "VeskShellCore/auth/VeskAuthPKCE.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct ChallengeCase {
    const char* name;
    const char* verifier;
    const char* challenge;
    friend void PrintTo(const ChallengeCase& c, std::ostream* os) { *os << c.name; }
};

class S256CodeChallenge : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(S256CodeChallenge, IsUnpaddedBase64UrlOfSha256)
{
    const auto& c = GetParam();
    const QString challenge = VeskAuthPKCE::s256CodeChallenge(QString::fromUtf8(c.verifier));
    EXPECT_EQ(challenge, QString::fromLatin1(c.challenge));
    EXPECT_EQ(challenge.size(), 43);
    for (const QChar forbidden : {u'=', u'+', u'/'})
        EXPECT_FALSE(challenge.contains(forbidden)) << challenge.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Verifiers, S256CodeChallenge,
    ::testing::Values(
        // The worked example of RFC 7636, appendix B.
        ChallengeCase{"rfc7636", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
        // The shape the session store makes: two upper-case UUIDs back to back.
        ChallengeCase{"two-uuids", "0F8A1C2E-3B4D-4E5F-8A9B-0C1D2E3F4A5B6C7D8E9F-0A1B-4C2D-9E3F-4A5B6C7D8E9F",
                      "naQkEy_Q9TdDT3TXWFmtxH9NtumhfjYU2W5g7EZzPQA"},
        // Hashes UTF-8, not Latin-1 or UTF-16; this digest also has '-' and '_' in Base64url.
        ChallengeCase{"non-ascii", "caf\xc3\xa9-v\xc3\xa9rifier", "UYZW7NE3TzxdpGs2Fc9wwmjWyNGzKeeFuqB2z7rX-EE"},
        ChallengeCase{"empty", "", "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"}));

} // namespace
