/*
 * Exercises the store that keeps one update activation record as a JSON file under a temporary
 * home folder. A save must match a golden file byte for byte with owner-only modes, and a load
 * must round-trip at whole-second precision. Malformed or foreign-schema contents are refused
 * without touching the file, deletion is guarded by the expected update ID, and a save clears its
 * own stale temporary copies. FailingFileAccess wraps the real FileAccess so that exactly one
 * write step throws a chosen errno. This shows which failures surface as an atomic-replacement
 * error and which as the raw PlatformError, and that no temporary file is left behind.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/update/AppUpdateActivationRecordStore.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace vesk;

namespace {

const QUuid kUpdateID = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

// Two distinct release identities, the assistantStopped phase, zero recovery attempts and no last
// error class make up the record whose encoding the golden file holds.
AppUpdateActivationRecord sampleRecord()
{
    // Sub-second times: the file keeps whole seconds only.
    return AppUpdateActivationRecord(
        1, kUpdateID,
        AppUpdateReleaseIdentity(QStringLiteral("1.4.0/rc"), QStringLiteral("140"), QStringLiteral("stable")),
        AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("stable")), true, true,
        4242, AppUpdateActivationPhase::assistantStopped,
        QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), QTimeZone::utc()),
        QDateTime(QDate(2026, 3, 1), QTime(10, 0, 5, 999), QTimeZone::utc()), 0, std::nullopt);
}

// Drops milliseconds by subtracting them, so 10:00:05.999 becomes 10:00:05; this gives the value
// load() returns after a save.
AppUpdateActivationRecord wholeSeconds(AppUpdateActivationRecord record)
{
    record.createdAt = record.createdAt.addMSecs(-record.createdAt.time().msec());
    record.updatedAt = record.updatedAt.addMSecs(-record.updatedAt.time().msec());
    return record;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps only the permission and special bits so a mode can be compared as 0600 or 0700; a failed
// stat yields 0, which matches no expected mode.
uint modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// One write step fails with a chosen errno; everything else reaches the real file system.
enum class Step { makeFolder, setFolderMode, createExclusive, writeAndSync, setTemporaryMode, rename, setFileMode };

// Each override first calls failAt with its own step and then forwards to the base FileAccess, so
// only the configured step throws and every other step reaches the disk.
class FailingFileAccess final : public FileAccess {
public:
    FailingFileAccess(Step step, int errorNumber) : m_step(step), m_errorNumber(errorNumber) {}

    void makeFolder(const QString& path, uint mode) const override
    {
        failAt(Step::makeFolder);
        FileAccess::makeFolder(path, mode);
    }
    void setMode(const QString& path, uint mode) const override
    {
        // setMode serves three steps, told apart by path suffix: the ".tmp" copy, the final
        // ".json" file, and anything else, which is taken to be the folder.
        if (path.endsWith(QStringLiteral(".tmp")))
            failAt(Step::setTemporaryMode);
        else if (path.endsWith(QStringLiteral(".json")))
            failAt(Step::setFileMode);
        else
            failAt(Step::setFolderMode);
        FileAccess::setMode(path, mode);
    }
    void createExclusive(const QString& path, uint mode) const override
    {
        failAt(Step::createExclusive);
        FileAccess::createExclusive(path, mode);
    }
    void writeAndSync(const QString& path, const QByteArray& bytes) const override
    {
        failAt(Step::writeAndSync);
        FileAccess::writeAndSync(path, bytes);
    }
    void rename(const QString& from, const QString& to) const override
    {
        failAt(Step::rename);
        FileAccess::rename(from, to);
    }

private:
    // Throws a POSIX PlatformError carrying the stored errno (ENOSPC in these tests) only when
    // called for the configured step.
    void failAt(Step step) const
    {
        if (step == m_step)
            throw PlatformError::posix(m_errorNumber, QStringLiteral("injected"));
    }

    Step m_step;
    int m_errorNumber;
};

class ActivationRecordStore : public ::testing::Test {
protected:
    // The folder sits under a fresh QTemporaryDir, so each test starts with nothing stored and no
    // folder created.
    QString folder() const { return m_home.path() + QStringLiteral("/Library/Application Support/Vesk"); }
    QString file() const { return folder() + QStringLiteral("/update-activation.json"); }
    // Defaults to a plain FileAccess; the failure test passes a FailingFileAccess instead.
    AppUpdateActivationRecordStore store(std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>()) const
    {
        return AppUpdateActivationRecordStore(file(), std::move(files));
    }
    QStringList temporaryFiles() const
    {
        // Temporary copies are dot files, so QDir::Hidden is needed for them to be listed at all.
        return QDir(folder()).entryList({QStringLiteral(".update-activation-*.tmp")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_home;
};

// Returns the store error the call throws, or nullopt if it returns normally; other exception
// types propagate and fail the test through gtest.
std::optional<AppUpdateActivationStoreError> storeErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AppUpdateActivationStoreError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST_F(ActivationRecordStore, SavesTheGoldenFileOwnerOnlyAndLoadsItBack)
{
    QDir().mkpath(folder());
    // Starting from a 0755 folder makes the later 0700 check prove that a save tightens an
    // existing folder, not only a newly made one.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);

    auto records = store();
    records.save(sampleRecord());

    EXPECT_EQ(fileContents(file()).toStdString(),
              fileContents(QStringLiteral(VESK_TEST_DATA_DIR "/update-activation.json")).toStdString());
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_TRUE(temporaryFiles().isEmpty());

    // The loaded record differs until its milliseconds are dropped, because the file keeps
    // 10:00:00.250 as 10:00:00.
    EXPECT_NE(records.load(), sampleRecord()) << "sub-second times are not kept";
    EXPECT_EQ(records.load(), wholeSeconds(sampleRecord()));
}

TEST_F(ActivationRecordStore, ASaveRemovesItsOwnStaleTemporaryCopiesOnly)
{
    // Two minutes old counts as stale here; a freshly written copy does not.
    const QDateTime twoMinutesAgo = QDateTime::currentDateTimeUtc().addSecs(-120);
    // Only a stale copy named with the store's prefix and an upper-case UUID is removed; a fresh
    // copy of ours, a stale one whose middle part is not a UUID, and an unrelated .tmp file all
    // stay.
    const struct {
        QString name;
        bool stale;
        bool removed;
    } cases[]{
        {u".update-activation-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp"_qs, true,
         true},
        {u".update-activation-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp"_qs, false,
         false},
        {u".update-activation-notours.tmp"_qs, true, false},
        {u"runtime.tmp"_qs, true, false},
    };
    for (const auto& c : cases) {
        QFile copy(writeTestFile(folder() + u'/' + c.name, "{}"));
        if (c.stale) {
            ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
            // Opening the file read-write lets setFileTime backdate it; only the stale cases are
            // backdated.
            ASSERT_TRUE(copy.setFileTime(twoMinutesAgo, QFileDevice::FileModificationTime));
        }
    }
    store().save(sampleRecord());
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder() + u'/' + c.name), !c.removed) << c.name.toStdString();
}

TEST_F(ActivationRecordStore, MakesMissingFoldersAndLoadsNothingWhenNothingIsStored)
{
    auto records = store();
    // With neither file nor folder present, load yields nullopt, and deleting with or without an
    // expected ID does nothing rather than throwing.
    EXPECT_EQ(records.load(), std::nullopt);
    EXPECT_NO_THROW(records.deleteRecord(std::nullopt));
    EXPECT_NO_THROW(records.deleteRecord(kUpdateID));

    // The save creates the whole missing folder chain and gives the last folder mode 0700.
    records.save(wholeSeconds(sampleRecord()));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(records.load(), wholeSeconds(sampleRecord()));
}

TEST_F(ActivationRecordStore, LoadRefusesOtherSchemasBeforeInvalidContents)
{
    // Each case starts from the exact encoding of a valid record and patches one member, so it
    // differs from a loadable file in a single respect.
    const QString valid = QString::fromUtf8(wholeSeconds(sampleRecord()).encodedFile());
    auto replaced = [&](const QString& from, const QString& to) { return QString(valid).replace(from, to).toUtf8(); };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<qint64> unsupportedSchema; // absent: invalidRecord
    };
    // The schema number is judged first: any integer other than 1 gives unsupportedSchema, even
    // when the rest is invalid or absent. A schema given as text, or schema 1 with nothing else,
    // is an invalid record. Braced IDs, fractional seconds, negative attempts, a whitespace-only
    // channel and an error class containing a space are refused too.
    const Case cases[] = {
        {"schema_2", replaced("\"schema_version\": 1", "\"schema_version\": 2"), 2},
        {"schema_2_alone", R"({"schema_version": 2})", 2},
        {"schema_0_bad_phase",
         replaced("\"schema_version\": 1", "\"schema_version\": 0").replace("assistant_stopped", "sleeping"), 0},
        {"schema_as_text", replaced("\"schema_version\": 1", "\"schema_version\": \"2\""), std::nullopt},
        {"schema_text_alone", R"({"schema_version": "2"})", std::nullopt},
        {"schema_1_alone", R"({"schema_version": 1})", std::nullopt},
        {"empty", "", std::nullopt},
        {"array", "[1, 2]", std::nullopt},
        {"not_json", "schema_version: 2", std::nullopt},
        {"bad_phase", replaced("assistant_stopped", "Assistant_Stopped"), std::nullopt},
        {"bad_id", replaced("0F8FAD5B-D9CB-469F-A165-70867728950E", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
         std::nullopt},
        {"fractional_date", replaced("10:00:00Z", "10:00:00.250Z"), std::nullopt},
        {"negative_attempts", replaced("\"recovery_attempts\": 0", "\"recovery_attempts\": -1"), std::nullopt},
        {"blank_channel", replaced("\"channel\": \"stable\"", "\"channel\": \" \\n\""), std::nullopt},
        {"bad_error_class", replaced("\"phase\"", "\"last_error_class\": \"no spaces\", \"phase\""), std::nullopt},
    };
    for (const Case& c : cases) {
        writeTestFile(file(), c.bytes);
        auto records = store();
        const auto error = storeErrorOf([&] { records.load(); });
        ASSERT_TRUE(error) << c.name;
        if (c.unsupportedSchema)
            EXPECT_EQ(*error, AppUpdateActivationStoreError::unsupportedSchema(*c.unsupportedSchema)) << c.name;
        else
            EXPECT_EQ(*error, AppUpdateActivationStoreError::invalidRecord()) << c.name;
        // A refused load leaves the file's bytes exactly as they were written.
        EXPECT_EQ(fileContents(file()), c.bytes) << c.name;
    }

    // Unknown members are ignored, and a null assistant PID loads as nullopt rather than failing.
    writeTestFile(file(), replaced("\"phase\"", "\"future_member\": [true], \"phase\""));
    EXPECT_EQ(store().load(), wholeSeconds(sampleRecord())) << "other members are ignored";
    writeTestFile(file(), replaced("\"assistant_pid_before_update\": 4242", "\"assistant_pid_before_update\": null"));
    EXPECT_EQ(store().load()->assistantPIDBeforeUpdate, std::nullopt);
}

TEST_F(ActivationRecordStore, ReportsAFolderWhereTheFileShouldBeAsAReadFailure)
{
    // A folder at the file's path makes load throw FileError, which is not a store error, so
    // storeErrorOf is not used here.
    QDir().mkpath(file());
    auto records = store();
    EXPECT_THROW(records.load(), FileError);
}

TEST_F(ActivationRecordStore, DeletesOnlyTheExpectedRecordAndKeepsOneThatDoesNotLoad)
{
    auto records = store();
    records.save(sampleRecord());
    // A delete with a different ID leaves the file in place; only the matching ID removes it.
    records.deleteRecord(QUuid::createUuid());
    EXPECT_TRUE(QFile::exists(file()));
    records.deleteRecord(kUpdateID);
    EXPECT_FALSE(QFile::exists(file()));

    // A file that does not decode cannot be matched against an ID, so a guarded delete refuses
    // with invalidRecord and keeps the file, while deleteRecord(nullopt) removes it regardless.
    writeTestFile(file(), "{not a record");
    EXPECT_EQ(storeErrorOf([&] { records.deleteRecord(kUpdateID); }), AppUpdateActivationStoreError::invalidRecord());
    EXPECT_TRUE(QFile::exists(file()));
    records.deleteRecord(std::nullopt);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ActivationRecordStore, RefusesToSaveAnInvalidRecordAndLeavesTheFileAsItWas)
{
    auto records = store();
    records.save(sampleRecord());
    const QByteArray before = fileContents(file());

    // Each invalid record gets a fresh ID and then breaks one rule: schema 2, a blank target
    // version, negative recovery attempts, or an empty error class.
    auto refused = [](std::function<void(AppUpdateActivationRecord&)> change) {
        AppUpdateActivationRecord record = sampleRecord();
        record.updateID = QUuid::createUuid();
        change(record);
        return record;
    };
    const AppUpdateActivationRecord invalid[] = {
        refused([](auto& r) { r.schemaVersion = 2; }),
        refused([](auto& r) { r.targetVersion = QStringLiteral("   "); }),
        refused([](auto& r) { r.recoveryAttempts = -1; }),
        refused([](auto& r) { r.lastErrorClass = QString(); }),
    };
    // The record is validated before any write, so the file stays byte-identical and no temporary
    // copy remains.
    for (const AppUpdateActivationRecord& record : invalid) {
        EXPECT_EQ(storeErrorOf([&] { records.save(record); }), AppUpdateActivationStoreError::invalidRecord());
        EXPECT_EQ(fileContents(file()), before);
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(ActivationRecordStore, AFailedStepReportsItsErrorAndLeavesNoTemporaryFile)
{
    struct Case {
        Step step;
        bool atomicReplacement; // else the platform error itself
        bool newRecordInPlace;
    };
    // Only createExclusive and rename failures are reported as atomicReplacementFailed carrying
    // the errno; the other steps surface the PlatformError itself. Only a failed final file
    // setMode leaves the new record in place, because the rename has already happened by then.
    const Case cases[] = {
        {Step::makeFolder, false, false},       {Step::setFolderMode, false, false},
        {Step::createExclusive, true, false},   {Step::writeAndSync, false, false},
        {Step::setTemporaryMode, false, false}, {Step::rename, true, false},
        {Step::setFileMode, false, true},
    };
    AppUpdateActivationRecord next = wholeSeconds(sampleRecord());
    // Changing the phase makes the next record encode differently from the previous one, so the
    // file contents show which record ended up in place.
    next.phase = AppUpdateActivationPhase::glintHandoff;
    for (const Case& c : cases) {
        // The previous file is rewritten for every case because the setFileMode case leaves the
        // new record behind.
        const QByteArray previous = wholeSeconds(sampleRecord()).encodedFile();
        writeTestFile(file(), previous);
        auto records = store(std::make_shared<FailingFileAccess>(c.step, ENOSPC));
        try {
            records.save(next);
            ADD_FAILURE() << "step " << int(c.step) << " did not fail";
        } catch (const AppUpdateActivationStoreError& error) {
            EXPECT_TRUE(c.atomicReplacement) << int(c.step);
            EXPECT_EQ(error, AppUpdateActivationStoreError::atomicReplacementFailed(ENOSPC));
            EXPECT_EQ(error.description(), QStringLiteral("Vesk couldn't save update recovery data."));
        } catch (const PlatformError& error) {
            EXPECT_FALSE(c.atomicReplacement) << int(c.step);
            EXPECT_EQ(error.code(), ENOSPC) << int(c.step);
        }
        // Whichever step fails, the temporary copy must be gone afterwards.
        EXPECT_TRUE(temporaryFiles().isEmpty()) << int(c.step);
        EXPECT_EQ(fileContents(file()), c.newRecordInPlace ? next.encodedFile() : previous) << int(c.step);
    }
}

TEST(ActivationRecordStoreValidity, BoundsErrorClassesByCharactersAndScalarCategories)
{
    struct Case {
        QString errorClass;
        bool valid;
    };
    // Length counts characters as a reader sees them: 79 'a' plus 'e' and U+0301 is 81 scalars but
    // 80 characters, so it passes, while 81 plain 'a' fail. Each scalar's category is checked
    // separately: an astral letter passes, but space, slash, lone surrogates and an emoji do not.
    const Case cases[] = {
        {QStringLiteral("assistant_stop_timeout"), true},
        {QStringLiteral("a-b.c_9"), true},
        {QString(), false},
        {QStringLiteral("with space"), false},
        {QStringLiteral("with/slash"), false},
        {QString(80, u'a'), true},
        {QString(81, u'a'), false},
        // 80 characters, one of them a letter with a combining accent.
        {QString(79, u'a') + QStringLiteral("e\u0301"), true},
        // A letter outside the basic plane, two UTF-16 units, is one allowed scalar.
        {QStringLiteral("\U0001D400_bold"), true},
        {QString(80, QChar(0xD835)), false}, // lone surrogates are no letters
        {QStringLiteral("emoji\U0001F600"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUpdateActivationRecordStore::isBoundedErrorClass(c.errorClass), c.valid)
            << c.errorClass.toStdString();
}
