/*
 * Tests the vCard reader and writer: parsing bytes into a StoreContact, creating a new card from a
 * contact, and updating an existing card so that only changed properties are rewritten. The read
 * helper parses bytes, converts the first card with a fallback identifier for cards without UID,
 * and counts a failed parse as a test failure. The cases cover folded lines, escapes, grouped
 * labels, version 4 and LF-only files, and stray BEGIN or END lines. They also cover values
 * holding line breaks and separators, folding at 75 octets between characters, and the escape and
 * split helpers.
 */
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/platform/VCard.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A folded, opaque photo property, included so that an update of the fixture must carry every one
// of its physical lines through unchanged.
const QByteArray photoLine = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAgGBgcGBQgHBwcJCQgK\r\n"
                             " DBQNDAsLDBkSEx8dGh0eHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0dHR0d\r\n"
                             " HR0dHR0=\r\n";

// A card as a sync tool writes it: folded lines, escapes, a grouped label of the user's own
// and properties we do not model.
const QByteArray fixture = "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "PRODID:-//Sync Tool//EN\r\n"
                           "UID:abc-1\r\n"
                           "N:Doe;Jane;Q.;Dr.;\r\n"
                           "FN:Dr. Jane Q. Doe\r\n"
                           "ORG:Acme\\, Inc.;R&D;Lab 4\r\n"
                           "TITLE:Chief\\; Tester\r\n"
                           "NOTE:Line one\\nLine two\\, with comma\r\n"
                           + photoLine
                           + "TEL;TYPE=CELL,VOICE:+1 555 0100\r\n"
                             "item1.TEL:+1 555 0101\r\n"
                             "item1.X-ABLabel:Boat\\, phone\r\n"
                             "EMAIL;TYPE=INTERNET,HOME:jane@example.org\r\n"
                             "ADR;TYPE=WORK;CC=US:;;1 Main St\\nSuite 2;Springfield;IL;62701;USA\r\n"
                             "X-CUSTOM;X-PARAM=\"a:b\":keep me\r\n"
                             "END:VCARD\r\n";

// On a parse failure the test fails but an empty contact is still returned, so later expectations
// report differences instead of dereferencing an empty optional.
StoreContact read(const QByteArray& bytes, const QString& fallback = QStringLiteral("fallback"))
{
    const std::optional<VCard> card = VCard::parse(bytes);
    EXPECT_TRUE(card.has_value());
    return card ? card->contact(fallback) : StoreContact{};
}

TEST(VCardTest, ReadsTheModelledProperties)
{
    const StoreContact contact = read(fixture);
    EXPECT_EQ(contact.identifier, QStringLiteral("abc-1"));
    EXPECT_EQ(contact.givenName, QStringLiteral("Jane"));
    EXPECT_EQ(contact.middleName, QStringLiteral("Q."));
    EXPECT_EQ(contact.familyName, QStringLiteral("Doe"));
    // Backslash escapes are undone: the escaped comma reads as a comma and the escaped semicolon
    // in TITLE as a semicolon. ORG's second component is the department, and its third component
    // is not modelled.
    EXPECT_EQ(contact.organizationName, QStringLiteral("Acme, Inc."));
    EXPECT_EQ(contact.departmentName, QStringLiteral("R&D"));
    EXPECT_EQ(contact.jobTitle, QStringLiteral("Chief; Tester"));
    // TYPE=CELL maps to the label mobile. The grouped item1 TEL takes its label from the
    // item1.X-ABLabel line of the same group, with its escaped comma undone.
    EXPECT_EQ(contact.phoneNumbers,
              (QList<LabeledValue<QString>>{{QStringLiteral("mobile"), QStringLiteral("+1 555 0100")},
                                            {QStringLiteral("Boat, phone"), QStringLiteral("+1 555 0101")}}));
    EXPECT_EQ(contact.emailAddresses,
              (QList<LabeledValue<QString>>{{QStringLiteral("home"), QStringLiteral("jane@example.org")}}));
    // ADR's two empty leading components are dropped and the rest fill the address in the order
    // shown. The escaped n in the street becomes a real line break, and the last field, the ISO
    // country code, comes from the CC parameter.
    const LabeledValue<StorePostalAddress> address{QStringLiteral("work"),
                                                   {QStringLiteral("1 Main St\nSuite 2"), QStringLiteral("Springfield"),
                                                    QStringLiteral("IL"), QStringLiteral("62701"),
                                                    QStringLiteral("USA"), QStringLiteral("US")}};
    EXPECT_EQ(contact.postalAddresses, QList{address});
}

