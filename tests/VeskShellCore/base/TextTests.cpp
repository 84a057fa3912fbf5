/*
 * Checks the text helpers that count, cut, truncate, preview, trim and join by user-perceived
 * character rather than by UTF-16 unit. The samples at the top each form one such character from
 * several code points: a combining mark, a ZWJ family, a flag pair and a skin-tone emoji.
 * Parameterized cases pair a text with the count or result expected, and the truncation test also
 * checks that the result never exceeds its limit.
 */
#include "VeskShellCore/base/Text.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QString eAcute = QStringLiteral("e\u0301");                                    // e + combining acute
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");                         // regional indicator pair
const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");                       // emoji + skin tone
const QString ellipsis = QStringLiteral("\u2026");

struct CountCase {
    const char* name;
    QString text;
    qsizetype characters;
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class CharacterCounting : public ::testing::TestWithParam<CountCase> {};

TEST_P(CharacterCounting, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(text::characterCount(GetParam().text), GetParam().characters);
}

// CR followed by LF is one character, so "a\r\nb" counts 3; two regional indicators after an emoji
// still form one flag, giving 2.
INSTANTIATE_TEST_SUITE_P(Texts, CharacterCounting,
                         ::testing::Values(CountCase{"empty", QString(), 0},
                                           CountCase{"ascii", QStringLiteral("abc"), 3},
                                           CountCase{"combining mark", QStringLiteral("caf") + eAcute, 4},
                                           CountCase{"zwj family", family, 1}, CountCase{"flag", flag, 1},
                                           CountCase{"skin tone", thumbs, 1},
                                           CountCase{"flag after emoji", QStringLiteral("\U0001F600") + flag, 2},
                                           CountCase{"crlf", QStringLiteral("a\r\nb"), 3},
                                           CountCase{"mixed", QStringLiteral("x") + family + flag + eAcute, 4}));

TEST(TextCutting, LeadingCharactersNeverSplitAClusterAndStopAtTheEnd)
{
    // mixed has four characters: the combining pair, the family, z and the flag.
    const QString mixed = eAcute + family + QStringLiteral("z") + flag;
    EXPECT_EQ(text::leadingCharacters(mixed, 0), QString());
    EXPECT_EQ(text::leadingCharacters(mixed, 1), eAcute);
    EXPECT_EQ(text::leadingCharacters(mixed, 2), eAcute + family);
    // Asking for 4 or more returns the whole text unchanged.
    EXPECT_EQ(text::leadingCharacters(mixed, 4), mixed);
    EXPECT_EQ(text::leadingCharacters(mixed, 40), mixed);
}

struct TruncationCase {
    const char* name;
    QString text;
    qsizetype limit;
    QString expected;
    friend void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }
};

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, KeepsTextsAtTheLimitAndCutsLongerOnes)
{
    const auto& c = GetParam();
    const QString result = text::truncatedWithEllipsis(c.text, c.limit);
    EXPECT_EQ(result, c.expected);
    // The ellipsis counts toward the limit, so the result never exceeds it.
    EXPECT_LE(text::characterCount(result), c.limit);
}

// 161 characters with limit 160 keep 159 plus the ellipsis; four families with limit 3 keep two
// plus the ellipsis; a text exactly at the limit is untouched.
INSTANTIATE_TEST_SUITE_P(
    Texts, Truncation,
    ::testing::Values(TruncationCase{"at limit", QString(160, u'a'), 160, QString(160, u'a')},
                      TruncationCase{"one over", QString(161, u'a'), 160, QString(159, u'a') + ellipsis},
                      TruncationCase{"emoji at limit", family.repeated(3), 3, family.repeated(3)},
                      TruncationCase{"emoji over", family.repeated(4), 3, family.repeated(2) + ellipsis},
                      TruncationCase{"combining marks over", eAcute.repeated(5), 4, eAcute.repeated(3) + ellipsis}));

struct PreviewCase {
    const char* name;
    QString text;
    std::optional<QString> expected;
    friend void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, FlattensTrimsAndCuts)
{
    // Every case uses a limit of 10 characters.
    EXPECT_EQ(text::preview(GetParam().text, 10), GetParam().expected);
}

// "  abc\ndefghijkl  " trims to "abc\ndefghijkl", flattens to the 13-character "abc defghijkl",
// and is then cut to 9 characters plus the ellipsis. Blank or empty text gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Texts, Preview,
    ::testing::Values(PreviewCase{"blank", QStringLiteral(" \n\t\n "), std::nullopt},
                      PreviewCase{"empty", QString(), std::nullopt},
                      PreviewCase{"line feeds inside", QStringLiteral("\none\ntwo\n"), QStringLiteral("one two")},
                      PreviewCase{"cut after flattening", QStringLiteral("  abc\ndefghijkl  "),
                                  QStringLiteral("abc defgh") + ellipsis},
                      PreviewCase{"ten characters kept", QStringLiteral("0123456789"), QStringLiteral("0123456789")}));

TEST(TextTrimming, AbsentWhenNothingIsLeft)
{
    // Paragraph separator, space and no-break space all count as white space, so nothing is left
    // and the result is nullopt.
    EXPECT_EQ(text::trimmedOrAbsent(u"\u2029 \u00a0"), std::nullopt);
    EXPECT_EQ(text::trimmedOrAbsent(u"\t a b \r\n"), QStringLiteral("a b"));
}

TEST(TextJoining, ReplacesOnlyTheNamedBreaks)
{
    // By default only LF is replaced; passing a set replaces each break in it with a space.
    EXPECT_EQ(text::joinedOnOneLine(u"a\nb\rc"), QStringLiteral("a b\rc"));
    EXPECT_EQ(text::joinedOnOneLine(u"a\nb\rc\u001fd", u"\n\r\u001f"), QStringLiteral("a b c d"));
}

} // namespace
