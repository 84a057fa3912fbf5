/*
 * Exercises the release-state keychain against an in-memory keychain that counts each kind of call
 * and can be told to fail: exporting the allowlisted items of the live service, checking their
 * presence, rehearsing an archive in a temporary service and cleaning it up, validating archives,
 * and encoding them as property lists. Tests read error kinds and full descriptions through
 * errorOf, and use call counts to show where work stopped. A last test repeats the rehearsal
 * against the session's Secret Service, touching only a rehearsal service.
 */
#include "VeskShellCore/base/PropertyList.h"
#include "VeskShellCore/platform/SecretServiceKeychain.h"
#include "VeskShellCore/update/ReleaseStateKeychain.h"
#include "tests/support/InMemoryKeychain.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using vesk::testing::InMemoryKeychain;
using Call = InMemoryKeychain::Call;

namespace vesk {
// Failures show the archive without its secret values.
void PrintTo(const ReleaseStateSecretArchive& archive, std::ostream* os)
{
    *os << "archive(schema " << archive.schemaVersion << ", from " << archive.sourceService.toStdString() << ", "
        << archive.accounts.size() << " accounts, values for " << archive.values.keys().join(u',').toStdString() << ")";
}
} // namespace vesk

namespace {

const QString live = ReleaseStateKeychain::liveService;
const QUuid fixedID = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
// The fixture's ID generator always returns fixedID, so this is the name of the temporary service
// each rehearsal in the fixture uses: the prefix followed by the ID in upper case without braces.
const QString rehearsalService = ReleaseStateKeychain::rehearsalServicePrefix + "0F8FAD5B-D9CB-469F-A165-70867728950E";

// A valid archive of schema 1 from the live service with the full allowlist in build order; only
// the given values can make it invalid, and the validation cases spoil it one field at a time.
ReleaseStateSecretArchive archiveWith(QMap<QString, QByteArray> values)
{
    return {1, live, ReleaseStateKeychain::accounts(), std::move(values)};
}

// Returns the release-state error the call throws; when none is thrown it records a non-fatal
// failure and returns a placeholder so the caller's checks still run, while any other exception
// passes through.
ReleaseStateKeychainError errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ReleaseStateKeychainError& error) {
        return error;
    }
    ADD_FAILURE() << "no release-state error";
    return ReleaseStateKeychainError::invalidArchive(QString());
}