TEST(VCardTest, ReadsVersionFourAndLooseFiles)
{
    // LF line ends, a line that is no property, a version 4 TEL with a tel: URI and a quoted TYPE
    // list, and a second card after the first.
    const QByteArray card = "BEGIN:VCARD\n"
                            "VERSION:4.0\n"
                            "FN:Prince\n"
                            "not a property\n"
                            "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555-0100\n"
                            "item7.EMAIL:p@example.org\n"
                            "item7.X-ABLabel:_$!<Other>!$_\n"
                            "TEL;TYPE=fax:+1-555-0199\n"
                            "END:VCARD\n"
                            "BEGIN:VCARD\nUID:second\nEND:VCARD\n";
    const StoreContact contact = read(card, QStringLiteral("file-name"));
    // Without N the formatted name is the given name; without UID the fallback names it.
    EXPECT_EQ(contact.identifier, QStringLiteral("file-name"));
    EXPECT_EQ(contact.givenName, QStringLiteral("Prince"));
    EXPECT_EQ(contact.familyName, QString());
    // The tel: prefix is removed and the quoted voice,cell list still maps to mobile. A fax type
    // gives no label at all.
    EXPECT_EQ(contact.phoneNumbers,
              (QList<LabeledValue<QString>>{{QStringLiteral("mobile"), QStringLiteral("+1-555-0100")},
                                            {std::nullopt, QStringLiteral("+1-555-0199")}}));
    // The grouped label _$!<Other>!$_ reads as the plain label other.
    EXPECT_EQ(contact.emailAddresses,
              (QList<LabeledValue<QString>>{{QStringLiteral("other"), QStringLiteral("p@example.org")}}));

    // Input with no END line, empty input and bytes holding no card each give no card.
    EXPECT_FALSE(VCard::parse("BEGIN:VCARD\r\nFN:x\r\n").has_value());
    EXPECT_FALSE(VCard::parse("").has_value());
    EXPECT_FALSE(VCard::parse("\xff\xfe garbage").has_value());

    // New lines follow the file's own line ends, and unmodelled lines survive.
    StoreContact changed = contact;
    changed.jobTitle = QStringLiteral("Singer");
    // The new TITLE line goes right before the first END:VCARD with the file's own LF ending.
    // Every other byte is kept, the unreadable line and the second card included.
    const QByteArray updated = VCard::parse(card)->updated(contact, changed);
    QByteArray expected = card;
    expected.insert(expected.indexOf("END:VCARD"), "TITLE:Singer\n");
    EXPECT_EQ(updated, expected);
}

TEST(VCardTest, AnUpdateKeepsEveryUnchangedLineByteForByte)
{
    const StoreContact before = read(fixture);
    StoreContact after = before;
    // A title with a comma and a semicolon, two phones (one with a standard label, one with a
    // label of its own), an email equal to the existing one and a new address.
    after.jobTitle = QStringLiteral("Head, of; Tests");
    after.phoneNumbers.append({QStringLiteral("work"), QStringLiteral("+1 555 0102")});
    after.phoneNumbers.append({QStringLiteral("Yacht"), QStringLiteral("+1 555 0103")});
    after.emailAddresses.append({QStringLiteral("home"), QStringLiteral("jane@example.org")});
    after.postalAddresses.append(
        {QStringLiteral("home"), {QStringLiteral("2 Elm"), QString(), QString(), QString(), QString(), QString()}});
    const QByteArray updated = VCard::parse(fixture)->updated(before, after);

    QByteArray expected = fixture;
    // The changed TITLE line is replaced in place with its comma and semicolon escaped, while
    // added values go just before END:VCARD.
    expected.replace("TITLE:Chief\\; Tester\r\n", "TITLE:Head\\, of\\; Tests\r\n");
    // A standard label becomes an uppercase TYPE. The custom Yacht label gets group item2, the
    // number after the card's item1, plus a label line. The duplicate email is still written, and
    // ADR gets seven components with only the street set.
    expected.replace("END:VCARD\r\n", "TEL;TYPE=WORK:+1 555 0102\r\n"
                                      "item2.TEL:+1 555 0103\r\n"
                                      "item2.X-ABLabel:Yacht\r\n"
                                      "EMAIL;TYPE=HOME:jane@example.org\r\n"
                                      "ADR;TYPE=HOME:;;2 Elm;;;;\r\n"
                                      "END:VCARD\r\n");
    EXPECT_EQ(updated, expected);
    // Reading the result back gives exactly the new contact, so nothing written is lost or
    // doubled.
    EXPECT_EQ(read(updated), after);

    // Nothing changed: nothing rewritten.
    EXPECT_EQ(VCard::parse(fixture)->updated(before, before), fixture);
    // A department of its own keeps the organisation's further units.
    after = before;
    after.departmentName = QStringLiteral("QA");
    // Only the department component of ORG is replaced. The escaped organisation name and the
    // third unit keep their bytes.
    EXPECT_TRUE(VCard::parse(fixture)->updated(before, after).contains("\r\nORG:Acme\\, Inc.;QA;Lab 4\r\n"));
}

