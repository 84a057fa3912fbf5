/*
 * Checks the probe that reports whether anything sits at a marker path in the data folder below a
 * given support folder. The path is derived as <support>/data/vesk-auth-invalidated.json, and
 * isInvalidated answers asynchronously, driven here through awaitResult. Parameterised cases place
 * different kinds of entry at the marker path; the other tests check that a removed marker is no
 * longer seen and that the default constructor ignores the two folder override variables.
 */
#include "VeskShellCore/auth/VeskAuthInvalidationProbe.h"
#include "tests/support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::testing::awaitResult;

namespace {

// invalidated is the answer expected from the probe after arrange has run.
struct MarkerCase {
    const char* name;
    // Puts something (or nothing) at the marker path in the data folder.
    std::function<void(const QString& dataFolder, const QString& marker)> arrange;
    bool invalidated;
    friend void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }
};

class InvalidationMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(InvalidationMarker, PresenceIsTheSignal)
{
    // QTemporaryDir removes the folder and everything in it when the test ends.
    QTemporaryDir support;
    const QString data = support.path() + QStringLiteral("/data");
    // The probe is built before the data folder exists, so construction must not need it.
    const VeskAuthInvalidationProbe probe(support.path());
    EXPECT_EQ(probe.markerFileURL(), data + QStringLiteral("/vesk-auth-invalidated.json"));
    GetParam().arrange(data, probe.markerFileURL());
    EXPECT_EQ(awaitResult(probe.isInvalidated()), GetParam().invalidated);
}

// An ASSERT inside this lambda returns only from the lambda, so a failed mkpath ends the helper
// and gtest records the failure.
const auto makeData = [](const QString& data) { ASSERT_TRUE(QDir().mkpath(data)); };

// Anything present counts, including an empty file, a folder or a link to an existing file; a
// dangling link counts as absent, so the check follows links. A missing data folder simply means
// no marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidationMarker,
    ::testing::Values(MarkerCase{"no_data_folder", [](const QString&, const QString&) {}, false},
                      MarkerCase{"no_marker", [](const QString& data, const QString&) { makeData(data); }, false},
                      MarkerCase{"empty_file",
                                 [](const QString& data, const QString& marker) {
                                     makeData(data);
                                     QFile file(marker);
                                     ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                 },
                                 true},
                      MarkerCase{"folder", [](const QString&, const QString& marker) { makeData(marker); }, true},
                      MarkerCase{"link_to_existing_file",
                                 [](const QString& data, const QString& marker) {
                                     makeData(data);
                                     QFile target(data + QStringLiteral("/target"));
                                     ASSERT_TRUE(target.open(QIODevice::WriteOnly));
                                     ASSERT_TRUE(QFile::link(target.fileName(), marker));
                                 },
                                 true},
                      MarkerCase{"link_to_nothing",
                                 [](const QString& data, const QString& marker) {
                                     makeData(data);
                                     ASSERT_TRUE(QFile::link(data + QStringLiteral("/gone"), marker));
                                 },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VeskAuthInvalidationProbe, RemovedMarkerIsNoLongerSeen)
{
    QTemporaryDir support;
    const VeskAuthInvalidationProbe probe(support.path());
    ASSERT_TRUE(QDir().mkpath(support.path() + QStringLiteral("/data")));
    QFile marker(probe.markerFileURL());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(awaitResult(probe.isInvalidated()));
    // After removal the next call must report false, so no earlier answer may be cached.
    ASSERT_TRUE(marker.remove());
    EXPECT_FALSE(awaitResult(probe.isInvalidated()));
}

TEST(VeskAuthInvalidationProbe, DefaultMarkerStaysInTheFixedSupportFolder)
{
    // The variables are set only around construction and unset before the assertion, so a failing
    // check cannot leak them into later tests; the path must still be under the account home
    // folder.
    qputenv("VESK_APP_SUPPORT_DIR", "/elsewhere/support");
    qputenv("VESK_DATA_DIR", "/elsewhere/data");
    const VeskAuthInvalidationProbe probe;
    qunsetenv("VESK_APP_SUPPORT_DIR");
    qunsetenv("VESK_DATA_DIR");
    EXPECT_EQ(probe.markerFileURL(),
              accountHomeFolder()
                  + QStringLiteral("/Library/Application Support/Vesk/data/vesk-auth-invalidated.json"));
}

} // namespace