class ReleaseStateKeychainLogic : public ::testing::Test {
protected:
    // Sums the counts of all six call kinds, so a result of 0 shows that no keychain operation of
    // any kind happened.
    int totalCalls() const
    {
        int total = 0;
        for (Call call : {Call::update, Call::add, Call::copy, Call::remove, Call::find, Call::removeService})
            total += keychain->callCount(call);
        return total;
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ReleaseStateKeychain releaseState{keychain, [] { return fixedID; }};
};

TEST(ReleaseStateKeychainConstants, AreTheDocumentedNames)
{
    EXPECT_EQ(ReleaseStateKeychain::liveService, "Vesk");
    EXPECT_EQ(ReleaseStateKeychain::rehearsalServicePrefix, "Vesk Release Rehearsal ");
    EXPECT_EQ(ReleaseStateKeychain::accounts(),
              (QStringList{"TELEGRAM_BOT_TOKEN", "VESK_AUTH_TOKEN", "VESK_MOBILE_RELAY_TOKEN", "OPENAI_API_KEY",
                           "OPENROUTER_API_KEY", "ANTHROPIC_API_KEY", "ZAI_API_KEY", "FIRECRAWL_API_KEY",
                           "RESEND_API_KEY", "VESK_SEARCH_API_KEY"}));
}

TEST_F(ReleaseStateKeychainLogic, ExportsTheAllowlistedItemsOfTheLiveService)
{
    // Five bytes including a NUL and 0xff: the export must keep the value as bytes rather than
    // stopping at the NUL.
    keychain->setItem(live, "OPENAI_API_KEY", QByteArray("sk-\0\xff", 5));
    keychain->setItem(live, "TELEGRAM_BOT_TOKEN", "123:abc");
    // Neither a name outside the allowlist nor an allowlisted name in another service may appear
    // in the export.
    keychain->setItem(live, "UNLISTED", "ignored");
    keychain->setItem("Vesk Release Rehearsal x", "ZAI_API_KEY", "elsewhere");
    EXPECT_EQ(releaseState.exportNamedSecrets(live),
              archiveWith({{"OPENAI_API_KEY", QByteArray("sk-\0\xff", 5)}, {"TELEGRAM_BOT_TOKEN", "123:abc"}}));
}

TEST_F(ReleaseStateKeychainLogic, EmptyExportRoundTrips)
{
    // With nothing stored, the export still carries schema, source and allowlist, and that archive
    // survives encode then decode.
    const ReleaseStateSecretArchive archive = releaseState.exportNamedSecrets(live);
    EXPECT_EQ(archive, archiveWith({}));
    EXPECT_EQ(ReleaseStateKeychain::decode(ReleaseStateKeychain::encode(archive)), archive);
}

TEST_F(ReleaseStateKeychainLogic, ExportStopsAtTheFirstFailedRead)
{
    // The count is the number of calls that succeed before failing: reads go in allowlist order,
    // so the first two succeed and the third, for VESK_MOBILE_RELAY_TOKEN, fails; the count of 3
    // shows no fourth read followed.
    keychain->failCalls(Call::copy, -25308, 2);
    const auto error = errorOf([&] { releaseState.exportNamedSecrets(live); });
    EXPECT_EQ(error.kind(), ReleaseStateKeychainError::Kind::security);
    EXPECT_EQ(error.description(),
              "Reading named item for VESK_MOBILE_RELAY_TOKEN failed with Keychain status -25308.");
    EXPECT_EQ(keychain->callCount(Call::copy), 3);

    // An answer without data is a failure too, with the success status it came with.
    auto withoutData = std::make_shared<InMemoryKeychain>();
    withoutData->setItem(live, "TELEGRAM_BOT_TOKEN", "x");
    // Reads now succeed without data, so the first account already fails, with status 0, and
    // export stops after one read.
    withoutData->answerCopyWithoutData(true);
    EXPECT_EQ(errorOf([&] { ReleaseStateKeychain(withoutData).exportNamedSecrets(live); }).description(),
              "Reading named item for TELEGRAM_BOT_TOKEN failed with Keychain status 0.");
    EXPECT_EQ(withoutData->callCount(Call::copy), 1);
}

TEST_F(ReleaseStateKeychainLogic, PresenceAsksForEveryNameWithoutReadingSecrets)
{
    keychain->setItem(live, "ZAI_API_KEY", "z");
    // Presence uses find calls, never copy, and returns an entry for each of the 10 allowlisted
    // names.
    const QMap<QString, bool> present = releaseState.presence(live);
    ASSERT_EQ(present.size(), 10);
    for (const QString& account : ReleaseStateKeychain::accounts())
        EXPECT_EQ(present.value(account), account == "ZAI_API_KEY") << account.toStdString();
    EXPECT_EQ(keychain->callCount(Call::copy), 0);

    // Unlike export, presence accepts a rehearsal service, and the empty one reports all 10 names
    // as absent.
    EXPECT_EQ(releaseState.presence(rehearsalService).values(), QList<bool>(10, false));

    // One find succeeds, so the second name in allowlist order is the one named in the error.
    keychain->failCalls(Call::find, -25291, 1);
    EXPECT_EQ(errorOf([&] { releaseState.presence(live); }).description(),
              "Checking named item for VESK_AUTH_TOKEN failed with Keychain status -25291.");
}

TEST_F(ReleaseStateKeychainLogic, ServiceRuleRefusesBeforeAnyKeychainCall)
{
    // The rule is exact: case differences, a trailing space or a prefix without its suffix are
    // refused, and export refuses even the rehearsal service that presence accepts; the
    // description is this text followed by the service as given, empty included.
    const QString refused = QStringLiteral("Refusing to use unsupported Keychain service: ");
    for (const QString& service : {QStringLiteral("vesk"), QStringLiteral("Vesk "), rehearsalService}) {
        const auto error = errorOf([&] { releaseState.exportNamedSecrets(service); });
        EXPECT_EQ(error.kind(), ReleaseStateKeychainError::Kind::unsafeService);
        EXPECT_EQ(error.description(), refused + service);
    }
    for (const QString& service : {QStringLiteral("vesk"), QStringLiteral("vesk release rehearsal x"),
                                   QStringLiteral("Vesk Release Rehearsal"), QString()})
        EXPECT_EQ(errorOf([&] { releaseState.presence(service); }).description(), refused + service);
    // Zero calls of any kind proves the check runs before the keychain is touched.
    EXPECT_EQ(totalCalls(), 0);
}

TEST_F(ReleaseStateKeychainLogic, RehearsalImportsComparesAndRemovesItsService)
{
    keychain->setItem(live, "OPENAI_API_KEY", "live-untouched");
    const auto archive = archiveWith({{"OPENAI_API_KEY", "sk-1"}, {"RESEND_API_KEY", QByteArray("\0r", 2)}});
    // Two values give two adds, the read back asks for all 10 allowlisted names, and afterwards
    // the temporary service is empty while the live item keeps its value.
    EXPECT_TRUE(releaseState.rehearse(archive));
    EXPECT_EQ(keychain->callCount(Call::add), 2);
    EXPECT_EQ(keychain->callCount(Call::copy), 10);
    EXPECT_EQ(keychain->itemCount(rehearsalService), 0);
    EXPECT_EQ(keychain->item(live, "OPENAI_API_KEY"), QByteArray("live-untouched"));
    // An empty archive adds nothing and still passes.
    EXPECT_TRUE(releaseState.rehearse(archiveWith({})));
}

TEST_F(ReleaseStateKeychainLogic, RehearsalReportsAMismatch)
{
    // Something else already holds a name in the temporary service: the read back differs.
    keychain->setItem(rehearsalService, "ANTHROPIC_API_KEY", "stray");
    // The read back covers every allowlisted name, so the stray item makes the result false, and
    // clean-up removes it along with the added one.
    EXPECT_FALSE(releaseState.rehearse(archiveWith({{"OPENAI_API_KEY", "sk-1"}})));
    EXPECT_EQ(keychain->itemCount(rehearsalService), 0);
}

TEST_F(ReleaseStateKeychainLogic, RehearsalFailingMidwayRemovesWhatItAdded)
{
    // Adds follow allowlist order, not the map's sorted order: TELEGRAM_BOT_TOKEN is added,
    // OPENAI_API_KEY fails and ZAI_API_KEY is never tried; the service is then removed once and
    // the add error is what surfaces.
    keychain->failCalls(Call::add, -25299, 1);
    const auto archive = archiveWith({{"TELEGRAM_BOT_TOKEN", "t"}, {"OPENAI_API_KEY", "o"}, {"ZAI_API_KEY", "z"}});
    const auto error = errorOf([&] { releaseState.rehearse(archive); });
    EXPECT_EQ(error.description(), "Adding rehearsal item for OPENAI_API_KEY failed with Keychain status -25299.");
    EXPECT_EQ(keychain->callCount(Call::add), 2);
    EXPECT_EQ(keychain->callCount(Call::removeService), 1);
    EXPECT_EQ(keychain->itemCount(rehearsalService), 0);
}

TEST_F(ReleaseStateKeychainLogic, RehearsalWhoseCleanUpFailsSaysSo)
{
    // Removal of the service is made to fail; the test expects two removal attempts and an
    // invalidArchive error whose description wraps the removal error.
    keychain->failCalls(Call::removeService, -25308);
    const auto error = errorOf([&] { releaseState.rehearse(archiveWith({{"ZAI_API_KEY", "z"}})); });
    EXPECT_EQ(error.kind(), ReleaseStateKeychainError::Kind::invalidArchive);
    EXPECT_EQ(error.description(), "Keychain rehearsal failed and its temporary service could not be removed: "
                                   "Deleting rehearsal service failed with Keychain status -25308.");
    EXPECT_EQ(keychain->callCount(Call::removeService), 2);
}

TEST_F(ReleaseStateKeychainLogic, RehearsalWhoseReadBackFailsThrowsThatAfterCleaningUp)
{
    // Three reads succeed, so the fourth name in allowlist order fails; clean-up still runs once
    // before that read error is thrown.
    keychain->failCalls(Call::copy, -25293, 3);
    const auto error = errorOf([&] { releaseState.rehearse(archiveWith({{"ZAI_API_KEY", "z"}})); });
    EXPECT_EQ(error.description(), "Reading named item for OPENAI_API_KEY failed with Keychain status -25293.");
    EXPECT_EQ(keychain->callCount(Call::removeService), 1);
    EXPECT_EQ(keychain->itemCount(rehearsalService), 0);
}

TEST_F(ReleaseStateKeychainLogic, InvalidArchiveIsRefusedBeforeAnyService)
{
    // An unlisted value is refused by validation before any service is used, which the zero total
    // shows.
    EXPECT_EQ(errorOf([&] {
                  releaseState.rehearse(archiveWith({{"UNLISTED", "x"}}));
              }).kind(),
              ReleaseStateKeychainError::Kind::invalidArchive);
    EXPECT_EQ(totalCalls(), 0);
}

// One way to spoil the valid archive from archiveWith, named for the test, with the description
// the first failing check must give.
struct InvalidCase {
    const char* name;
    std::function<void(ReleaseStateSecretArchive&)> change;
    const char* message;
};

class ReleaseStateArchiveValidation : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(ReleaseStateArchiveValidation, ReportsTheFirstFailingCheck)
{
    ReleaseStateSecretArchive archive = archiveWith({{"ZAI_API_KEY", "z"}});
    GetParam().change(archive);
    // encode validates too, so both calls must throw the same invalidArchive error.
    for (const auto& check : std::vector<std::function<void()>>{[&] { ReleaseStateKeychain::validate(archive); },
                                                                [&] { ReleaseStateKeychain::encode(archive); }}) {
        const auto error = errorOf(check);
        EXPECT_EQ(error.kind(), ReleaseStateKeychainError::Kind::invalidArchive);
        EXPECT_EQ(error.description(), QString::fromUtf8(GetParam().message));
    }
}

const char* const schema = "Unsupported secret archive schema.";
const char* const source = "Secret archive does not come from the Vesk service.";
const char* const allowlist = "Secret archive account allowlist does not match this build.";
const char* const unexpected = "Secret archive contains an unexpected account.";

// Checks run in a fixed order, schema, then source, then allowlist, then values, and cases with
// several faults show that only the first is reported; the allowlist must match exactly, in order
// and in case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseStateArchiveValidation,
    ::testing::Values(InvalidCase{"schemaTwo", [](auto& a) { a.schemaVersion = 2; }, schema},
                      InvalidCase{"schemaTwoFromAnotherService",
                                  [](auto& a) {
                                      // Three faults at once; the schema message wins.
                                      a.schemaVersion = 2;
                                      a.sourceService = "Other";
                                      a.values.insert("UNLISTED", "x");
                                  },
                                  schema},
                      InvalidCase{"anotherService", [](auto& a) { a.sourceService = "vesk"; }, source},
                      InvalidCase{"anotherServiceAndOrder",
                                  [](auto& a) {
                                      // Wrong source and a reordered allowlist: source is checked
                                      // first.
                                      a.sourceService = "Vesk Release Rehearsal x";
                                      a.accounts.move(0, 9);
                                  },
                                  source},
                      InvalidCase{"allowlistReordered", [](auto& a) { a.accounts.move(0, 9); }, allowlist},
                      InvalidCase{"allowlistShort", [](auto& a) { a.accounts.removeLast(); }, allowlist},
                      InvalidCase{"allowlistLonger", [](auto& a) { a.accounts.append("UNLISTED"); }, allowlist},
                      InvalidCase{"allowlistInAnotherCase", [](auto& a) { a.accounts[3] = "openai_api_key"; },
                                  allowlist},
                      InvalidCase{"unexpectedValue", [](auto& a) { a.values.insert("UNLISTED", "x"); }, unexpected}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseStateArchiveCoding, BinaryRoundTripKeepsEveryByte)
{
    // All 256 byte values in one secret, plus an empty one, must survive the binary form
    // unchanged.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const auto archive = archiveWith(
        {{"TELEGRAM_BOT_TOKEN", "123:abc"}, {"OPENAI_API_KEY", everyByte}, {"VESK_SEARCH_API_KEY", QByteArray()}});
    const QByteArray encoded = ReleaseStateKeychain::encode(archive);
    // Encoding writes the binary property list form, which starts with this header.
    EXPECT_TRUE(encoded.startsWith("bplist00"));
    EXPECT_EQ(ReleaseStateKeychain::decode(encoded), archive);
}