TEST(VCardTest, AStrayBeginOrEndLineHidesNoPropertyFromTheReaderOrTheWriter)
{
    // Each stray line names no component or a component other than the card. The reader must
    // neither end the card there nor treat what follows as a nested block that hides the TEL after
    // it.
    for (const QByteArray stray : {"END:", "BEGIN:X", "END:X", "BEGIN:", "BEGIN:VCALENDAR"}) {
        SCOPED_TRACE(stray.constData());
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:Jane\r\n" + stray
                                + "\r\nTEL;TYPE=CELL:+1 555 0101\r\nEND:VCARD\r\n";
        const StoreContact before = read(card);
        ASSERT_EQ(before.phoneNumbers.size(), 1);
        StoreContact after = before;
        after.emailAddresses.append({QStringLiteral("home"), QStringLiteral("jane@example.org")});
        const QByteArray saved = VCard::parse(card)->updated(before, after);
        EXPECT_EQ(read(saved), after);
        // The stray line and the TEL after it stay together, in order, in the saved bytes.
        EXPECT_TRUE(saved.contains(stray + "\r\nTEL;TYPE=CELL:+1 555 0101\r\n"));
    }
}

TEST(VCardTest, NoValueAddsAProperty)
{
    StoreContact contact;
    // Each value holds a line break followed by text shaped like an EMAIL property, or the
    // separators semicolon, comma and backslash.
    contact.identifier = QStringLiteral("id\r\nEMAIL:uid@evil");
    contact.givenName = QStringLiteral("Eve\nEMAIL:a@evil.example");
    contact.familyName = QStringLiteral("X;Y,Z\\");
    contact.phoneNumbers = {{QStringLiteral("Lab\r\nEMAIL:b@evil"), QStringLiteral("1\nEMAIL:c@evil")}};
    contact.postalAddresses = {{QStringLiteral("home"),
                                {QStringLiteral("S;t"), QString(), QString(), QString(), QString(),
                                 QStringLiteral("U\"S\r\nEMAIL:d@evil;x")}}};
    const QByteArray bytes = VCard::create(contact);
    // No output line begins with EMAIL, so no value broke out into a property of its own.
    EXPECT_FALSE(bytes.contains("\nEMAIL")) << bytes.toStdString();
    const StoreContact back = read(bytes);
    EXPECT_TRUE(back.emailAddresses.isEmpty());
    // A CRLF in a value reads back as a single LF, since escaping turns CRLF, CR and LF alike into
    // the escaped n.
    EXPECT_EQ(back.identifier, QStringLiteral("id\nEMAIL:uid@evil"));
    EXPECT_EQ(back.givenName, QStringLiteral("Eve\nEMAIL:a@evil.example"));
    EXPECT_EQ(back.familyName, QStringLiteral("X;Y,Z\\"));
    EXPECT_EQ(back.phoneNumbers.first().label, QStringLiteral("Lab\nEMAIL:b@evil"));
    EXPECT_EQ(back.phoneNumbers.first().value, QStringLiteral("1\nEMAIL:c@evil"));
    EXPECT_EQ(back.postalAddresses.first().value.street, QStringLiteral("S;t"));
    // Written as a parameter, the country code loses its quote and its line break, while its
    // semicolon and colon come back unchanged.
    EXPECT_EQ(back.postalAddresses.first().value.isoCountryCode, QStringLiteral("USEMAIL:d@evil;x"));
}

