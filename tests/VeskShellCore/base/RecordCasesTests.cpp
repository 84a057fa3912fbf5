/*
 * Defines the bodies of three parameterized record suites whose cases come from the shared record
 * fixtures. Encoding compares an encoded record with its expected JSON as compact text and checks
 * it reads back equal. Refusal expects a DecodingError whose kind, path and rejected text match
 * the case, and equality checks a comparison against its expected outcome.
 */
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_P(RecordEncoding, WritesExactlyTheFixtureAndReadsItBack)
{
    const EncodingCase& c = GetParam();
    const QJsonObject expected = parseObject(c.expectedJson.constData());
    ASSERT_FALSE(expected.isEmpty()) << "fixture is not a JSON object";
    // Comparing compact text as std::string makes a mismatch print both documents.
    EXPECT_EQ(compact(c.encode()).toStdString(), compact(expected).toStdString());
    EXPECT_TRUE(c.readsBackEqual(expected));
}

TEST_P(RecordRefusal, FailsWithKindAndPath)
{
    const RefusalCase& c = GetParam();
    try {
        c.decode(c.input);
        FAIL() << "the record was read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.description().toStdString();
        EXPECT_EQ(error.path().toStdString(), c.path.toStdString());
        EXPECT_EQ(error.rejectedText().toStdString(), c.rejected.toStdString());
    }
}

TEST_P(RecordEquality, ComparesFieldByField)
{
    EXPECT_EQ(GetParam().equal(), GetParam().expected);
}

} // namespace vesk::testing
