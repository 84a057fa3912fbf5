/*
 * Checks PropertyList's XML reader, its binary reader and its binary writer. XML cases wrap a body
 * in a standard plist header and check that each element maps to the matching QVariant, and that
 * malformed or very deeply nested input throws PropertyListError. Binary cases round-trip values
 * through encodeBinary, read one hand-built date document in the layout of another writer, and
 * feed hostile documents built by binaryDocument. For those, parse must throw while
 * parseDictionary returns an empty map. Further tests cover NUL characters in UTF-16 text, objects
 * referenced many times, and values the writer cannot encode.
 */
#include "VeskShellCore/base/PropertyList.h"

#include <QDateTime>
#include <QSize>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>
#include <gtest/gtest.h>

#include <bit>

using namespace vesk;

namespace {

// Prepends the XML declaration, DOCTYPE and opening plist tag to the body and appends the closing
// tag, so cases need only spell the value elements.
QByteArray wrapped(const char* body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">")
           + body + "</plist>";
}

TEST(PropertyList, ReadsEveryValueType)
{
    // The body mixes the awkward forms: an entity inside a string, a self-closing empty string, an
    // integer padded with spaces, the qint64 maximum, a UTC date, base64 data split over lines,
    // and nested empty containers.
    const QVariant value = PropertyList::parse(wrapped(R"(
        <dict>
            <key>text</key><string>a &amp; b</string>
            <key>empty</key><string/>
            <key>count</key><integer> -42 </integer>
            <key>large</key><integer>9223372036854775807</integer>
            <key>ratio</key><real>2.5</real>
            <key>on</key><true/>
            <key>off</key><false/>
            <key>when</key><date>2024-03-01T12:30:00Z</date>
            <key>blob</key><data>
                aGVs
                bG8=
            </data>
            <key>list</key><array><string>x</string><array/><dict/></array>
        </dict>)"));

    ASSERT_EQ(value.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map.value("text"), QVariant(QStringLiteral("a & b")));
    EXPECT_EQ(map.value("empty"), QVariant(QString()));
    // Integers always come back as qint64, so the padded -42 must compare equal to a qint64
    // variant.
    EXPECT_EQ(map.value("count"), QVariant(qint64(-42)));
    EXPECT_EQ(map.value("large"), QVariant(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(map.value("ratio"), QVariant(2.5));
    EXPECT_EQ(map.value("on"), QVariant(true));
    EXPECT_EQ(map.value("off"), QVariant(false));
    EXPECT_EQ(map.value("when").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(12, 30), Qt::UTC));
    // The line break and indentation inside data are skipped before base64 decoding.
    EXPECT_EQ(map.value("blob"), QVariant(QByteArrayLiteral("hello")));
    const QVariantList list = map.value("list").toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0), QVariant(QStringLiteral("x")));
    EXPECT_EQ(list.at(1).typeId(), QMetaType::QVariantList);
    EXPECT_EQ(list.at(2).typeId(), QMetaType::QVariantMap);
}

TEST(PropertyList, ReadsABareValueWithoutThePlistElement)
{
    // A value element at the root without the surrounding plist element is read directly.
    EXPECT_EQ(PropertyList::parse("<array><true/></array>"), QVariant(QVariantList{true}));
}

struct MalformedCase {
    const char* name;
    QByteArray xml;
    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedPropertyList : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPropertyList, IsAnErrorNotACrash)
{
    EXPECT_THROW(PropertyList::parse(GetParam().xml), PropertyListError);
}

// Builds depth opening array tags followed by depth closing ones, so the nesting is well-formed
// and only its depth is at fault.
QByteArray deeplyNested(int depth)
{
    return QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth);
}

