/*
 * Checks how a speed becomes a DCC step for a locomotive, first the highest step of each
 * speed-step mode, then the conversion itself. Each StepCase is turned into a locomotive by
 * loco_with and converted once. An empty calibration table selects the straight line up to
 * max_speed; otherwise the step is interpolated between table entries. Both ways ignore the sign
 * of the speed, give 0 for very small speeds and stay within top_speed_step.
 */
#include "rolling/calibration.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace ferrovanta::calibration_test {
namespace {

Locomotive loco_with(std::uint16_t steps, double max_speed, std::vector<CalibrationEntry> table = {}) {
    Locomotive l;
    l.speed_steps = steps;
    l.max_speed = max_speed;
    l.calibration_table = std::move(table);
    return l;
}

// 14 and 28 are their own top; the other modes here give one less than their count, held between 0
// and 255. So 127 and 128 share 126, and 300 would give 299 but is capped to fit the 8-bit result.
TEST(TopSpeedStep, FollowsTheModeTable) {
    struct Case {
        std::uint16_t steps;
        std::uint8_t top;
    };
    for (Case c : std::vector<Case>{{14, 14}, {28, 28}, {128, 126}, {0, 0}, {1, 0}, {2, 1}, {7, 6}, {127, 126},
                                    {255, 254}, {256, 255}, {300, 255}, {65535, 255}}) {
        EXPECT_EQ(top_speed_step(c.steps), c.top) << c.steps;
    }
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct StepCase {
    std::string name;
    std::uint16_t steps;
    double max_speed;
    std::vector<CalibrationEntry> table;
    double speed;
    std::uint8_t step;
};

// Without this overload GoogleTest would print the raw bytes of the struct for a failing case.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class SpeedToDccStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(SpeedToDccStep, Converts) {
    const StepCase& c = GetParam();
    EXPECT_EQ(speed_to_dcc_step(loco_with(c.steps, c.max_speed, c.table), c.speed), c.step);
}

// Both entries lie on the line step = speed / 5: 75 gives 15, and 25 gives 5 because the table is
// extended down to the origin.
const std::vector<CalibrationEntry> kRising = {{10, 50.0}, {20, 100.0}};

// The straight line starts at step 1, not 0: half speed in mode 28 is 1 + 0.5 * 27 = 14.5, rounded
// up to 15. A table may round down to 0, as 10 / 40 = 0.25 does. Where two entries share a speed,
// an exact hit takes the first, but interpolation upward starts from the last: halfway from 12 to
// 20 is 16, where starting from 10 would give 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedToDccStep,
    ::testing::Values(
        // Straight line up to max_speed.
        StepCase{"HalfSpeedRoundsHalfUp", 28, 200.0, {}, 100.0, 15},
        StepCase{"SmallestConvertedSpeed", 28, 200.0, {}, 0.1, 1},
        StepCase{"BelowThresholdIsStop", 28, 200.0, {}, 0.05, 0},
        StepCase{"ZeroIsStop", 28, 200.0, {}, 0.0, 0},
        StepCase{"AboveMaxIsTop", 28, 200.0, {}, 500.0, 28},
        StepCase{"DirectionIgnored", 28, 200.0, {}, -100.0, 15},
        StepCase{"Mode128TopsAt126", 128, 200.0, {}, 200.0, 126},
        StepCase{"Mode128FarAboveMax", 128, 200.0, {}, 1e9, 126},
        StepCase{"Mode300TopsAt255", 300, 200.0, {}, 200.0, 255},
        StepCase{"ModeZeroAlwaysStops", 0, 200.0, {}, 150.0, 0},
        StepCase{"ModeOneAlwaysStops", 1, 200.0, {}, 150.0, 0},
        StepCase{"MaxSpeedZeroGivesTop", 28, 0.0, {}, 0.1, 28},
        StepCase{"NegativeMaxSpeedGivesOne", 28, -100.0, {}, 50.0, 1},
        StepCase{"NaNMaxSpeedCountsAsTop", 28, std::numeric_limits<double>::quiet_NaN(), {}, 50.0, 28},
        // Calibration table.
        StepCase{"FromOriginBelowFirstEntry", 28, 200.0, kRising, 25.0, 5},
        StepCase{"BetweenEntries", 28, 200.0, kRising, 75.0, 15},
        StepCase{"OnAnEntry", 28, 200.0, kRising, 100.0, 20},
        StepCase{"AboveTableTakesLastEntry", 28, 200.0, kRising, 150.0, 20},
        StepCase{"TopCapsTheTable", 14, 200.0, kRising, 150.0, 14},
        StepCase{"TableOrderDoesNotMatter", 28, 200.0, {{20, 100.0}, {10, 50.0}}, 75.0, 15},
        StepCase{"FallingStepsInterpolate", 28, 200.0, {{20, 50.0}, {10, 100.0}}, 75.0, 15},
        StepCase{"EqualSpeedsFirstStoredWins", 28, 200.0, {{10, 50.0}, {12, 50.0}, {20, 100.0}}, 50.0, 10},
        StepCase{"EqualSpeedsInterpolateFromLast", 28, 200.0, {{10, 50.0}, {12, 50.0}, {20, 100.0}}, 75.0, 16},
        StepCase{"QuarterRoundsDown", 28, 200.0, {{1, 40.0}}, 10.0, 0},
        StepCase{"HalfRoundsUp", 28, 200.0, {{1, 40.0}}, 20.0, 1},
        StepCase{"TableWithModeZeroStops", 0, 200.0, kRising, 75.0, 0},
        StepCase{"TableBelowThresholdStops", 28, 200.0, kRising, 0.05, 0},
        StepCase{"TableStepAboveTopIsCapped", 128, 200.0, {{255, 10.0}}, 10.0, 126}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return i.param.name; });

}  // namespace
}  // namespace ferrovanta::calibration_test
