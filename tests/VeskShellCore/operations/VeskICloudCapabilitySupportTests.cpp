/*
 * Tests how VeskICloudCapabilitySupport reads iCloud settings from a bundle's Info.plist, compares
 * them with the signing entitlements, and turns the outcome into an optional CapabilityStatus.
 * Each status() call writes a fresh bundle into its own numbered folder, installs a new
 * ScriptedProvider and supplies the entitlements through a lambda, so nothing carries over between
 * calls except `provider`, which the tests read afterwards to see which container was requested. A
 * separate test drives the real UbiquityProvider against a temporary home to check how container
 * paths are derived and which identifiers are rejected.
 */
#include "VeskShellCore/operations/VeskICloudCapabilitySupport.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Entitlement keys are taken from the class under test, so these tests use whatever text it
// defines.
const char* containersKey = VeskICloudCapabilitySupport::containerIdentifiersKey;
const char* ubiquityKey = VeskICloudCapabilitySupport::ubiquityContainerIdentifiersKey;
const char* servicesKey = VeskICloudCapabilitySupport::servicesKey;

// A provider that is signed in or not, and gives a container or not, as the test says.
class ScriptedProvider final : public UbiquityProvider {
public:
    // The base is given a path that the two overridden methods never consult.
    ScriptedProvider(bool signedIn, bool reachable)
        : UbiquityProvider(QStringLiteral("/nowhere")), m_signedIn(signedIn), m_reachable(reachable)
    {}
    bool hasIdentityToken() const override { return m_signedIn; }
    std::optional<QString> containerPath(const std::optional<QString>& identifier,
                                         const QStringList& entitled) const override
    {
        // Records the explicit identifier, or, for the default container, a marker listing the
        // entitled identifiers, so the tests can tell which kind of lookup happened.
        asked.append(identifier.value_or(QStringLiteral("<default:") + entitled.join(u',') + u'>'));
        return m_reachable ? std::optional(QStringLiteral("/container")) : std::nullopt;
    }
    mutable QStringList asked;

private:
    bool m_signedIn;
    bool m_reachable;
};

// Entitlement values are variants, so string lists are wrapped as QVariantList before being placed
// in a map.
QVariantList texts(const QStringList& values)
{
    QVariantList list;
    for (const QString& value : values)
        list.append(value);
    return list;
}

class ICloudSupportTest : public ::testing::Test {
protected:
    // A bundle whose Info.plist holds `keys` (property-list XML inside the dict).
    Bundle bundle(const QByteArray& keys)
    {
        // The pre-incremented counter gives each bundle its own folder, so one call's Info.plist
        // cannot be read by a later one.
        const QString path = dir.filePath(QStringLiteral("b%1/Vesk.app").arg(++count));
        // The caller's keys are inserted raw inside the dict, so they must be well-formed key and
        // value pairs.
        writeTestFile(path + u"/Contents/Info.plist"_qs,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + keys
                          + "</dict></plist>\n");
        return Bundle(path);
    }

    std::optional<CapabilityStatus> status(const QByteArray& keys, const QVariantMap& entitlements,
                                           bool signedIn = true, bool reachable = true)
    {
        // Replaces the previous provider, so `provider->asked` always reflects only the latest
        // call.
        provider = std::make_shared<ScriptedProvider>(signedIn, reachable);
        const VeskICloudCapabilitySupport support(provider, [entitlements](const Bundle&) { return entitlements; });
        return support.configuredStatus(bundle(keys));
    }

    QTemporaryDir dir;
    int count = 0;
    std::shared_ptr<ScriptedProvider> provider;
};

