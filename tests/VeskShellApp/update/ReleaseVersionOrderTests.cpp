/*
 * Checks compareReleaseVersions against a table of version pairs. Every pair is compared both
 * ways, and the reversed comparison must give the opposite sign, so a pair expected to be equal
 * must come out equal in both directions.
 */
#include "VeskShellApp/update/ReleaseVersionOrder.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct OrderCase {
    const char* left;
    const char* right;
    // -1: left is older, 0: same, 1: left is newer.
    int expected;
};

// Turns a weak_ordering into -1, 0 or 1, so it can be matched against the table's int and negated
// for the reverse check.
int sign(std::weak_ordering order)
{
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

class ReleaseVersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReleaseVersionOrder, ComparesBothWays)
{
    const auto& c = GetParam();
    const QString left = QString::fromUtf8(c.left);
    const QString right = QString::fromUtf8(c.right);
    EXPECT_EQ(sign(compareReleaseVersions(left, right)), c.expected);
    EXPECT_EQ(sign(compareReleaseVersions(right, left)), -c.expected);
}

// From the table: missing trailing pieces count as zero ("1.2" equals "1.2.0"); leading zeros and
// a "+" are ignored; letters compare without case; empty pieces are skipped ("..1..2." equals
// "1.2"); and numeric runs compare by value ("beta2" sorts before "beta10").
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseVersionOrder,
    ::testing::Values(OrderCase{"1.2", "1.2.0", 0}, OrderCase{"1.10", "1.9", 1}, OrderCase{"2", "1.99.99", 1},
                      OrderCase{"01.2", "1.2", 0}, OrderCase{"+1", "1", 0}, OrderCase{"-1", "1", -1},
                      OrderCase{"1.2.3-beta.2", "1.2.3-beta.10", -1}, OrderCase{"1.2.3-beta.1", "1.2.3", 1},
                      OrderCase{"1.0a", "1.0A", 0}, OrderCase{"", "0", 0}, OrderCase{"", "", 0}, OrderCase{"", "1", -1},
                      OrderCase{"..1..2.", "1.2", 0},
                      // Twenty nines do not fit 64 bits: compared as text, by value.
                      OrderCase{"99999999999999999999", "99999999999999999998", 1},
                      OrderCase{"99999999999999999999", "9223372036854775807", 1},
                      // Digits order before letters.
                      OrderCase{"100", "Unknown", -1}, OrderCase{"1a", "a", -1}, OrderCase{"beta2", "beta10", -1},
                      OrderCase{"beta", "beta1", -1},
                      // An over-long digit run inside a text piece, by value.
                      OrderCase{"r000000000000000000000000000002", "r1", 1},
                      OrderCase{"r123456789012345678901234567890x", "r123456789012345678901234567891", -1},
                      OrderCase{"1.2rc", "1.2RC", 0}, OrderCase{"1.2.3", "1.2.3.0.0", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