// The garbage literal is split so the \x7f escape ends before the following E, which is itself a
// hex digit, and its size is given explicitly because it starts with a NUL. chopped(8) removes the
// 8-character closing plist tag, leaving the dict unclosed. Each remaining case breaks one
// structural or value rule, and the 100000-level nesting must be refused as an error rather than
// crash.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPropertyList,
    ::testing::Values(MalformedCase{"empty", ""},
                      MalformedCase{"garbage", QByteArray("\x00\xff\x7f"
                                                          "ELF\x02\x01",
                                                          9)},
                      MalformedCase{"not XML", "{\"json\": true}"},
                      MalformedCase{"unclosed", wrapped("<dict><key>a</key><string>b</string>").chopped(8)},
                      MalformedCase{"empty plist", wrapped("")}, MalformedCase{"two roots", wrapped("<true/><false/>")},
                      MalformedCase{"unknown element", wrapped("<set/>")},
                      MalformedCase{"key outside dict", wrapped("<key>a</key>")},
                      MalformedCase{"value without key", wrapped("<dict><string>b</string></dict>")},
                      MalformedCase{"key without value", wrapped("<dict><key>a</key></dict>")},
                      MalformedCase{"stray text", wrapped("<array>loose<true/></array>")},
                      MalformedCase{"element inside string", wrapped("<string>a<true/></string>")},
                      MalformedCase{"text inside boolean", wrapped("<true>yes</true>")},
                      MalformedCase{"integer not a number", wrapped("<integer>12a</integer>")},
                      MalformedCase{"integer overflow", wrapped("<integer>9223372036854775808</integer>")},
                      MalformedCase{"real not a number", wrapped("<real>two</real>")},
                      MalformedCase{"bad date", wrapped("<date>yesterday</date>")},
                      MalformedCase{"bad base64", wrapped("<data>a$b=</data>")},
                      MalformedCase{"nested too deeply", wrapped(deeplyNested(100000))}));

} // namespace

namespace {

TEST(PropertyListBinary, RoundTripsEveryValueType)
{
    // The blob holds a NUL and a 0xff byte, with its length given explicitly so the leading NUL
    // does not end it.
    const QVariantMap value{
        {"text", QStringLiteral("a & b \u00e9")},
        {"empty", QString()},
        {"count", qint64(-42)},
        {"large", std::numeric_limits<qint64>::max()},
        {"ratio", 2.5},
        {"on", true},
        {"off", false},
        {"when", QDateTime(QDate(2024, 3, 1), QTime(12, 30), Qt::UTC)},
        {"blob", QByteArray("\0hello\xff", 7)},
        {"list", QVariantList{QStringLiteral("x"), QVariantList(), QVariantMap()}},
    };
    const QByteArray encoded = PropertyList::encodeBinary(value);
    // parse recognises the binary form by its signature, and parseDictionary returns the same
    // top-level map.
    EXPECT_TRUE(encoded.startsWith("bplist00"));
    EXPECT_EQ(PropertyList::parse(encoded), QVariant(value));
    EXPECT_EQ(PropertyList::parseDictionary(encoded), value);
}

// Binary dates are seconds from 2001 as a double: far beyond what 32 bits of seconds hold.
TEST(PropertyListBinary, DatesRoundTripFarFromTwoThousandOne)
{
    // Dates before 1970, at 2001 itself, with millisecond fractions and up to the year 3000 must
    // all survive the double representation.
    const QDateTime dates[] = {
        QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 250), Qt::UTC),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2040, 6, 1), QTime(12, 34, 56, 789), Qt::UTC),
        QDateTime(QDate(3000, 1, 1), QTime(0, 0), Qt::UTC),
    };
    QVariantList list;
    for (const QDateTime& date : dates)
        list.append(date);
    // The same date twice, and reals of the values dates take inside libplist.
    list.append(dates[0]);
    list.append(0.0);
    list.append(1.0);
    // The list must come back unchanged: both copies of the date stay dates, the reals stay
    // doubles, and milliseconds are kept.
    EXPECT_EQ(PropertyList::parse(PropertyList::encodeBinary(list)), QVariant(list));

    // One date, 1900-01-01, as another program writes it: marker, big-endian double, offset
    // table, trailer.
    QByteArray document("bplist00\x33", 9);
    document.append(8, '\0');
    // 1900-01-01 lies 36890 days before 2001-01-01, and 36890 × 86400 gives 3187296000 seconds,
    // negative because it comes earlier.
    qToBigEndian<quint64>(std::bit_cast<quint64>(-3187296000.0), document.data() + 9);
    // The one-entry offset table holds 8, the position of the marker just after the 8-byte
    // signature.
    document.append('\x08');
    QByteArray trailer(32, '\0');
    // Trailer bytes 6 and 7 give one-byte offsets and references, bytes 8 to 15 the object count
    // of 1, bytes 16 to 23 the top object 0, and bytes 24 to 31 the table offset 17, which is 9
    // plus the 8 bytes of the double.
    trailer[6] = 1;
    trailer[7] = 1;
    qToBigEndian<quint64>(1, trailer.data() + 8);
    qToBigEndian<quint64>(17, trailer.data() + 24);
    document.append(trailer);
    EXPECT_EQ(PropertyList::parse(document), QVariant(dates[0]));
}

