/*
 * Exercises AppUpdateActivationRecord and AppUpdateReleaseIdentity: trimming at construction but
 * not at decoding, a sorted pretty file form, optional members, required members, validation of
 * identifiers, phases, times and types, whole-second precision and unknown members. Most tests
 * start from sampleRecord, change one member or key, and compare the result with the untouched
 * sample.
 */
#include "VeskShellCore/runtime/records/AppUpdateActivationRecord.h"
#include "tests/support/RecordFixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::parseObject;

const QUuid kUpdateID = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

AppUpdateActivationRecord sampleRecord()
{
    // Arguments in order: schema 1, the id, a source identity on beta, a target identity on
    // stable, two flags, process id 4242, the phase, created and updated times, 2 recovery
    // attempts and an error class.
    return AppUpdateActivationRecord(
        1, kUpdateID, AppUpdateReleaseIdentity(QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("beta")),
        AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("stable")), true, true,
        4242, AppUpdateActivationPhase::glintHandoff,
        QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2026-03-01T10:00:05Z"), Qt::ISODate), 2,
        QStringLiteral("assistant_stop_timeout/x"));
}

TEST(AppUpdateReleaseIdentityTests, ConstructorTrimsButDecodingKeepsWhiteSpace)
{
    // The constructor trims both ends of each string.
    const AppUpdateReleaseIdentity built(QStringLiteral(" 1.5.0\n"), QStringLiteral("\t150"),
                                         QStringLiteral("stable "));
    EXPECT_EQ(built.version, QStringLiteral("1.5.0"));
    EXPECT_EQ(built.build, QStringLiteral("150"));
    EXPECT_EQ(built.channel, QStringLiteral("stable"));

    const auto decoded = testing::decode<AppUpdateReleaseIdentity>(
        R"({"version": " 1.5.0\n", "build": "\t150", "channel": "stable "})");
    EXPECT_EQ(decoded.version, QStringLiteral(" 1.5.0\n"));
    EXPECT_EQ(decoded.channel, QStringLiteral("stable "));
    // Decoding keeps the white space, so the decoded identity differs from the trimmed one.
    EXPECT_NE(decoded, built);
}

TEST(AppUpdateActivationRecordTests, KeepsTheTargetChannelAndUntrimmedStrings)
{
    AppUpdateActivationRecord record = sampleRecord();
    // The record keeps one channel, the target's stable, so the source identity also reports
    // stable instead of beta.
    EXPECT_EQ(record.channel, QStringLiteral("stable"));
    EXPECT_EQ(record.sourceIdentity().channel, QStringLiteral("stable"));
    EXPECT_EQ(record.targetIdentity(),
              AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("stable")));

    record.sourceBuild = QStringLiteral(" 17 ");
    // sourceIdentity trims the build, while the member itself and its JSON keep " 17 ".
    EXPECT_EQ(record.sourceIdentity().build, QStringLiteral("17"));
    EXPECT_EQ(AppUpdateActivationRecord::fromJson(record.toJson()).sourceBuild, QStringLiteral(" 17 "));
}

TEST(AppUpdateActivationRecordTests, FileIsSortedPrettyWithPlainSlashesUpperCaseIdAndLineFeed)
{
    const QByteArray file = sampleRecord().encodedFile();
    // Keys are sorted with four-space indents, the id is upper case, the phase is written in snake
    // case, and the file ends with a line feed.
    const QByteArray expected = R"({
    "assistant_pid_before_update": 4242,
    "assistant_was_installed": true,
    "assistant_was_running": true,
    "channel": "stable",
    "created_at": "2026-03-01T10:00:00Z",
    "last_error_class": "assistant_stop_timeout/x",
    "phase": "glint_handoff",
    "recovery_attempts": 2,
    "schema_version": 1,
    "source_build": "140",
    "source_version": "1.4.0",
    "target_build": "150",
    "target_version": "1.5.0",
    "update_id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
    "updated_at": "2026-03-01T10:00:05Z"
}
)";
    EXPECT_EQ(file.toStdString(), expected.toStdString());
    // Decoding the file gives back a record equal to the sample.
    EXPECT_EQ(AppUpdateActivationRecord::decodeFile(file), sampleRecord());
}

TEST(AppUpdateActivationRecordTests, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent)
{
    AppUpdateActivationRecord record = sampleRecord();
    // With both optionals cleared, toJson leaves their keys out, and an explicit null reads back
    // as absent.
    record.assistantPIDBeforeUpdate.reset();
    record.lastErrorClass.reset();
    const QJsonObject written = record.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("assistant_pid_before_update")));
    EXPECT_FALSE(written.contains(QStringLiteral("last_error_class")));

    QJsonObject nulls = written;
    nulls.insert(QStringLiteral("assistant_pid_before_update"), QJsonValue::Null);
    nulls.insert(QStringLiteral("last_error_class"), QJsonValue::Null);
    EXPECT_EQ(AppUpdateActivationRecord::fromJson(nulls), record);
    // Confirms the cleared record really differs from the sample, so the equality above is not the
    // sample compared with itself.
    EXPECT_NE(record, sampleRecord());
}

