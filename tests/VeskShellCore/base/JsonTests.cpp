/*
 * Exercises the JSON helpers: typed lookups on json::ObjectReader, the DecodingError they raise,
 * json::ObjectWriter with pretty encoding, canonical text equivalence, Unicode trimming and the
 * capability vocabulary's wire texts. Most tests parse a literal into a QJsonObject through the
 * object helper. They then either check the decoded value or catch DecodingError and inspect its
 * kind, path, rejected text and description. Parameterized suites carry one snippet per case, and
 * PrintTo on each case struct names a failing case by its JSON text or label. The CapabilityStatus
 * cases round-trip records through fromJson and toJson, treating explicit null keys as absent.
 */
#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vesk;

namespace {

// QJsonDocument::fromJson gives a null document, and so an empty object, for text it cannot parse,
// so every case literal here must itself be valid JSON.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// One integer lookup case: the document under key "n", whether it should decode, and the qint64
// expected when it does (ignored otherwise).
struct IntegerCase {
    const char* json;
    bool decodes;
    qint64 expected;
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.json; }
};

class IntegerDecoding : public ::testing::TestWithParam<IntegerCase> {};

// The decodes flag picks the branch, so a single case list covers both accepted and refused
// inputs.
TEST_P(IntegerDecoding, AcceptsOnlyWhole64BitNumbers)
{
    const auto& c = GetParam();
    const json::ObjectReader reader(object(c.json));
    if (c.decodes) {
        EXPECT_EQ(reader.required<qint64>(u"n"), c.expected);
    } else {
        EXPECT_THROW(reader.required<qint64>(u"n"), DecodingError);
    }
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it only matches if the
// integer is kept whole; 9223372036854775807 is the qint64 maximum. Fractions, 1e30 (beyond 64
// bits), text, booleans, null and a missing key must all be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerDecoding,
    ::testing::Values(IntegerCase{R"({"n": 8080})", true, 8080}, IntegerCase{R"({"n": -1})", true, -1},
                      IntegerCase{R"({"n": 9007199254740993})", true, 9007199254740993LL},
                      IntegerCase{R"({"n": 9223372036854775807})", true, 9223372036854775807LL},
                      IntegerCase{R"({"n": 1.5})", false, 0}, IntegerCase{R"({"n": 1e30})", false, 0},
                      IntegerCase{R"({"n": "1"})", false, 0}, IntegerCase{R"({"n": true})", false, 0},
                      IntegerCase{R"({"n": null})", false, 0}, IntegerCase{R"({})", false, 0}));

// read performs one lookup on the reader; kind and path are what the thrown DecodingError must
// report.
struct FailureCase {
    const char* name;
    const char* json;
    std::function<void(const json::ObjectReader&)> read;
    DecodingError::Kind kind;
    const char* path;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class DecodingFailureKinds : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodingFailureKinds, NameTheKindAndThePath)
{
    const auto& c = GetParam();
    try {
        // FAIL after the read turns a lookup that wrongly succeeds into a failure instead of a
        // silent pass.
        c.read(json::ObjectReader(object(c.json)));
        FAIL() << "expected a decoding failure";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.path(), QString::fromUtf8(c.path));
    }
}

using Kind = DecodingError::Kind;
// The lambdas take auto&, so r is a dependent type and each member template call needs the
// template keyword.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodingFailureKinds,
    ::testing::Values(
        FailureCase{"absent", R"({})", [](auto& r) { r.template required<qint64>(u"n"); }, Kind::missingKey, "n"},
        FailureCase{"null", R"({"n": null})", [](auto& r) { r.template required<QString>(u"n"); }, Kind::missingValue,
                    "n"},
        FailureCase{"null element", R"({"n": ["a", null]})", [](auto& r) { r.template optional<QList<QString>>(u"n"); },
                    Kind::missingValue, "n[1]"},
        FailureCase{"null record", R"({"n": [null]})",
                    [](auto& r) { r.template required<QList<CapabilityStatus>>(u"n"); }, Kind::missingValue, "n[0]"},
        FailureCase{"text for number", R"({"n": "1"})", [](auto& r) { r.template required<qint64>(u"n"); },
                    Kind::typeMismatch, "n"},
        FailureCase{"fraction", R"({"n": 2.5})", [](auto& r) { r.template required<qint64>(u"n"); },
                    Kind::corruptedData, "n"},
        FailureCase{"beyond 32 bits", R"({"n": 4294967296})", [](auto& r) { r.template optional<qint32>(u"n"); },
                    Kind::corruptedData, "n"},
        FailureCase{"below 32 bits", R"({"n": -2147483649})", [](auto& r) { r.template required<qint32>(u"n"); },
                    Kind::corruptedData, "n"},
        FailureCase{"unknown enumeration text", R"({"n": ["calendar", "Calendar"]})",
                    [](auto& r) { r.template required<QList<CapabilityKind>>(u"n"); }, Kind::corruptedData, "n[1]"}));