TEST(PropertyListBinary, MalformedIsAnErrorNotACrash)
{
    // Every prefix, from the bare 8-byte signature up to one byte short of the full document, must
    // be refused.
    const QByteArray valid = PropertyList::encodeBinary(QVariantMap{{"a", QVariantList{1, 2}}});
    for (qsizetype cut = 8; cut < valid.size(); ++cut)
        EXPECT_THROW(PropertyList::parse(valid.left(cut)), PropertyListError) << cut;
    // A trailer announcing more objects than any of our documents holds is refused up front.
    QByteArray huge = valid;
    // The last 32 bytes are the trailer, so size minus 24 is its object count field.
    qToBigEndian<quint64>(1'000'000, huge.data() + huge.size() - 24);
    EXPECT_THROW(PropertyList::parse(huge), PropertyListError);
    // parseDictionary reports a bare signature as an empty map instead of throwing.
    EXPECT_EQ(PropertyList::parseDictionary("bplist00"), QVariantMap());
}

// A binary document of these objects, numbered in order, with two-byte offsets and one-byte
// references.
QByteArray binaryDocument(const QList<QByteArray>& objects, quint64 top = 0)
{
    // Each object's offset is recorded as two big-endian bytes before the object is appended, so
    // table entry i points at object i.
    QByteArray document("bplist00");
    QByteArray table;
    for (const QByteArray& object : objects) {
        table.append(char(document.size() >> 8));
        table.append(char(document.size()));
        document.append(object);
    }
    const quint64 tableOffset = quint64(document.size());
    document.append(table);
    // Trailer layout as in the date test: byte 6 offset size 2, byte 7 reference size 1, then the
    // object count, the top object and the table offset as big-endian 64-bit fields.
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 1;
    qToBigEndian<quint64>(quint64(objects.size()), trailer.data() + 8);
    qToBigEndian<quint64>(top, trailer.data() + 16);
    qToBigEndian<quint64>(tableOffset, trailer.data() + 24);
    return document + trailer;
}

// Turns a list of byte values into raw bytes; each int is narrowed to char, so values above 0x7f
// keep their bit pattern.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