TEST_F(ICloudSupportTest, ReadsTheBuildConfiguration)
{
    struct Case {
        QByteArray keys;
        ICloudBuildConfiguration expected;
    };
    // Fields are enabled, container, services and team. A trimmed container identifier alone sets
    // enabled, even when the flag is false. A blank or non-string container is ignored. Services
    // must be an array made only of strings: a plain string, or one integer element, discards the
    // whole list, while entries are trimmed and empty ones dropped. The team identifier is
    // trimmed.
    const QList<Case> cases{
        {"", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudEnabled</key><false/><key>VeskICloudContainerIdentifier</key><string> iCloud.a.b </string>",
         {true, u"iCloud.a.b"_qs, {}, std::nullopt}},
        {"<key>VeskICloudEnabled</key><true/>", {true, std::nullopt, {}, std::nullopt}},
        // Only a Boolean counts as the flag.
        {"<key>VeskICloudEnabled</key><integer>1</integer>", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudEnabled</key><string>YES</string>", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudContainerIdentifier</key><string> \n </string>", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudContainerIdentifier</key><integer>3</integer>", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudServices</key><string>CloudDocuments</string>", {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudServices</key><array><string>CloudDocuments</string><integer>1</integer></array>",
         {false, std::nullopt, {}, std::nullopt}},
        {"<key>VeskICloudServices</key><array><string> CloudDocuments </string><string></string></array>"
         "<key>VeskAppleTeamIdentifier</key><string> TEAM </string>",
         {true, std::nullopt, {u"CloudDocuments"_qs}, u"TEAM"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskICloudCapabilitySupport::buildConfiguration(bundle(c.keys)), c.expected) << c.keys.toStdString();
    // A bundle without Info.plist counts as an empty dictionary.
    EXPECT_EQ(VeskICloudCapabilitySupport::buildConfiguration(Bundle(dir.filePath(u"none.app"_qs))),
              ICloudBuildConfiguration{});
}

TEST_F(ICloudSupportTest, DecidesTheStatusByTheFirstRowThatHolds)
{
    // The entitlements below contain no team at all, and this configuration still reaches granted.
    const QByteArray configured = "<key>VeskICloudContainerIdentifier</key><string>iCloud.a.b</string>"
                                  "<key>VeskICloudServices</key><array><string>CloudDocuments</string>"
                                  "<string>CloudKit</string></array>"
                                  "<key>VeskAppleTeamIdentifier</key><string>OTHERTEAM</string>";
    const QVariantMap entitled{
        {QLatin1String(containersKey), texts({u"iCloud.a.b"_qs})},
        {QLatin1String(servicesKey), texts({u"CloudKit"_qs, u"KeyValue"_qs, u"CloudDocuments"_qs})}};
    const CapabilityStatus missingSetup{CapabilityKind::iCloud, CapabilityAuthorizationState::unavailable,
                                        u"This copy of Vesk is missing part of its iCloud setup."_qs,
                                        u"Rebuild Vesk with the correct Apple signing and iCloud setup."_qs,
                                        std::nullopt};
    const CapabilityStatus granted{CapabilityKind::iCloud, CapabilityAuthorizationState::granted,
                                   u"Vesk can use iCloud on this Mac."_qs, std::nullopt, std::nullopt};

    EXPECT_EQ(status(configured, entitled), granted);
    // A configured container is requested by its explicit identifier.
    EXPECT_EQ(provider->asked, QStringList{u"iCloud.a.b"_qs});
    // Row 1: a service missing, the container missing, or no entitlements at all.
    QVariantMap oneService = entitled;
    oneService[QLatin1String(servicesKey)] = texts({u"CloudDocuments"_qs});
    EXPECT_EQ(status(configured, oneService), missingSetup);
    QVariantMap otherContainer = entitled;
    // The container comparison is case-sensitive: iCloud.a.B does not satisfy iCloud.a.b.
    otherContainer[QLatin1String(containersKey)] = texts({u"iCloud.a.B"_qs});
    EXPECT_EQ(status(configured, otherContainer), missingSetup);
    // Empty entitlements give the same missing-setup status as a mismatched service or container.
    EXPECT_EQ(status(configured, {}), missingSetup);
    // A container listed only among the ubiquity containers passes.
    QVariantMap ubiquityOnly = entitled;
    ubiquityOnly.remove(QLatin1String(containersKey));
    ubiquityOnly[QLatin1String(ubiquityKey)] = texts({u"iCloud.a.b"_qs});
    EXPECT_EQ(status(configured, ubiquityOnly), granted);
    // Row 2 and row 3.
    EXPECT_EQ(
        status(configured, entitled, false),
        (CapabilityStatus{CapabilityKind::iCloud, CapabilityAuthorizationState::notDetermined,
                          u"Sign in to iCloud Drive on this Mac to use iCloud with Vesk."_qs,
                          u"Open System Settings, sign in to iCloud, and turn on iCloud Drive."_qs, std::nullopt}));
    // The call before this one, with no identity token, gives notDetermined. Here the token is
    // present but no container path comes back, which gives restricted.
    EXPECT_EQ(status(configured, entitled, true, false),
              (CapabilityStatus{CapabilityKind::iCloud, CapabilityAuthorizationState::restricted,
                                u"Vesk is set up for iCloud, but it cannot reach iCloud on this Mac right now."_qs,
                                u"Check iCloud Drive on this Mac and try again."_qs, std::nullopt}));
    // Only the flag: any signature passes and the default container is asked for.
    EXPECT_EQ(status("<key>VeskICloudEnabled</key><true/>",
                     {{QLatin1String(ubiquityKey), texts({u"iCloud.first"_qs, u"iCloud.second"_qs})}}),
              granted);
    // With only the flag set, the default container is requested, and every entitled ubiquity
    // identifier is passed along in order.
    EXPECT_EQ(provider->asked, QStringList{u"<default:iCloud.first,iCloud.second>"_qs});
    // Rows 5 and 6.
    const CapabilityStatus notReady{CapabilityKind::iCloud, CapabilityAuthorizationState::unavailable,
                                    u"This copy of Vesk is not ready to use iCloud yet."_qs,
                                    u"Rebuild Vesk with the correct iCloud setup."_qs, std::nullopt};
    // With nothing configured in Info.plist, an iCloud services or container entitlement still
    // yields notReady, even when the list is empty or not a list at all.
    EXPECT_EQ(status("", {{QLatin1String(servicesKey), QVariantList()}}), notReady);
    EXPECT_EQ(status("", {{QLatin1String(containersKey), u"not a list"_qs}}), notReady);
    // Only an unrelated entitlement with no configuration means no iCloud status is reported.
    EXPECT_EQ(status("", {{u"com.apple.security.automation.apple-events"_qs, true}}), std::nullopt);
}

TEST_F(ICloudSupportTest, ProviderFindsContainersBelowTheHome)
{
    const QString home = dir.filePath(u"home"_qs);
    const UbiquityProvider ubiquity(home);
    // Without the drive root under the home, the provider reports no identity token and finds no
    // container.
    EXPECT_FALSE(ubiquity.hasIdentityToken());
    EXPECT_EQ(ubiquity.containerPath(u"iCloud.a.b"_qs, {}), std::nullopt);
    // Creating the drive root folder is what makes hasIdentityToken true in this test.
    QDir().mkpath(ubiquity.driveRoot());
    EXPECT_EQ(ubiquity.driveRoot(), home + u"/Library/Mobile Documents/com~apple~CloudDocs"_qs);
    EXPECT_TRUE(ubiquity.hasIdentityToken());
    const QString expected = home + u"/Library/Mobile Documents/iCloud~a~b"_qs;
    // The dots of the identifier become tildes in a folder under Mobile Documents, and the call
    // leaves that folder on disk for the permission check that follows.
    EXPECT_EQ(ubiquity.containerPath(u"iCloud.a.b"_qs, {}), expected);
    // The created folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
    // With no explicit identifier, the entitled identifier is used instead.
    EXPECT_EQ(ubiquity.containerPath(std::nullopt, {u"iCloud.a.b"_qs}), expected);
    // With no identifier and nothing entitled, no container is returned.
    EXPECT_EQ(ubiquity.containerPath(std::nullopt, {}), std::nullopt);
    // An identifier that would climb out of Mobile Documents is rejected.
    EXPECT_EQ(ubiquity.containerPath(u"../../etc"_qs, {}), std::nullopt);
}

TEST_F(ICloudSupportTest, StringArrays)
{
    // Anything other than a list, including a missing value or a plain string, gives an empty
    // list; list entries are trimmed and blank ones dropped.
    EXPECT_EQ(VeskICloudCapabilitySupport::stringArray(std::nullopt), QStringList());
    EXPECT_EQ(VeskICloudCapabilitySupport::stringArray(QVariant(u"a"_qs)), QStringList());
    EXPECT_EQ(VeskICloudCapabilitySupport::stringArray(QVariant(texts({u" a "_qs, u""_qs, u"b"_qs}))),
              QStringList({u"a"_qs, u"b"_qs}));
}

} // namespace