// Both qint32 ends are inclusive; one past either end is refused as corruptedData by the cases
// above.
TEST(JsonReader, ThirtyTwoBitIntegersKeepTheirWholeRange)
{
    const json::ObjectReader reader(object(R"({"low": -2147483648, "high": 2147483647})"));
    EXPECT_EQ(reader.required<qint32>(u"low"), std::numeric_limits<qint32>::min());
    EXPECT_EQ(reader.required<qint32>(u"high"), std::numeric_limits<qint32>::max());
}

// rejectedText holds the refused text verbatim, and the description names the enumeration type and
// quotes that text.
TEST(JsonReader, UnknownEnumerationTextIsNamedSoItCanBeFound)
{
    try {
        json::ObjectReader(object(R"({"state": "notDetermined"})")).required<CapabilityAuthorizationState>(u"state");
        FAIL() << "expected a decoding failure";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.rejectedText(), QStringLiteral("notDetermined"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("CapabilityAuthorizationState")));
        EXPECT_TRUE(error.description().contains(QStringLiteral("\"notDetermined\"")));
    }
}

// Null and missing both give nullopt from optional, but a number where text is expected still
// throws; value falls back to its default only when the key is missing.
TEST(JsonReader, OptionalMissingOrNullIsAbsentButWrongTypeFails)
{
    const json::ObjectReader reader(object(R"({"a": null, "b": 3})"));
    EXPECT_FALSE(reader.optional<QString>(u"a").has_value());
    EXPECT_FALSE(reader.optional<QString>(u"missing").has_value());
    EXPECT_THROW(reader.optional<QString>(u"b"), DecodingError);
    EXPECT_EQ(reader.value<bool>(u"missing", true), true);
}

// Inner supplies the fromJson and toJson pair the reader uses for record types; its fromJson opens
// a nested reader. The failure at index 2 of the inner list surfaces with the outer key prefixed,
// giving outer.list[2]. The description names the expected type but must echo neither the
// offending 42 nor any other value from the document.
TEST(JsonReader, ErrorNamesNestedPathAndTypeButNeverTheValue)
{
    const QJsonObject doc = object(R"({"outer": {"list": ["ok", "sk-secret-value", 42]}})");
    try {
        struct Inner {
            QStringList list;
            static Inner fromJson(const QJsonValue& v)
            {
                return {json::ObjectReader(v).required<QList<QString>>(u"list")};
            }
            QJsonObject toJson() const { return {}; }
        };
        json::ObjectReader(doc).required<Inner>(u"outer");
        FAIL() << "expected a decoding failure";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.path(), QStringLiteral("outer.list[2]"));
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_TRUE(error.description().contains(QStringLiteral("string")));
        EXPECT_FALSE(error.description().contains(QStringLiteral("42")));
        EXPECT_FALSE(error.description().contains(QStringLiteral("sk-secret")));
    }
}

// The ObjectReader constructor refuses a non-object value. parse refuses empty input and trailing
// text, while whitespace around a single document is accepted.
TEST(JsonReader, NonObjectAndBrokenDocumentsFail)
{
    EXPECT_THROW(json::ObjectReader(QJsonValue(3)), DecodingError);
    EXPECT_THROW(json::parse(QByteArray()), DecodingError);
    EXPECT_THROW(json::parse(QByteArray("{} trailing")), DecodingError);
    EXPECT_NO_THROW(json::parse(QByteArray("  \n{\"a\": 1}\n ")));
}

// The expected text shows keys in sorted order, the absent optional left out, a present false
// kept, the slash unescaped, four-space indentation and a final newline.
TEST(JsonWriter, SortsKeysLeavesAbsentOutAndKeepsSlashes)
{
    const std::optional<QString> absent;
    const QJsonObject written = json::ObjectWriter()
                                    .set(QStringLiteral("zeta"), QStringLiteral("a/b"))
                                    .set(QStringLiteral("alpha"), qint64(1))
                                    .set(QStringLiteral("gone"), absent)
                                    .set(QStringLiteral("flag"), std::optional<bool>(false))
                                    .object();
    EXPECT_EQ(QString::fromUtf8(json::encodePretty(written)),
              QStringLiteral("{\n    \"alpha\": 1,\n    \"flag\": false,\n    \"zeta\": \"a/b\"\n}\n"));
}

