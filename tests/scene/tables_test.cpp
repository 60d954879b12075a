// The six lookup tables against the rows that tell a single-precision angle and truncation
// from any other reading of the rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/assets.h"

namespace {

// Pairs one index with the value that each of six shared lookup tables must hold there, and the
// parameterized test compares them row by row. A second test finds the lowest and highest entry of
// each whole table, so a wrong peak between the chosen rows also shows. Both run buildTables
// before they read the tables.
struct TableRow {
    int i;
    int sin128, cos256, sinShift256, cosShift256, sin96, sin2x70;
};

class TellingRows : public ::testing::TestWithParam<TableRow> {
  protected:
    // Runs once, before the suite's first row. The rows only read the tables, so one build serves
    // them all.
    static void SetUpTestSuite() { buildTables(); }
};

TEST_P(TellingRows, HoldTheirValues) {
    const TableRow r = GetParam();
    EXPECT_EQ(sin128[r.i], r.sin128);
    EXPECT_EQ(cos256[r.i], r.cos256);
    EXPECT_EQ(sinShift256[r.i], r.sinShift256);
    EXPECT_EQ(cosShift256[r.i], r.cosShift256);
    EXPECT_EQ(sin96[r.i], r.sin96);
    EXPECT_EQ(sin2x70[r.i], r.sin2x70);
}

// Fractions drop toward zero: at index 16, 128 * sin(22.5 degrees) is 48.98 and gives 48; at 224,
// -90.51 gives -90, not -91. sin2x70 turns twice as fast, so it is back at 0 by index 64.
INSTANTIATE_TEST_SUITE_P(
    Tables, TellingRows,
    ::testing::Values(
        TableRow{0, 0, 256, 255, 0, 0, 0}, TableRow{1, 3, 255, 255, -6, 2, 3},
        TableRow{16, 48, 236, 236, -98, 36, 49}, TableRow{32, 90, 181, 180, -181, 67, 69},
        TableRow{63, 127, 6, 6, -255, 95, 3}, TableRow{64, 127, 0, 0, -255, 95, 0},
        TableRow{65, 127, -6, -6, -255, 95, -3}, TableRow{96, 90, -181, -181, -180, 67, -69},
        TableRow{127, 3, -255, -255, -6, 2, -3}, TableRow{128, 0, -255, -255, 0, 0, 0},
        TableRow{129, -3, -255, -255, 6, -2, 3}, TableRow{160, -90, -181, -180, 181, -67, 69},
        TableRow{192, -127, 0, 0, 255, -95, 0}, TableRow{224, -90, 181, 181, 180, -67, -69},
        TableRow{255, -3, 255, 255, 6, -2, -3}),
    [](const auto& testCase) { return "index" + std::to_string(testCase.param.i); });

// The table must not be empty, because both iterators are dereferenced.
template <typename Table>
std::pair<int, int> range(const Table& table) {
    const auto [low, high] = std::minmax_element(table.begin(), table.end());
    return {*low, *high};
}

// Truncation keeps every table a unit short of its scale, except cos256 at index 0 alone.
TEST(Tables, StayWithinTheirRanges) {
    // Needed here as well: this test has no fixture and may run alone.
    buildTables();
    EXPECT_EQ(range(sin128), std::make_pair(-127, 127));
    EXPECT_EQ(range(cos256), std::make_pair(-255, 256));
    EXPECT_EQ(range(sinShift256), std::make_pair(-255, 255));
    EXPECT_EQ(range(cosShift256), std::make_pair(-255, 255));
    EXPECT_EQ(range(sin96), std::make_pair(-95, 95));
    EXPECT_EQ(range(sin2x70), std::make_pair(-69, 69));
    EXPECT_EQ(std::count(cos256.begin(), cos256.end(), 256), 1);
}

}  // namespace
