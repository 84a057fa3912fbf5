/*
 * Checks decoding and writing of PackagedServiceStatus, its nested daemon runtime and release
 * identity, and LaunchAgentOperationResult, against the service-status.json data fixture.
 * requiredOnly trims that fixture to the keys in requiredStatusKeys. decodeWith then sets one key
 * to a chosen JSON value, so each case differs from a minimal valid status by a single key. The
 * tests expect a wrongly typed or incomplete nested value to fail the whole status, and absent
 * optionals to stay distinct from false, zero or empty. They also expect every nested detail and
 * list order to count in equality, while the reply text's key order plays no part.
 */
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testing;

namespace {

// Keys whose absence must make decoding fail. Optional keys such as pid or daemonRuntime are left
// out here and added back one at a time through decodeWith.
constexpr std::initializer_list<const char*> requiredStatusKeys
    = {"runtimeMode", "ready",      "label",  "plistPath", "stdoutPath", "stderrPath",  "domainTarget", "serviceTarget",
       "installed",   "plistValid", "loaded", "running",   "doctor",     "nextActions", "issues"};

QJsonObject fixture()
{
    return dataObject("service-status.json");
}

// The fixture with only the required keys.
QJsonObject requiredOnly()
{
    const QJsonObject full = fixture();
    QJsonObject object;
    // Copies each required key's value from the full fixture, so nested objects such as doctor
    // keep their fixture contents.
    for (const char* key : requiredStatusKeys)
        object.insert(QString::fromUtf8(key), full[QString::fromUtf8(key)]);
    return object;
}

PackagedServiceStatus decodeWith(const char* key, const char* valueJson)
{
    QJsonObject object = requiredOnly();
    // insert overwrites a key already in the required set, such as issues, and otherwise adds an
    // optional one.
    object.insert(QString::fromUtf8(key), parseJson(valueJson));
    return PackagedServiceStatus::fromJson(object);
}

TEST(PackagedServiceStatus, FixtureDecodesAndWritesBackExactly)
{
    const auto status = PackagedServiceStatus::fromJson(fixture());
    // EXPECT_EQ rather than EXPECT_FALSE, because launchSpecCurrent is optional: comparing it with
    // false checks that it is both present and false.
    EXPECT_EQ(status.launchSpecCurrent, false);
    EXPECT_EQ(status.pid, 4242);
    ASSERT_TRUE(status.daemonRuntime.has_value());
    EXPECT_FALSE(status.daemonRuntime->launcherParentMatches);
    // identity is dereferenced without a check, so the fixture must carry it inside daemonRuntime.
    EXPECT_EQ(status.daemonRuntime->identity->releaseChannel, QStringLiteral("beta"));
    EXPECT_TRUE(status.doctor.onboarding.completed);
    EXPECT_EQ(status.attention->events.size(), 2);
    EXPECT_EQ(status.nextActions[0].code, QStringLiteral("restart"));
    // The embedded readiness report is written whole, defaults included.
    QJsonObject expected = fixture();
    // With doctor swapped for its own re-encoding, every other key must come back exactly as it
    // appears in the fixture.
    expected.insert(u"doctor", status.doctor.toJson());
    EXPECT_EQ(status.toJson(), expected);
    expectRoundTrip(status);
}

TEST(PackagedServiceStatus, RequiredKeysFailTheWholeStatus)
{
    expectKeysRequired<PackagedServiceStatus>(fixture(), requiredStatusKeys);
    expectKeysRequired<PackagedDaemonRuntimeStatus>(
        fixture()[u"daemonRuntime"].toObject(),
        {"statePresent", "fresh", "running", "processAlive", "launcherParentMatches", "identityCurrent"});

    struct Case {
        const char* key;
        const char* value;
    };
    // Each case puts one malformed value on an otherwise valid minimal status. These are a
    // daemonRuntime lacking fresh, a near-empty doctor, an empty attention, an action and an issue
    // missing keys, and scalars of the wrong JSON type. Any one must fail the entire decode.
    for (const Case& c : {
             Case{"daemonRuntime", R"({"statePresent": true, "running": true, "processAlive": true,
                                       "launcherParentMatches": true, "identityCurrent": true})"},
             Case{"doctor", R"({"runtimeMode": "packaged"})"},
             Case{"attention", "{}"},
             Case{"nextActions", R"([{"code": "c", "title": "t", "detail": "d", "command": "x"}])"},
             Case{"issues", R"([{"message": "m"}])"},
             Case{"launchSpecCurrent", R"("true")"},
             Case{"pid", R"("4242")"},
             Case{"lastExitCode", "1.5"},
             Case{"state", "1"},
         }) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        EXPECT_THROW(decodeWith(c.key, c.value), DecodingError);
    }
}

TEST(PackagedServiceStatus, WritesOnlyTheRequiredKeysWhenOptionalsAreAbsent)
{
    const auto status = PackagedServiceStatus::fromJson(requiredOnly());
    const QJsonObject written = status.toJson();
    // With every optional absent, the written keys are exactly the required ones and no key
    // carries null.
    EXPECT_EQ(written.keys(), sortedKeys(requiredStatusKeys));
    EXPECT_FALSE(containsNull(written));
    for (const char* key : {"launchSpecCurrent", "enabled", "state", "pid", "lastExitCode", "daemonRuntime",
                            "runtimeIdentityCurrent", "attention"}) {
        SCOPED_TRACE(key);
        // Null under each optional key decodes to the same status as leaving the key out.
        EXPECT_EQ(decodeWith(key, "null"), status);
    }
}