TEST(AppUpdateActivationRecordTests, RequiresEveryOtherMember)
{
    // The list names every member except the two optional ones.
    testing::expectKeysRequired<AppUpdateActivationRecord>(
        sampleRecord().toJson(),
        {"schema_version", "update_id", "source_version", "source_build", "target_version", "target_build", "channel",
         "assistant_was_installed", "assistant_was_running", "phase", "created_at", "updated_at", "recovery_attempts"});
}

TEST(AppUpdateActivationRecordTests, RefusesMalformedIdentifiersPhasesDatesAndTypes)
{
    struct Case {
        const char* label;
        const char* key;
        QJsonValue value;
        bool decodes;
    };
    // A lower-case id decodes, while braces or missing hyphens do not. Times with an offset
    // decode, but fractional seconds, a missing zone, an impossible day, or a UTC result outside
    // years 1 to 9999 are refused. A negative process id decodes.
    const Case cases[] = {
        {"lower-case identifier", "update_id", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {"identifier in braces", "update_id", QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"), false},
        {"identifier without hyphens", "update_id", QStringLiteral("0f8fad5bd9cb469fa16570867728950e"), false},
        {"not an identifier", "update_id", QStringLiteral("update-1"), false},
        {"unknown phase", "phase", QStringLiteral("finished"), false},
        {"phase in other case", "phase", QStringLiteral("Glint_Handoff"), false},
        {"date with offset", "created_at", QStringLiteral("2026-03-01T12:00:00+02:00"), true},
        {"date with fraction", "created_at", QStringLiteral("2026-03-01T10:00:00.250Z"), false},
        {"date without zone", "created_at", QStringLiteral("2026-03-01T10:00:00"), false},
        {"date only", "updated_at", QStringLiteral("2026-03-01"), false},
        {"impossible date", "updated_at", QStringLiteral("2026-02-30T10:00:00Z"), false},
        {"last second of year 9999", "created_at", QStringLiteral("9999-12-31T23:59:59Z"), true},
        {"offset past year 9999 in UTC", "created_at", QStringLiteral("9999-12-31T23:30:00-01:00"), false},
        {"offset before year 1 in UTC", "updated_at", QStringLiteral("0001-01-01T00:30:00+01:00"), false},
        {"date as number", "updated_at", 1700000000, false},
        {"attempts as text", "recovery_attempts", QStringLiteral("2"), false},
        {"attempts fractional", "recovery_attempts", 2.5, false},
        {"flag as number", "assistant_was_running", 1, false},
        {"process id as text", "assistant_pid_before_update", QStringLiteral("4242"), false},
        {"negative process id", "assistant_pid_before_update", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject object = sampleRecord().toJson();
        // insert replaces the existing member with the case's value.
        object.insert(QString::fromUtf8(c.key), c.value);
        if (c.decodes) {
            // What decodes is written back as a text that decodes to the same record.
            const AppUpdateActivationRecord record = AppUpdateActivationRecord::fromJson(object);
            // Whatever decodes must survive a write and a second decode unchanged.
            EXPECT_EQ(AppUpdateActivationRecord::fromJson(record.toJson()), record);
        } else
            EXPECT_THROW(AppUpdateActivationRecord::fromJson(object), DecodingError);
    }
    const auto offset = parseObject(R"({"created_at": "2026-03-01T12:00:00+02:00"})");
    QJsonObject object = sampleRecord().toJson();
    object.insert(QStringLiteral("created_at"), offset.value(QStringLiteral("created_at")));
    // 12:00 at +02:00 is 10:00 UTC, which is the sample's createdAt.
    EXPECT_EQ(AppUpdateActivationRecord::fromJson(object).createdAt, sampleRecord().createdAt);
}

TEST(AppUpdateActivationRecordTests, SubSecondTimesDoNotSurviveTheFile)
{
    AppUpdateActivationRecord record = sampleRecord();
    // The file keeps whole seconds, so the added 250 ms is lost and the record read back equals
    // the sample's time.
    record.updatedAt = record.updatedAt.addMSecs(250);
    const auto readBack = AppUpdateActivationRecord::decodeFile(record.encodedFile());
    EXPECT_NE(readBack, record);
    EXPECT_EQ(readBack.updatedAt, sampleRecord().updatedAt);
}

TEST(AppUpdateActivationRecordTests, IgnoresUnknownMembers)
{
    QJsonObject object = sampleRecord().toJson();
    // An unknown member does not stop decoding and leaves no trace in the record.
    object.insert(QStringLiteral("notes"), QStringLiteral("left by a newer release"));
    EXPECT_EQ(AppUpdateActivationRecord::fromJson(object), sampleRecord());
}

} // namespace
} // namespace vesk