struct HostileCase {
    const char* name;
    QByteArray document;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileBinaryPropertyList : public ::testing::TestWithParam<HostileCase> {};

// Both entry points see each document: parse must throw PropertyListError and parseDictionary must
// return an empty map, with no abort in either.
TEST_P(HostileBinaryPropertyList, IsAnErrorNotAnAbort)
{
    EXPECT_THROW(PropertyList::parse(GetParam().document), PropertyListError);
    EXPECT_EQ(PropertyList::parseDictionary(GetParam().document), QVariantMap());
}

// A one-character string object; the NUL test below shows it reads as "a".
const QByteArray stringA = bytes({0x51, 'a'});

// References in these objects are indices into the object list. The cases build cycles (a dict
// holding itself, three arrays holding each other in a ring), container keys, references and a top
// object past the last index, length fields far larger than the document, and a document with no
// objects at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileBinaryPropertyList,
    ::testing::Values(
        HostileCase{"dict key is the dict itself", binaryDocument({bytes({0xd1, 0, 1}), stringA})},
        HostileCase{"dict key is a dict", binaryDocument({bytes({0xd1, 1, 2}), bytes({0xd0}), stringA})},
        HostileCase{"dict key is an array", binaryDocument({bytes({0xd1, 1, 2}), bytes({0xa0}), stringA})},
        HostileCase{"dict key is an integer", binaryDocument({bytes({0xd1, 1, 2}), bytes({0x10, 5}), stringA})},
        HostileCase{"dict value is the dict itself", binaryDocument({bytes({0xd1, 1, 0}), stringA})},
        HostileCase{"arrays holding each other",
                    binaryDocument({bytes({0xa1, 1}), bytes({0xa1, 2}), bytes({0xa1, 0})})},
        HostileCase{"reference past the objects", binaryDocument({bytes({0xa1, 7}), stringA})},
        HostileCase{"dict key reference past the objects", binaryDocument({bytes({0xd1, 9, 1}), stringA})},
        HostileCase{"top object past the objects", binaryDocument({stringA}, 3)},
        HostileCase{"offset into the trailer",
                    [] {
                        QByteArray document = binaryDocument({stringA});
                        // The last 8 bytes give the offset table's position; index + 1 is the low
                        // byte of the first two-byte entry, so the only object's offset is
                        // replaced by a position 4 bytes before the end, inside the trailer.
                        document[qsizetype(qFromBigEndian<quint64>(document.constData() + document.size() - 8)) + 1]
                            = char(document.size() - 4);
                        return document;
                    }()},
        HostileCase{"offset before the signature",
                    [] {
                        QByteArray document = binaryDocument({stringA});
                        // An offset of 2 lands inside the 8-byte signature instead of on an
                        // object.
                        document[qsizetype(qFromBigEndian<quint64>(document.constData() + document.size() - 8)) + 1]
                            = 2;
                        return document;
                    }()},
        HostileCase{"string longer than the document", binaryDocument({bytes({0x5f, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff,
                                                                             0xff, 0xff, 0xff})})},
        HostileCase{"UTF-16 string longer than the document",
                    binaryDocument({bytes({0x6f, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})})},
        HostileCase{"array with more references than bytes",
                    binaryDocument({bytes({0xaf, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})})},
        HostileCase{"count that is not an integer", binaryDocument({bytes({0x5f, 0x51, 'a'})})},
        HostileCase{"integer of 256 bytes", binaryDocument({bytes({0x18, 1})})},
        HostileCase{"date out of range", binaryDocument({bytes({0x33, 0x7f, 0xf0, 0, 0, 0, 0, 0, 0})})},
        HostileCase{"unknown marker", binaryDocument({bytes({0xf0})})},
        HostileCase{"no objects", binaryDocument({})}));

// libplist's reader handed these over and then asserted on them, ending the process.
TEST(PropertyListBinary, ReadsANulInsideAUtf16StringOrKey)
{
    // A UTF-16 string whose second character is U+0000, read once as an array element and once as
    // a dictionary key.
    const QByteArray nul = bytes({0x62, 0, 'a', 0, 0});
    const QString withNul = QStringLiteral("a") + QChar(0);
    EXPECT_EQ(PropertyList::parse(binaryDocument({bytes({0xa1, 1}), nul})), QVariant(QVariantList{withNul}));
    EXPECT_EQ(PropertyList::parseDictionary(binaryDocument({bytes({0xd1, 1, 2}), nul, stringA})),
              (QVariantMap{{withNul, QStringLiteral("a")}}));
}

// An object many others hold is read once: a chain of arrays each holding the next twice
// stands for 2^100 values.
TEST(PropertyListBinary, ReadsAnObjectManyHoldOnce)
{
    QList<QByteArray> objects;
    constexpr int levels = 100;
    // Object level holds two references to object level + 1, and object 100 is the string, so
    // expanding every reference separately would produce 2^100 leaves.
    for (int level = 0; level < levels; ++level)
        objects.append(bytes({0xa2, level + 1, level + 1}));
    objects.append(stringA);
    QVariant value = PropertyList::parse(binaryDocument(objects));
    // Following index 1 down all 100 levels must reach the shared string.
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(value.typeId(), QMetaType::QVariantList);
        value = value.toList().at(1);
    }
    EXPECT_EQ(value, QVariant(QStringLiteral("a")));
}

TEST(PropertyListBinary, RefusesValuesItCannotHold)
{
    // QSize has no property list form, so encodeBinary throws instead of writing something.
    EXPECT_THROW(PropertyList::encodeBinary(QVariant::fromValue(QSize(1, 2))), PropertyListError);
}

} // namespace
