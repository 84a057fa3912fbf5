/*
 * Exercises VeskContactsOperations against an in-memory contact store and a consent authority
 * built from a ledger file in a temporary folder and a scripted prompt. Each test builds a fresh
 * operations object from the fixture's shared pointers, so replacing `authority` or editing
 * `contents` before a call changes what that call sees. The tests cover blank input being rejected
 * before any consent prompt, how each consent state maps to an error, field-by-field query
 * matching, localized sorting, label translation in both directions, and how saves create or
 * update store entries. Errors are checked through `expectFailure`, which demands a PlatformError
 * with an exact domain, code and description.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskContactsOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeConsentPrompt.h"
#include "tests/support/InMemoryContactStore.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::FakeConsentPrompt;
using vesk::testing::InMemoryContactStore;

namespace {

// Sets only the identifier and names, so every other field keeps its default; the matching tests
// rely on this when they add a single phone, email or address to a contact.
StoreContact person(const QString& identifier, const QString& given, const QString& family = QString())
{
    StoreContact contact;
    contact.identifier = identifier;
    contact.givenName = given;
    contact.familyName = family;
    return contact;
}

LabeledValue<QString> labelled(const QString& value, std::optional<QString> label = std::nullopt)
{
    return {std::move(label), value};
}

// Passes only if awaiting the task throws PlatformError. A normal return is recorded as a failure
// that names the expected description, and an exception of any other type propagates out of the
// test.
template <class Task>
void expectFailure(Task&& task, const QString& domain, qint64 code, const QString& description)
{
    try {
        awaitResult(std::forward<Task>(task));
        ADD_FAILURE() << "no error; expected " << description.toStdString();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), domain);
        // Prints the actual description when the code differs, so a wrong error can be identified
        // from this check alone.
        EXPECT_EQ(error.code(), code) << error.description().toStdString();
        EXPECT_EQ(error.description(), description);
    }
}

// The domain expected on errors that the operations raise themselves; errors from the store keep
// the store's own domain, as the last test checks.
const QString operationsDomain = QStringLiteral("VeskContactsOperations");

class VeskContactsOperationsTest : public ::testing::Test {
protected:
    // Every test starts with Contacts recorded as authorized, so only a test that deletes or
    // rewrites the ledger file can reach the prompt.
    void SetUp() override { ledger->record(CapabilityKind::contacts, PrivacyConsent::authorized); }

    VeskContactsOperations operations() const
    {
        // The store factory captures the shared Contents pointer by value, so every store it makes
        // reads and writes the same contents the test inspects. The locale is fixed to US English
        // so that results do not depend on the machine's locale.
        return VeskContactsOperations(
            authority, [contents = contents] { return std::make_shared<InMemoryContactStore>(contents); },
            [] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    }

    QStringList searchNames(const QString& query) const
    {
        QStringList names;
        // Keeps the order of the response; the tests compare these lists exactly, so that order is
        // part of what they check.
        for (const CapabilityContactEntry& entry : awaitResult(operations().searchContacts(query, bundle)).contacts)
            names.append(entry.name);
        return names;
    }

    CapabilityContactSaveResponse save(const CapabilityContactSaveRequest& request) const
    {
        return awaitResult(operations().saveContact(request, bundle));
    }

    // Member order matters: `dir` must exist before `ledger` takes a path inside it, and `ledger`
    // and `prompt` must exist before `authority` is built from them.
    QTemporaryDir dir;
    std::shared_ptr<PrivacyConsentLedger> ledger
        = std::make_shared<PrivacyConsentLedger>(dir.filePath(QStringLiteral("privacy-consent.json")));
    // The default prompt refuses. A test that clears consent without replacing the prompt would
    // therefore see a denial.
    std::shared_ptr<FakeConsentPrompt> prompt = std::make_shared<FakeConsentPrompt>(ConsentAnswer::refused);
    std::shared_ptr<PrivacyConsentAuthority> authority = std::make_shared<PrivacyConsentAuthority>(ledger, prompt);
    std::shared_ptr<InMemoryContactStore::Contents> contents = std::make_shared<InMemoryContactStore::Contents>();
    // The responses report the last component of this path as brokerPath and the full path as
    // bundlePath.
    Bundle bundle{QStringLiteral("/Applications/Vesk.app")};
};

TEST_F(VeskContactsOperationsTest, BlankInputFailsBeforeAnyQuestion)
{
    // With the ledger gone, any consent check would have to ask the prompt, so an empty `asked()`
    // at the end shows that validation runs before the consent check.
    QFile::remove(ledger->path());
    // Whitespace made of spaces, newlines and tabs counts as blank and gives code 400.
    expectFailure(operations().searchContacts(QStringLiteral(" \n\t "), bundle), operationsDomain, 400,
                  QStringLiteral("Contact search query is required."));
    CapabilityContactSaveRequest request;
    request.name = QStringLiteral("   ");
    expectFailure(operations().saveContact(request, bundle), operationsDomain, 400,
                  QStringLiteral("Contact name is required."));
    // A target id does not exempt the request from the name check, even though an update later
    // ignores the requested name.
    request.targetId = QStringLiteral("c1");
    expectFailure(operations().saveContact(request, bundle), operationsDomain, 400,
                  QStringLiteral("Contact name is required."));
    EXPECT_TRUE(prompt->asked().isEmpty());
}

TEST_F(VeskContactsOperationsTest, AccessFollowsTheConsent)
{
    const QString denied = QStringLiteral(
        "Contacts access was denied for Vesk. Enable Contacts access in System Settings and try again.");
    struct Case {
        std::optional<PrivacyConsent> consent; // absent: nobody decided
        std::optional<ConsentAnswer> answer;
        qint64 code; // 0: access passes
        QString sentence;
    };
    // With a recorded consent the prompt is never consulted, so its answer is left empty. Without
    // one, the prompt decides, and a refusal produces the same sentence as a recorded denial.
    const QList<Case> cases{
        {PrivacyConsent::denied, std::nullopt, 403, denied},
        {PrivacyConsent::restricted, std::nullopt, 403,
         QStringLiteral("Contacts access is restricted by macOS or device policy.")},
        {std::nullopt, ConsentAnswer::refused, 403, denied},
        {std::nullopt, ConsentAnswer::allowed, 0, QString()},
    };
    for (const Case& c : cases) {
        QFile::remove(ledger->path());
        if (c.consent)
            ledger->record(CapabilityKind::contacts, *c.consent);
        // Both must be replaced, because operations() captures `authority`, and the authority
        // holds the prompt it was built with.
        prompt = std::make_shared<FakeConsentPrompt>(c.answer);
        authority = std::make_shared<PrivacyConsentAuthority>(ledger, prompt);
        if (c.code == 0) {
            EXPECT_NO_THROW(awaitResult(operations().searchContacts(QStringLiteral("x"), bundle)));
        } else {
            expectFailure(operations().searchContacts(QStringLiteral("x"), bundle), operationsDomain, c.code,
                          c.sentence);
            // A search refused at the consent step must leave the store's write counter at zero.
            EXPECT_EQ(contents->writes, 0);
        }
        // The prompt is asked exactly once when no decision was recorded, and never when one was.
        EXPECT_EQ(prompt->asked().size(), c.consent ? 0 : 1);
    }
    // A ledger value outside the known states gives 500 rather than being treated as a denial.
    writeTestFile(ledger->path(), R"({"contacts":"write_only"})");
    expectFailure(operations().searchContacts(QStringLiteral("x"), bundle), operationsDomain, 500,
                  QStringLiteral("Contacts authorization returned an unknown state."));
}

TEST_F(VeskContactsOperationsTest, MatchingTestsEveryFieldInOrder)
{
    StoreContact cafe = person(QStringLiteral("1"), QString());
    cafe.organizationName = QStringLiteral("Café Zürich");
    StoreContact phone = person(QStringLiteral("2"), QStringLiteral("Phone"), QStringLiteral("Owner"));
    phone.phoneNumbers = {labelled(QStringLiteral("+1 (555) 0102"))};
    StoreContact local = person(QStringLiteral("3"), QStringLiteral("Local"));
    local.phoneNumbers = {labelled(QStringLiteral("555 0102"))};
    // A whitespace-only given name with no other name fields is listed as "Unnamed Contact", and
    // the "unnamed" query matches that fallback text.
    StoreContact unnamed = person(QStringLiteral("4"), QStringLiteral("  "));
    StoreContact mail = person(QStringLiteral("5"), QStringLiteral("Mail"));
    mail.emailAddresses = {labelled(QStringLiteral("ANNA@Example.org"))};
    StoreContact postal = person(QStringLiteral("6"), QStringLiteral("Postal"));
    // Address parts follow the struct's declaration order. The Postal cases show that city and
    // postal code are searched, with the accent of Genève folded away.
    postal.postalAddresses = {{std::nullopt,
                               {QStringLiteral("1 Rue"), QStringLiteral("Genève"), QString(), QStringLiteral("1201"),
                                QStringLiteral("Switzerland"), QString()}}};
    StoreContact arabic = person(QStringLiteral("7"), QStringLiteral("Arabic"));
    arabic.phoneNumbers = {labelled(QStringLiteral("٠١٢٣"))};
    // The store order here differs from the expected result order; results come back sorted by
    // name.
    contents->contacts = {cafe, phone, local, unnamed, mail, postal, arabic};

    struct Case {
        QString query;
        QStringList names;
    };
    // "cafe" and "  ZURICH " both find "Café Zürich", so matching ignores case, diacritics and
    // surrounding whitespace. A query with any digit is reduced to its digits: "555-0102" becomes
    // 5550102, which appears in both stored numbers, while "+1 555 0102" becomes 15550102, which
    // only Phone Owner's +1 number contains. This reduction is also why "geneve 1201" finds
    // Postal.
    const QList<Case> cases{
        {QStringLiteral("cafe"), {QStringLiteral("Café Zürich")}},
        {QStringLiteral("  ZURICH "), {QStringLiteral("Café Zürich")}},
        {QStringLiteral("555-0102"), {QStringLiteral("Local"), QStringLiteral("Phone Owner")}},
        // The stored digits do not hold the query's leading 1.
        {QStringLiteral("+1 555 0102"), {QStringLiteral("Phone Owner")}},
        // Any digit in the query matches on digits alone.
        {QStringLiteral("Suite 5"), {QStringLiteral("Local"), QStringLiteral("Phone Owner")}},
        {QStringLiteral("unnamed"), {QStringLiteral("Unnamed Contact")}},
        {QStringLiteral("anna@example"), {QStringLiteral("Mail")}},
        {QStringLiteral("geneve 1201"), {QStringLiteral("Postal")}},
        {QStringLiteral("1201\nSwitz"), {QStringLiteral("Postal")}},
        // Digits of any script count.
        {QStringLiteral("١٢"), {QStringLiteral("Arabic")}},
        {QStringLiteral("nobody"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(searchNames(c.query), c.names) << c.query.toStdString();

    const CapabilityContactsSearchResponse found = awaitResult(operations().searchContacts(u" cafe "_qs, bundle));
    // The response echoes the trimmed query, not the raw one.
    EXPECT_EQ(found.query, QStringLiteral("cafe"));
    EXPECT_EQ(found.brokerPath, QStringLiteral("Vesk.app"));
    EXPECT_EQ(found.bundlePath, QStringLiteral("/Applications/Vesk.app"));
    EXPECT_EQ(found.detail, QStringLiteral("Searched the local macOS Contacts database."));
    // An empty result keeps the same response shape but gets its own detail sentence.
    EXPECT_EQ(awaitResult(operations().searchContacts(u"nobody"_qs, bundle)).detail,
              QStringLiteral("No Contacts matched the query."));
}

TEST_F(VeskContactsOperationsTest, SortsByLocalizedNameAndKeepsTheStoreOrderOfEqualNames)
{
    // The query "e" matches zoe and Émile. Émile is expected first, so the order is by localized
    // collation and not by code point, where É would sort after z.
    contents->contacts = {person(u"1"_qs, u"zoe"_qs), person(u"2"_qs, u"Émile"_qs), person(u"3"_qs, u"ann"_qs),
                          person(u"4"_qs, u"Ann"_qs), person(u"5"_qs, u"bob"_qs)};
    QStringList ids;
    for (const CapabilityContactEntry& entry : awaitResult(operations().searchContacts(u"e"_qs, bundle)).contacts)
        ids.append(entry.id);
    EXPECT_EQ(ids, QStringList({u"2"_qs, u"1"_qs}));
    ids.clear();
    // The query "n" matches ann, Ann and Anne. ann and Ann keep their store order 3 then 4, so the
    // sort treats them as equal and is stable; Anne, appended last, follows them.
    contents->contacts.append(person(u"6"_qs, u"Anne"_qs));
    for (const CapabilityContactEntry& entry : awaitResult(operations().searchContacts(u"n"_qs, bundle)).contacts)
        ids.append(entry.id);
    EXPECT_EQ(ids, QStringList({u"3"_qs, u"4"_qs, u"6"_qs}));
}

TEST_F(VeskContactsOperationsTest, DigitsOnlyWalksCodePoints)
{
    // Characters are judged per code point, not per UTF-16 unit. Non-decimal numerals such as ½
    // and ① are kept, and 𝟙, which takes two UTF-16 units, comes through whole, while punctuation,
    // spaces and the letter x are dropped.
    EXPECT_EQ(VeskContactsOperations::digitsOnly(u"+1 (555) ½ ① 𝟙x"_qs), u"1555½①𝟙"_qs);
}

TEST_F(VeskContactsOperationsTest, LabelsBothWays)
{
    // A missing or blank stored label reads as "other"; known constants and free text come back
    // trimmed but otherwise unchanged.
    const struct {
        std::optional<QString> stored;
        QString readable;
    } readable[]{
        {std::nullopt, u"other"_qs},  {u"  "_qs, u"other"_qs},    {u"iPhone"_qs, u"iPhone"_qs},
        {u"mobile"_qs, u"mobile"_qs}, {u" main "_qs, u"main"_qs}, {u"home"_qs, u"home"_qs},
        {u"work"_qs, u"work"_qs},     {u"other"_qs, u"other"_qs}, {u" Boat phone "_qs, u"Boat phone"_qs},
    };
    for (const auto& c : readable)
        EXPECT_EQ(VeskContactsOperations::readableLabel(c.stored), c.readable);

    // Known names match after trimming and case folding, and "Cell", "CELLPHONE", "Office" and
    // "wörk" map to their constants. "cell phone", with a space, is not an alias and is stored as
    // given; a blank label takes the fallback argument.
    const struct {
        QString label;
        QString stored;
    } native[]{
        {u"Cell"_qs, u"mobile"_qs},           {u"CELLPHONE"_qs, u"mobile"_qs}, {u" Mobile "_qs, u"mobile"_qs},
        {u"iphone"_qs, u"iPhone"_qs},         {u"MAIN"_qs, u"main"_qs},        {u"Home"_qs, u"home"_qs},
        {u"Office"_qs, u"work"_qs},           {u"wörk"_qs, u"work"_qs},        {u"Other"_qs, u"other"_qs},
        {u"cell phone"_qs, u"cell phone"_qs}, {u" Bürö "_qs, u"Bürö"_qs},      {u" "_qs, u"DEFAULT"_qs},
    };
    for (const auto& c : native)
        EXPECT_EQ(VeskContactsOperations::nativeLabel(c.label, u"DEFAULT"_qs), c.stored) << c.label.toStdString();
    // Each readable label maps back to its own constant.
    for (const char* label : {ContactLabel::iPhone, ContactLabel::mobile, ContactLabel::main, ContactLabel::home,
                              ContactLabel::work, ContactLabel::other}) {
        const QString text = QString::fromLatin1(label);
        // Every stored constant survives a round trip through readableLabel and nativeLabel
        // unchanged.
        EXPECT_EQ(VeskContactsOperations::nativeLabel(VeskContactsOperations::readableLabel(text), u"x"_qs), text);
    }
}

TEST_F(VeskContactsOperationsTest, CreatesWithTheNameSplitAndLabelDefaults)
{
    CapabilityContactSaveRequest request;
    // A blank target id counts as no target, so this request creates a new contact.
    request.targetId = QStringLiteral("   ");
    // Runs of whitespace collapse, the last word becomes the family name and the rest the given
    // name; the middle name stays empty.
    request.name = QStringLiteral("  Mary   Ann\tSmith ");
    request.organization = QStringLiteral(" Acme ");
    request.jobTitle = QStringLiteral("  ");
    // An empty label becomes mobile. The "Cell" entry has a blank value, so it is dropped entirely
    // rather than stored empty.
    request.phones = QList<CapabilityContactField>{
        {u""_qs, u" 555 1 "_qs}, {u"Cell"_qs, u"  "_qs}, {u"cell phone"_qs, u"555 2"_qs}};
    // An email with no label is stored as work, unlike a phone, which defaults to mobile.
    request.emails = QList<CapabilityContactField>{{u""_qs, u"m@example.org"_qs}};
    // Only the first address survives. The second holds just a state and a country, and the third
    // just the last field, so neither is enough on its own to store an address. The first
    // address's empty label becomes work.
    request.addresses = QList<CapabilityContactAddress>{
        {u""_qs, u" 1 Main St "_qs, u"Springfield"_qs, u"IL"_qs, u"62701"_qs, std::nullopt, u"us"_qs, std::nullopt},
        {u"home"_qs, std::nullopt, std::nullopt, u"IL"_qs, std::nullopt, std::nullopt, u"US"_qs, std::nullopt},
        {u"home"_qs, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         u"1 Main St"_qs},
    };
    // The note is not written to the store, and the response reports no note.
    request.note = QStringLiteral("never stored");
    const CapabilityContactSaveResponse response = save(request);

    ASSERT_EQ(contents->contacts.size(), 1);
    const StoreContact& stored = contents->contacts.first();
    EXPECT_EQ(stored.givenName, u"Mary Ann"_qs);
    EXPECT_EQ(stored.familyName, u"Smith"_qs);
    EXPECT_EQ(stored.middleName, QString());
    EXPECT_EQ(stored.organizationName, u"Acme"_qs);
    EXPECT_EQ(stored.jobTitle, QString());
    EXPECT_EQ(stored.phoneNumbers, (QList<LabeledValue<QString>>{labelled(u"555 1"_qs, u"mobile"_qs),
                                                                 labelled(u"555 2"_qs, u"cell phone"_qs)}));
    EXPECT_EQ(stored.emailAddresses, (QList<LabeledValue<QString>>{labelled(u"m@example.org"_qs, u"work"_qs)}));
    ASSERT_EQ(stored.postalAddresses.size(), 1);
    EXPECT_EQ(stored.postalAddresses.first().label, u"work"_qs);

    EXPECT_EQ(response.detail, u"Saved a new local macOS Contacts entry."_qs);
    EXPECT_EQ(response.contact.id, stored.identifier);
    EXPECT_EQ(response.contact.name, u"Mary Ann Smith"_qs);
    EXPECT_FALSE(response.contact.note.has_value());
    ASSERT_TRUE(response.contact.addresses.has_value());
    // The formatted last field puts the street on one line, then city, state and postal code
    // separated by spaces; the country "us" is kept as given but left out of that text.
    const CapabilityContactAddress expected{
        u"work"_qs,  u"1 Main St"_qs, u"Springfield"_qs, u"IL"_qs,
        u"62701"_qs, std::nullopt,    u"us"_qs,          u"1 Main St\nSpringfield IL 62701"_qs};
    EXPECT_EQ(response.contact.addresses->first(), expected);

    // A single-word name becomes the given name with an empty family name. With no addresses, the
    // response holds nullopt rather than an empty list.
    request = {};
    request.name = QStringLiteral("Cher");
    const CapabilityContactSaveResponse single = save(request);
    EXPECT_EQ(contents->contacts.last().givenName, u"Cher"_qs);
    EXPECT_EQ(contents->contacts.last().familyName, QString());
    EXPECT_FALSE(single.contact.addresses.has_value());
}

TEST_F(VeskContactsOperationsTest, UpdateAppendsAndKeepsTheName)
{
    StoreContact stored = person(QStringLiteral("c1"), QStringLiteral("Jo"), QStringLiteral("Doe"));
    stored.phoneNumbers = {labelled(u"555"_qs, u"home"_qs)};
    stored.organizationName = QStringLiteral("Old Co");
    stored.departmentName = QStringLiteral("Sales");
    contents->contacts = {stored};

    CapabilityContactSaveRequest request;
    // The target id is trimmed before lookup.
    request.targetId = QStringLiteral(" c1 ");
    // On update the requested name is ignored; the stored given and family names stay, and the
    // response is named after them.
    request.name = QStringLiteral("Someone Else");
    request.organization = QStringLiteral("New Co");
    // New phones are appended without deduplication, so the stored home 555 ends up listed twice.
    request.phones = QList<CapabilityContactField>{{u"Home"_qs, u"555"_qs}};
    const CapabilityContactSaveResponse response = save(request);

    const StoreContact& updated = contents->contacts.first();
    EXPECT_EQ(updated.givenName, u"Jo"_qs);
    EXPECT_EQ(updated.familyName, u"Doe"_qs);
    EXPECT_EQ(updated.organizationName, u"New Co"_qs);
    // Fields the request does not mention, such as department, keep their stored values, while
    // organization is replaced.
    EXPECT_EQ(updated.departmentName, u"Sales"_qs);
    EXPECT_EQ(updated.phoneNumbers,
              (QList<LabeledValue<QString>>{labelled(u"555"_qs, u"home"_qs), labelled(u"555"_qs, u"home"_qs)}));
    EXPECT_EQ(response.detail, u"Updated the local macOS Contacts entry."_qs);
    EXPECT_EQ(response.contact.name, u"Jo Doe"_qs);
    EXPECT_EQ(response.contact.id, u"c1"_qs);
}

TEST_F(VeskContactsOperationsTest, StoreFailuresPassUnchangedAndWriteNothing)
{
    contents->contacts = {person(QStringLiteral("c1"), QStringLiteral("Jo"))};
    CapabilityContactSaveRequest request;
    // An unknown target makes the store fail with its own domain and code, which reach the caller
    // unchanged. Nothing is written, and the existing contact gains no phone.
    request.targetId = QStringLiteral("unknown");
    request.name = QStringLiteral("Jo");
    request.phones = QList<CapabilityContactField>{{u""_qs, u"555"_qs}};
    expectFailure(operations().saveContact(request, bundle), QStringLiteral("InMemoryContactStore"), 200,
                  QStringLiteral("The contact does not exist."));
    EXPECT_EQ(contents->writes, 0);
    EXPECT_TRUE(contents->contacts.first().phoneNumbers.isEmpty());

    // A failure set on the store also surfaces unchanged from a search.
    contents->failure = PlatformError(QStringLiteral("Store"), 7, QStringLiteral("Broken."));
    expectFailure(operations().searchContacts(u"jo"_qs, bundle), QStringLiteral("Store"), 7, u"Broken."_qs);
}

} // namespace