// Builds the XML property list of a valid archive by hand; `values` is spliced inside the values
// dictionary and `extra` adds keys after it, so tests can break one part of the text.
QByteArray xmlArchive(const QByteArray& values, const QByteArray& extra = {})
{
    QByteArray accounts;
    for (const QString& account : ReleaseStateKeychain::accounts())
        accounts += "<string>" + account.toUtf8() + "</string>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>schemaVersion</key><integer>1</integer>"
           "<key>sourceService</key><string>Vesk</string>"
           "<key>accounts</key><array>"
           + accounts + "</array><key>values</key><dict>" + values + "</dict>" + extra + "</dict></plist>";
}

TEST(ReleaseStateArchiveCoding, DecodesTheXmlFormIgnoringOtherKeys)
{
    // An unknown key such as note is skipped, and the data element is read as the value's bytes.
    EXPECT_EQ(ReleaseStateKeychain::decode(
                  xmlArchive("<key>ZAI_API_KEY</key><data>c2VjcmV0</data>", "<key>note</key><string>extra</string>")),
              archiveWith({{"ZAI_API_KEY", "secret"}}));
}

TEST(ReleaseStateArchiveCoding, RefusesDocumentsThatAreNotArchives)
{
    // Empty input, a bare or truncated binary header, a root that is not a dictionary, a value
    // that is not data, a schema that is not an integer, a missing source and a non-string account
    // all fail as property-list errors.
    for (const QByteArray& document :
         {QByteArray(), QByteArray("bplist00"), QByteArray("bplist00 truncated beyond repair, not a trailer at all"),
          QByteArray("<plist><array/></plist>"), xmlArchive("<key>ZAI_API_KEY</key><string>not data</string>"),
          xmlArchive({}).replace("<integer>1</integer>", "<string>1</string>"),
          xmlArchive({}).replace("<key>sourceService</key><string>Vesk</string>", ""),
          xmlArchive({}).replace("<string>ZAI_API_KEY</string>", "<integer>3</integer>")}) {
        EXPECT_THROW(ReleaseStateKeychain::decode(document), PropertyListError) << document.toStdString();
    }
    // A well-formed archive of another build fails validation, not decoding.
    EXPECT_THROW(ReleaseStateKeychain::decode(xmlArchive({}).replace("<integer>1</integer>", "<integer>2</integer>")),
                 ReleaseStateKeychainError);
}