TEST(VCardTest, NewCardsAreVersionThreeWithNameAndRoundTrip)
{
    StoreContact contact;
    contact.identifier = QStringLiteral("8d1e2c4a-0000-4000-8000-000000000001");
    contact.givenName = QStringLiteral("Zoë");
    contact.organizationName = QStringLiteral("Ünïcödé Ltd");
    // Sixty two-octet é characters alone make 120 octets, so the TITLE line must fold several
    // times. The emoji sequence of several code points makes a cut inside a multi-octet character
    // possible unless the fold checks for it.
    contact.jobTitle = QString(60, u'é') + QStringLiteral("👩‍👩‍👧") + QString(40, u'x');
    contact.phoneNumbers = {{QStringLiteral("iPhone"), QStringLiteral("+49 30 1")}};
    const QByteArray bytes = VCard::create(contact);
    // A new card starts with VERSION 3.0 and UID, then an N with the given name as its second
    // component, FN equal to the given name, and ORG with an empty department.
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:8d1e2c4a-0000-4000-8000-000000000001\r\n"
                                 "N:;Zoë;;;\r\nFN:Zoë\r\nORG:Ünïcödé Ltd;\r\n"));
    // The custom label is written as TYPE=IPHONE and still reads back as iPhone, as the round-trip
    // check below requires.
    EXPECT_TRUE(bytes.contains("\r\nTEL;TYPE=IPHONE:+49 30 1\r\n"));
    EXPECT_EQ(read(bytes), contact);
    for (const QByteArray& line : bytes.split('\n')) {
        EXPECT_LE(line.size(), 76); // 75 octets and the carriage return
        // Each physical line must decode as UTF-8 on its own, so no fold may split a multi-octet
        // character.
        EXPECT_TRUE(text::decodeUtf8(line).has_value()) << line.toStdString();
    }
}

TEST(VCardTest, FoldingCutsAtSeventyFiveOctetsBetweenCharacters)
{
    // An empty line folds to the line end alone, and exactly 75 octets need no fold.
    EXPECT_EQ(VCard::fold("", "\r\n"), QByteArray("\r\n"));
    EXPECT_EQ(VCard::fold(QByteArray(75, 'a'), "\r\n"), QByteArray(75, 'a') + "\r\n");
    // At 76 octets the last octet moves to a continuation line that starts with a space. The given
    // line end, LF here, is used for both breaks.
    EXPECT_EQ(VCard::fold(QByteArray(76, 'a'), "\n"), QByteArray(75, 'a') + "\n " + "a\n");
    // A two-octet character that would straddle the 75th octet moves to the next line.
    const QByteArray line = QByteArray(74, 'a') + "é" + QByteArray(80, 'b');
    const QByteArray folded = VCard::fold(line, "\r\n");
    // The break comes after 74 octets, because é would occupy octets 75 and 76.
    EXPECT_TRUE(folded.startsWith(QByteArray(74, 'a') + "\r\n é"));
    for (const QByteArray& physical : folded.split('\n'))
        EXPECT_LE(physical.size(), 76);
    QByteArray unfolded = folded;
    // Removing each CRLF plus space restores the logical line exactly.
    unfolded.replace("\r\n ", "");
    EXPECT_EQ(unfolded, line + "\r\n");
}

TEST(VCardTest, EscapesAndSplits)
{
    // Backslash, comma and semicolon each get a backslash in front. CRLF, a lone CR and a lone LF
    // each become the escaped n.
    EXPECT_EQ(VCard::escapeText(QStringLiteral("a\\b,c;d\r\ne\rf\ng")), QStringLiteral("a\\\\b\\,c\\;d\\ne\\nf\\ng"));
    // splitValue splits only at unescaped separators and then unescapes each part. An empty part
    // between two separators is kept, and an escaped backslash becomes one backslash.
    EXPECT_EQ(VCard::splitValue(u"a\\;b;c\\nd;;e\\\\", u';'),
              QStringList({QStringLiteral("a;b"), QStringLiteral("c\nd"), QString(), QStringLiteral("e\\")}));
}

} // namespace