// nfc uses the precomposed é and nfd uses e plus a combining acute; equivalent treats them as
// equal inside optionals, lists and map keys and values.
TEST(Equivalence, CanonicallyEquivalentTextsAreEqualEverywhere)
{
    const QString nfc = QStringLiteral("caf\u00e9");
    const QString nfd = QStringLiteral("cafe\u0301");
    EXPECT_TRUE(equivalent(nfc, nfd));
    EXPECT_TRUE(equivalent(std::optional<QString>(nfc), std::optional<QString>(nfd)));
    EXPECT_TRUE(equivalent(std::optional<QList<QString>>(QList<QString>{nfc}),
                           std::optional<QList<QString>>(QList<QString>{nfd})));
    // An absent optional and a present empty string are not equivalent, and lists compare in
    // order, so swapped elements differ.
    EXPECT_FALSE(equivalent(std::optional<QString>(), std::optional<QString>(QString())));
    EXPECT_FALSE(equivalent(QList<QString>{nfc, QStringLiteral("x")}, QList<QString>{QStringLiteral("x"), nfc}));
    EXPECT_TRUE(equivalent(QMap<QString, QString>{{nfc, nfc}}, QMap<QString, QString>{{nfd, nfd}}));
}

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaks)
{
    // No-break space, tab, CR, LF, U+2028, U+0085 and U+3000 are all trimmed from both ends while
    // the inner space stays; whitespace alone trims to an empty string.
    EXPECT_EQ(text::trimmed(u"\u00a0\t\r\n x y \u2028\u0085\u3000"), QStringLiteral("x y"));
    EXPECT_EQ(text::trimmed(u" \n "), QString());
}

TEST(CapabilityVocabulary, WireTextsAreExactAndCaseSensitive)
{
    // The expected list fixes both the exact wire texts and the order in which allCases yields the
    // kinds.
    const QStringList expected{
        "full_disk_access", "screen_recording", "system_audio", "microphone", "accessibility", "calendar",
        "reminders",        "contacts",         "messages",     "mail",       "icloud"};
    QStringList written;
    for (auto kind : allCases<CapabilityKind>()) {
        written.append(rawValue(kind));
        // Each kind's rawValue must decode back to the same kind.
        EXPECT_EQ(json::decode<CapabilityKind>(rawValue(kind)), kind);
    }
    EXPECT_EQ(written, expected);
    // Decoding is case-sensitive and uses the snake_case wire text: "iCloud" and the camel-case
    // "notDetermined" are refused while "not_determined" decodes.
    EXPECT_THROW(json::decode<CapabilityKind>(QStringLiteral("iCloud")), DecodingError);
    EXPECT_THROW(json::decode<CapabilityAuthorizationState>(QStringLiteral("notDetermined")), DecodingError);
    EXPECT_EQ(json::decode<CapabilityAuthorizationState>(QStringLiteral("not_determined")),
              CapabilityAuthorizationState::notDetermined);
}

struct StatusCase {
    const char* json;
    bool decodes;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.json; }
};

class CapabilityStatusDecoding : public ::testing::TestWithParam<StatusCase> {};

// For decodable cases, toJson must reproduce the input minus any keys whose value was null,
// because optional fields that are absent are left out when writing; decoding that output must
// give an equal status.
TEST_P(CapabilityStatusDecoding, RequiredAndOptionalKeys)
{
    const auto& c = GetParam();
    const QJsonObject doc = object(c.json);
    if (!c.decodes) {
        EXPECT_THROW(CapabilityStatus::fromJson(doc), DecodingError);
        return;
    }
    const CapabilityStatus status = CapabilityStatus::fromJson(doc);
    QJsonObject expected = doc;
    for (const QString& key : doc.keys()) {
        if (doc.value(key).isNull())
            expected.remove(key);
    }
    EXPECT_EQ(status.toJson(), expected);
    EXPECT_EQ(CapabilityStatus::fromJson(status.toJson()), status);
}

// detail is required and may not be null, kind text is case-sensitive, sharedAuthorizationWith
// must name a known kind, and remediation must be text, not a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityStatusDecoding,
    ::testing::Values(
        StatusCase{R"({"kind":"mail","state":"granted","detail":"d"})", true},
        StatusCase{R"({"kind":"mail","state":"denied","detail":"d","remediation":null,"sharedAuthorizationWith":null})",
                   true},
        StatusCase{
            R"({"kind":"system_audio","state":"denied","detail":"d","remediation":"r","sharedAuthorizationWith":"screen_recording"})",
            true},
        StatusCase{R"({"kind":"mail","state":"granted"})", false},
        StatusCase{R"({"kind":"mail","state":"granted","detail":null})", false},
        StatusCase{R"({"kind":"Mail","state":"granted","detail":"d"})", false},
        StatusCase{R"({"kind":"mail","state":"granted","detail":"d","sharedAuthorizationWith":"nope"})", false},
        StatusCase{R"({"kind":"mail","state":"granted","detail":"d","remediation":7})", false}));

// detail differs only in normalization form, so the statuses stay equal. Setting remediation to an
// empty string makes it present where a holds nullopt, so they then differ.
TEST(CapabilityStatus, EqualityComparesEveryFieldWithCanonicalText)
{
    CapabilityStatus a{CapabilityKind::mail, CapabilityAuthorizationState::granted, QStringLiteral("caf\u00e9"),
                       std::nullopt, std::nullopt};
    CapabilityStatus b = a;
    b.detail = QStringLiteral("cafe\u0301");
    EXPECT_EQ(a, b);
    b.remediation = QString();
    EXPECT_NE(a, b);
}

} // namespace