// Against the test session's Secret Service: every service involved is a rehearsal
// service, so the live one is never touched.
TEST(ReleaseStateKeychainSecretService, RehearsalLeavesNoItemBehind)
{
    // A fresh ID each run; the generator returns it, so `service` is the name the rehearsal uses.
    const QUuid id = QUuid::createUuid();
    const QString service = ReleaseStateKeychain::rehearsalServicePrefix + id.toString(QUuid::WithoutBraces).toUpper();
    const auto backend = std::make_shared<SecretServiceKeychain>();
    ReleaseStateKeychain releaseState(backend, [&] { return id; });
    EXPECT_TRUE(
        releaseState.rehearse(archiveWith({{"OPENAI_API_KEY", "sk-1"}, {"ZAI_API_KEY", QByteArray("z\0z", 3)}})));
    // After a passing rehearsal, neither presence nor a direct find sees any item in that service.
    EXPECT_EQ(releaseState.presence(service).values(), QList<bool>(10, false));
    EXPECT_EQ(backend->findItem(service, "OPENAI_API_KEY"), keychainStatus::itemNotFound);

    // Removing a service that holds nothing succeeds, and presence sees items that exist.
    ASSERT_EQ(backend->addItem(service, "ZAI_API_KEY", "z"), keychainStatus::success);
    EXPECT_TRUE(releaseState.presence(service).value("ZAI_API_KEY"));
    // The first deletion removes the item added directly; the test expects a second deletion on
    // the then empty service to report itemNotFound.
    EXPECT_EQ(backend->deleteServiceItems(service), keychainStatus::success);
    EXPECT_EQ(backend->deleteServiceItems(service), keychainStatus::itemNotFound);
}

} // namespace