TEST(PackagedServiceStatus, EmptyListsAreAcceptedButMustBeThere)
{
    // An empty issues array decodes and is written back as an empty array, even though issues
    // itself is required.
    const auto empty = decodeWith("issues", "[]");
    EXPECT_TRUE(empty.issues.isEmpty());
    EXPECT_EQ(empty.toJson()[u"issues"], QJsonValue(QJsonArray{}));
}

TEST(PackagedServiceStatus, AbsentIsNeitherFalseNorZero)
{
    const auto plain = PackagedServiceStatus::fromJson(requiredOnly());
    // Each present but falsy value keeps its optional filled. If false, 0 or an empty string
    // collapsed into absent, these would compare equal.
    EXPECT_NE(decodeWith("launchSpecCurrent", "false"), plain);
    EXPECT_NE(decodeWith("enabled", "false"), plain);
    EXPECT_NE(decodeWith("runtimeIdentityCurrent", "false"), plain);
    EXPECT_NE(decodeWith("pid", "0"), plain);
    EXPECT_NE(decodeWith("state", R"("")"), plain);

    const char* daemon = R"({"statePresent": true, "fresh": true, "running": true, "processAlive": true,
                             "launcherParentMatches": true, "identityCurrent": true})";
    const char* daemonWithEmptyIdentity = R"({"statePresent": true, "fresh": true, "running": true,
                                              "processAlive": true, "launcherParentMatches": true,
                                              "identityCurrent": true, "identity": {}})";
    const auto withoutIdentity = decode<PackagedDaemonRuntimeStatus>(daemon);
    const auto withEmptyIdentity = decode<PackagedDaemonRuntimeStatus>(daemonWithEmptyIdentity);
    ASSERT_TRUE(withEmptyIdentity.identity.has_value());
    // An empty identity object decodes to a default-constructed identity and is written back as {}
    // rather than dropped, so it stays unequal to a runtime without identity.
    EXPECT_EQ(*withEmptyIdentity.identity, PackagedRuntimeReleaseIdentity{});
    EXPECT_EQ(withEmptyIdentity.toJson()[u"identity"], QJsonValue(QJsonObject{}));
    EXPECT_NE(withEmptyIdentity, withoutIdentity);
}

TEST(PackagedServiceStatus, EveryDetailTakesPartInEquality)
{
    const auto status = PackagedServiceStatus::fromJson(fixture());

    // Each copy changes one nested field, checking that operator== descends into doctor, attention
    // events and next actions.
    PackagedServiceStatus otherDoctor = status;
    otherDoctor.doctor.settingsPresent = true;
    EXPECT_NE(otherDoctor, status);

    PackagedServiceStatus otherEventTime = status;
    otherEventTime.attention->events[0].updatedAt += 1;
    EXPECT_NE(otherEventTime, status);

    PackagedServiceStatus otherAction = status;
    otherAction.nextActions[0].title = QStringLiteral("Restart now");
    EXPECT_NE(otherAction, status);

    QJsonObject twoIssues = fixture();
    twoIssues.insert(u"issues", parseJson(R"([{"code": "a", "message": "m"}, {"code": "b", "message": "m"}])"));
    QJsonObject swapped = fixture();
    swapped.insert(u"issues", parseJson(R"([{"code": "b", "message": "m"}, {"code": "a", "message": "m"}])"));
    // The same two issues in swapped order must compare unequal.
    EXPECT_NE(PackagedServiceStatus::fromJson(twoIssues), PackagedServiceStatus::fromJson(swapped));

    // Key order in the reply's text plays no part: the fixture lists its keys in field order,
    // the encoder sorts them.
    const QByteArray fieldOrder = dataBytes("service-status.json");
    const QByteArray sorted = json::encodePretty(fixture());
    // These two checks confirm the texts really order serviceTarget and installed differently
    // before their decodes are compared.
    EXPECT_LT(fieldOrder.indexOf("\"serviceTarget\""), fieldOrder.indexOf("\"installed\""));
    EXPECT_GT(sorted.indexOf("\"serviceTarget\""), sorted.indexOf("\"installed\""));
    EXPECT_EQ(json::decodeDocument<PackagedServiceStatus>(fieldOrder),
              json::decodeDocument<PackagedServiceStatus>(sorted));
}

TEST(LaunchAgentOperationResult, CarriesTheStatusAndIgnoresOk)
{
    // ok is present in the reply but is neither required nor written back, as the expected key
    // lists show.
    QJsonObject reply{{QStringLiteral("ok"), true},
                      {QStringLiteral("runtimeMode"), QStringLiteral("packaged")},
                      {QStringLiteral("action"), QStringLiteral("restart")},
                      {QStringLiteral("label"), QStringLiteral("com.vesk.assistant")},
                      {QStringLiteral("plistPath"), QStringLiteral("/p.plist")},
                      {QStringLiteral("status"), fixture()}};
    const auto result = LaunchAgentOperationResult::fromJson(reply);
    EXPECT_EQ(result.status, PackagedServiceStatus::fromJson(fixture()));
    EXPECT_EQ(result.toJson().keys(), sortedKeys({"runtimeMode", "action", "label", "plistPath", "status"}));
    expectRoundTrip(result);
    expectKeysRequired<LaunchAgentOperationResult>(reply, {"runtimeMode", "action", "label", "plistPath", "status"});
}

} // namespace
