/*
 * Checks the value semantics of the two outcome types produced after an update activation. It
 * covers which factory cases carry the record's update ID, that equality compares both the case
 * and its payload, and which cases count as settling the update. The helpers build a minimal
 * schema-1 record and an installed service status in which only the running flag varies.
 */
#include "VeskShellCore/update/AppUpdateActivationOutcome.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The default argument makes a fresh random ID on each call, so two record() calls give records
// that compare unequal; the third inequality below relies on this.
AppUpdateActivationRecord record(QUuid id = QUuid::createUuid())
{
    AppUpdateActivationRecord r;
    r.schemaVersion = 1;
    r.updateID = id;
    return r;
}

PackagedServiceStatus status(bool running)
{
    PackagedServiceStatus s;
    s.installed = true;
    s.running = running;
    return s;
}

} // namespace

TEST(AppUpdateActivationOutcome, CarriesTheRecordsIdAndComparesByCaseAndPayload)
{
    const AppUpdateActivationRecord stored = record();
    EXPECT_EQ(AppUpdateActivationOutcome::noPendingUpdate().updateID(), std::nullopt);
    EXPECT_EQ(AppUpdateActivationOutcome::failed(stored, "assistant_stop_timeout").updateID(), stored.updateID);
    EXPECT_EQ(AppUpdateActivationOutcome::waitingForExpectedBundle(stored).updateID(), stored.updateID);

    // These must all differ: the same record in two different cases, the same case with different
    // failure text, and the same case with records that differ only by ID.
    EXPECT_NE(AppUpdateActivationOutcome::completed(stored), AppUpdateActivationOutcome::restoredSource(stored));
    EXPECT_NE(AppUpdateActivationOutcome::failed(stored, "a"), AppUpdateActivationOutcome::failed(stored, "b"));
    EXPECT_NE(AppUpdateActivationOutcome::completed(stored), AppUpdateActivationOutcome::completed(record()));
    EXPECT_EQ(AppUpdateActivationOutcome::failed(stored, "a"), AppUpdateActivationOutcome::failed(stored, "a"));
    EXPECT_EQ(AppUpdateActivationOutcome::noPendingUpdate(), AppUpdateActivationOutcome::noPendingUpdate());

    // Only the completed and restored-source outcomes settle an update; waiting, failed and
    // no-pending outcomes leave it open.
    EXPECT_TRUE(AppUpdateActivationOutcome::completed(stored).settlesUpdate());
    EXPECT_TRUE(AppUpdateActivationOutcome::restoredSource(stored).settlesUpdate());
    EXPECT_FALSE(AppUpdateActivationOutcome::waitingForExpectedBundle(stored).settlesUpdate());
    EXPECT_FALSE(AppUpdateActivationOutcome::failed(stored, "a").settlesUpdate());
    EXPECT_FALSE(AppUpdateActivationOutcome::noPendingUpdate().settlesUpdate());
}

TEST(AppUpdateRuntimeReconciliationOutcome, ComparesByCaseAndWholeStatus)
{
    using Outcome = AppUpdateRuntimeReconciliationOutcome;
    EXPECT_EQ(Outcome::current(status(true)), Outcome::current(status(true)));
    EXPECT_NE(Outcome::current(status(true)), Outcome::current(status(false)));
    EXPECT_NE(Outcome::current(status(true)), Outcome::repaired(status(true)));
    EXPECT_EQ(Outcome::notInstalled(), Outcome::notInstalled());
}
