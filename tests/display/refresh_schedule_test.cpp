// Which refresh each frame is due on, for displays of several rates, with late frames and
// missed refreshes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/refresh_schedule.h"

namespace {

struct RateCase {
    double hertz;
    double refreshesPerFrame;
};

TEST(RefreshesPerFrame, WholeNearMultiplesOfSixtyAndThePlainRatioOtherwise) {
    const RateCase cases[] = {
        {60, 1},         {59.94, 1},  {60.02, 1}, {59.5, 1},         {120, 2},
        {119.88, 2},     {240, 4},    {75, 1.25}, {144, 2.4},        {50, 50.0 / 60},
        {61, 61.0 / 60}, {165, 2.75}, {30, 0.5},  {100, 100.0 / 60},
    };
    for (const RateCase& c : cases) {
        EXPECT_DOUBLE_EQ(refreshesPerFrame(1'000'000.0 / c.hertz), c.refreshesPerFrame)
            << c.hertz << " Hz";
    }
    // A display that tells no time keeps one refresh a frame.
    EXPECT_EQ(refreshesPerFrame(0), 1);
}

// The refresh each frame is due on (-1: none of its own) when the last frame before frame 0
// was shown on refresh 100, and every frame is shown where it was due except those in late.
struct ScheduleCase {
    const char* name;
    double hertz;
    std::vector<std::int64_t> due;
    // Frame index and how many refreshes after its due one it was shown.
    std::vector<std::pair<int, int>> late = {};
};

void PrintTo(const ScheduleCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::int64_t> schedule(const ScheduleCase& c) {
    RefreshSchedule schedule;
    schedule.refreshesPerFrame = refreshesPerFrame(1'000'000.0 / c.hertz);
    std::int64_t lastShown = 100;
    std::vector<std::int64_t> due;
    for (int frame = 0; frame < static_cast<int>(c.due.size()); ++frame) {
        const std::optional<std::int64_t> refresh = dueRefresh(schedule, frame, lastShown);
        due.push_back(refresh.value_or(-1));
        if (!refresh) {
            continue;
        }
        std::int64_t shown = *refresh;
        for (const auto& [lateFrame, by] : c.late) {
            shown += lateFrame == frame ? by : 0;
        }
        noteShown(schedule, frame, *refresh, shown);
        lastShown = shown;
    }
    return due;
}

class RefreshScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(RefreshScheduleTest, EachFrameIsDueOnItsRefresh) {
    EXPECT_EQ(schedule(GetParam()), GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, RefreshScheduleTest,
    testing::Values(
        // Every frame for exactly one refresh, however far a 60 Hz display is from 60.
        ScheduleCase{"At60Hz", 60, {101, 102, 103, 104, 105, 106, 107, 108}},
        ScheduleCase{"At59_94Hz", 59.94, {101, 102, 103, 104, 105, 106, 107, 108}},
        ScheduleCase{"At120Hz", 120, {101, 103, 105, 107, 109, 111, 113, 115}},
        // The refresh nearest each frame's time: four frames in five refreshes, five in twelve.
        ScheduleCase{"At75Hz", 75, {101, 102, 104, 105, 106, 107, 109, 110, 111, 112, 114}},
        ScheduleCase{"At144Hz", 144, {101, 103, 106, 108, 111, 113, 115, 118, 120, 123, 125}},
        // Slower than the clock: a frame whose nearest refresh the one before took has none
        // and the frame after it shows its changes; the intro keeps 60 frames a second.
        ScheduleCase{"At50Hz", 50, {101, 102, 103, 104, -1, 105, 106, 107, 108, 109, -1, 110}},
        // A frame shown three refreshes late sets the clock there: the next is due after it.
        ScheduleCase{"LateFrameAt60Hz", 60, {101, 102, 103, 104, 108, 109}, {{3, 3}}},
        ScheduleCase{"LateFrameAt144Hz", 144, {101, 103, 106, 112, 115, 117}, {{2, 4}}},
        // The server missed a refresh: the frame went out one later, the next follows it.
        ScheduleCase{"MissedRefreshAt60Hz", 60, {101, 102, 103, 105, 106, 107}, {{2, 1}}},
        ScheduleCase{"MissedRefreshAt120Hz", 120, {101, 103, 105, 108, 110}, {{2, 1}}}),
    [](const testing::TestParamInfo<ScheduleCase>& row) { return std::string(row.param.name); });

// The display's rate is measured as it goes: a new rate takes effect from the last frame
// shown, without moving the frames already due.
TEST(RefreshScheduleRate, ANewRateCountsFromTheLastFrameShown) {
    RefreshSchedule schedule;
    std::int64_t lastShown = 100;
    for (int frame = 0; frame < 3; ++frame) {
        const std::int64_t due = dueRefresh(schedule, frame, lastShown).value();
        EXPECT_EQ(due, 101 + frame);
        noteShown(schedule, frame, due, due);
        lastShown = due;
    }
    noteRefreshesPerFrame(schedule, 2, 2, lastShown);
    EXPECT_EQ(dueRefresh(schedule, 3, lastShown), 105);
    EXPECT_EQ(dueRefresh(schedule, 4, lastShown), 107);
}

// Frames handed to the server ahead of their refreshes: frame 4 of a clock anchored at frame 0
// on refresh 100 is due on 104 at 60 Hz and 108 at 120 Hz; -1 is none.
struct AskedCase {
    const char* name;
    double hertz;
    std::int64_t lastAsked;
    std::int64_t current;
    std::int64_t asked;
};

TEST(AskedRefresh, TheDueOneUnlessItPassedOrWasTaken) {
    const AskedCase cases[] = {
        {"on time", 60, 103, 102, 104},
        {"on time at 120 Hz", 120, 106, 105, 108},
        // Its refresh passed before it was handed over: the next one to come.
        {"late", 60, 103, 106, 107},
        // The frame before went out late and took the refresh: the one after it.
        {"taken", 60, 105, 103, 106},
        {"taken at 120 Hz", 120, 109, 107, 110},
        // Slower than the clock, a frame whose refresh was taken has none.
        {"none of its own at 50 Hz", 50, 103, 101, -1},
        {"late at 50 Hz", 50, 102, 105, 106},
    };
    for (const AskedCase& c : cases) {
        RefreshSchedule schedule;
        schedule.refreshesPerFrame = refreshesPerFrame(1'000'000.0 / c.hertz);
        noteShown(schedule, 0, 100, 100);
        EXPECT_EQ(askedRefresh(schedule, 4, c.lastAsked, c.current).value_or(-1), c.asked)
            << c.name;
    }
}

TEST(CurrentRefresh, CountsThePeriodsSinceTheLastOneToldWhereTheTimesFit) {
    struct Case {
        std::uint64_t seen, now;
        double period;
        std::int64_t current;
    };
    const Case cases[] = {
        {5'000'000, 5'000'000, 16'667, 200},
        {5'000'000, 5'008'000, 16'667, 200},
        // Each counted from half its period on.
        {5'000'000, 5'008'500, 16'667, 201},
        {5'000'000, 5'016'000, 16'667, 201},
        {5'000'000, 5'050'100, 16'667, 203},
        {5'000'000, 5'050'100, 8'333, 206},
        // Another clock, or times too far apart to count on: the last one told.
        {5'000'000, 4'999'000, 16'667, 200},
        {5'000'000, 7'000'000, 16'667, 200},
        {5'000'000, 5'050'100, 0, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currentRefresh(200, c.seen, c.now, c.period), c.current)
            << c.seen << " " << c.now << " " << c.period;
    }
}

// The rate measured from refreshes told every period, each time late by up to lateMicroseconds
// (a loaded server), starting at 1 refresh a frame: the rate in use after three seconds, and the
// refresh by which it was taken (0: it never changes).
struct MeasureCase {
    double hertz;
    int lateMicroseconds;
    double refreshesPerFrame;
    std::int64_t takenBy;
};

TEST(MeasureRate, TakesTheDisplaysRateQuicklyWhenFarAndSurelyWhenNear) {
    const MeasureCase cases[] = {
        {50, 0, 50.0 / 60, 120}, {60, 0, 1, 0},         {75, 0, 1.25, 120},  {120, 0, 2, 10},
        {144, 0, 2.4, 10},       {60, 3000, 1, 0},      {59.94, 2000, 1, 0}, {120, 3000, 2, 10},
        {144, 3000, 2.4, 10},    {75, 2000, 1.25, 120},
    };
    for (const MeasureCase& c : cases) {
        const double period = 1'000'000.0 / c.hertz;
        RateMeasure measure;
        RefreshSchedule schedule;
        std::int64_t takenAt = 0;
        std::uint32_t late = 12345;
        for (std::int64_t refresh = 1000; refresh <= 1000 + static_cast<std::int64_t>(c.hertz) * 3;
             ++refresh) {
            late = late * 1103515245u + 12345u;
            const auto time = static_cast<std::uint64_t>(
                5'000'000 + static_cast<double>(refresh - 1000) * period +
                (c.lateMicroseconds > 0 ? (late >> 8) % c.lateMicroseconds : 0));
            measureRate(measure, schedule, refresh, time, refresh);
            if (takenAt == 0 && schedule.refreshesPerFrame != 1) {
                takenAt = refresh - 1000;
            }
        }
        EXPECT_NEAR(schedule.refreshesPerFrame, c.refreshesPerFrame, 0.01 * c.refreshesPerFrame)
            << c.hertz << " Hz";
        if (c.lateMicroseconds == 0) {
            EXPECT_NEAR(measure.periodMicroseconds, period, 0.1) << c.hertz << " Hz";
        }
        if (c.takenBy == 0) {
            EXPECT_EQ(schedule.refreshesPerFrame, 1) << c.hertz << " Hz";
        } else {
            EXPECT_GT(takenAt, 0) << c.hertz << " Hz";
            EXPECT_LE(takenAt, c.takenBy) << c.hertz << " Hz";
        }
    }
}

// A change of rate is followed, the clock going on from the last frame shown.
TEST(MeasureRate, FollowsAChangeOfRate) {
    RateMeasure measure;
    RefreshSchedule schedule;
    std::uint64_t time = 5'000'000;
    std::int64_t refresh = 0;
    for (; refresh < 700; ++refresh, time += 16'667) {
        measureRate(measure, schedule, refresh, time, refresh);
    }
    ASSERT_EQ(schedule.refreshesPerFrame, 1);
    for (; refresh < 1400; ++refresh, time += 6'944) {
        measureRate(measure, schedule, refresh, time, refresh / 2);
    }
    EXPECT_DOUBLE_EQ(schedule.refreshesPerFrame, refreshesPerFrame(6'944));
    EXPECT_NEAR(measure.periodMicroseconds, 6'944, 1);
}

}  // namespace
