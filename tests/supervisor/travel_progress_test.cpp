// A travel on its way and the tick that drives it: moving on from route to
// route, turning back, the stop short of the target's far end, completion,
// the block step, the speed and resume passes and the queue's timing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "supervisor/supervisor_tick.h"
#include "supervisor/travel.h"
#include "supervisor/travel_layout.h"

namespace ferrovanta::travel_progress_test {
namespace {

using nlohmann::json;
using testing::describe;
using testing::TravelLayout;

using Strings = std::vector<std::string>;

// Train 0 on a travel whose chain is given by block ends, its blocks
// reserved as a start leaves them.
struct Progress : ::testing::Test {
    TravelLayout x;

    void travel(std::vector<std::pair<BlockEnd, BlockEnd>> chain, std::uint64_t index = 0) {
        Travel t;
        t.id = TravelID(1);
        t.from = chain.front().first;
        t.to = chain.back().second;
        for (const auto& [from, to] : chain) {
            t.routes.push_back(x.route(from.block_id, from.side, to.block_id, to.side));
            x.reserve(from.block_id, x.train);
            x.reserve(to.block_id, x.train);
        }
        t.current_route_index = index;
        x.sv().active_travels[x.train] = t;
        x.reports.clear();
    }
    const Travel& active() { return x.sv().active_travels.at(x.train); }
    Strings advance(BlockID entered) { return describe(route_advance(x.sv(), x.infra(), x.listener(), x.train, entered)); }
    Strings progress() {
        return describe(travel_progress_pass(x.sv(), x.infra(), x.listener(), x.log(), x.p().trains, x.clock));
    }
    void place(TrackID track, double at, double speed) {
        x.record().position = x.l.at(track, at);
        x.record().speed = x.record().target_speed = speed;
    }
    BlockEnd start(BlockID b) { return {b, BlockSide::Start}; }
    BlockEnd end(BlockID b) { return {b, BlockSide::End}; }
};

TEST_F(Progress, EnteringTheLastRoutesTargetIsArrivingWithoutAReport) {
    travel({{end(x.B), start(x.C)}});
    EXPECT_EQ(advance(x.C), Strings{});
    EXPECT_EQ(x.sv().arrived, (std::set<std::uint32_t>{x.train}));
    EXPECT_TRUE(x.reports.paths().empty());
}

TEST_F(Progress, EnteringTheNextRoutesBlockMovesOnAndSetsItsTurnouts) {
    travel({{end(x.A), start(x.B)}, {end(x.B), start(x.C)}});
    EXPECT_EQ(advance(x.D), Strings{});  // not on the chain
    EXPECT_EQ(active().current_route_index, 0u);
    EXPECT_EQ(advance(x.B), Strings{"switch 0 Straight"});
    EXPECT_EQ(active().current_route_index, 1u);
    EXPECT_EQ(x.reports.paths(), Strings{"travels.active.entities.0"});
    EXPECT_EQ(x.reports.last_value("travels.active.entities.0")["current_route_index"], 1);
    EXPECT_TRUE(x.sv().arrived.empty());
}

// From C to D the chain turns back in B: entering B schedules the turn and
// sets nothing; once the front is within 20 mm plus the braking distance of
// B's far end the turnout is set for D and the train sent back.
TEST_F(Progress, ATurnBackWaitsForTheFarEndOfItsBlock) {
    travel({{start(x.C), end(x.B)}, {end(x.B), start(x.D)}});
    EXPECT_EQ(advance(x.B), Strings{});
    EXPECT_EQ(x.sv().turn_backs.at(x.train), (TurnBack{1, x.B, BlockSide::End}));
    x.record().forward_direction = false;

    // Speed 60, acceleration 60: 30 mm braking, so the turn comes at 50 mm
    // from B's Start end.
    place(x.b, 51, 60);
    EXPECT_EQ(progress(), Strings{});
    place(x.b, 50, 60);
    EXPECT_EQ(progress(), (Strings{"switch 0 Thrown", "speed 0 -60"}));
    EXPECT_TRUE(x.sv().turn_backs.empty());
}

TEST_F(Progress, TheStopCheckMeasuresFromTheFrontToTheFarEnd) {
    struct Case {
        const char* name;
        double at;  // head on c, or (running backwards) tail
        double speed, acceleration, grade;
        BlockSide entered;
        bool fires;
    };
    const Case cases[] = {
        {"no braking distance: 20 mm short", 280, 100, 0, 1, BlockSide::Start, true},
        {"no braking distance: 21 mm short", 279, 100, 0, 1, BlockSide::Start, false},
        {"braking 100 mm", 180, 100, 50, 1, BlockSide::Start, true},
        {"braking 100 mm, 1 mm further", 179, 100, 50, 1, BlockSide::Start, false},
        {"downhill counts 1.3 times", 150, 100, 50, 1.3, BlockSide::Start, true},
        {"downhill, 1 mm further", 149, 100, 50, 1.3, BlockSide::Start, false},
        {"a grade factor below 1 counts as 1", 179, 100, 50, 0.8, BlockSide::Start, false},
        {"came in by the End: 20 mm from Start", 20, 100, 0, 1, BlockSide::End, true},
        {"came in by the End: 21 mm from Start", 21, 100, 0, 1, BlockSide::End, false},
        {"backwards, tail 20 mm from the end", 280, -100, 0, 1, BlockSide::Start, true},
        {"backwards, tail 21 mm from the end", 279, -100, 0, 1, BlockSide::Start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Train& t = x.record();
        t.speed = t.target_speed = c.speed;
        t.acceleration = c.acceleration;
        t.grade_factor = c.grade;
        t.footprint.clear();
        if (c.speed < 0) {
            t.position = x.l.at(x.b, 250);
            t.footprint = {TrackSpan{x.l.path(x.c), c.at, c.at + 30, 1.0, x.c}};
        } else {
            t.position = x.l.at(x.c, c.at);
        }
        EXPECT_EQ(stop_check_fires(x.sv(), x.infra(), t, x.C, c.entered), c.fires);
    }
}

TEST_F(Progress, TheStopCheckWaitsForTheFrontAndFiresOnAFrontOffTheWay) {
    x.record().speed = 100;
    x.record().acceleration = 0;
    x.record().position = x.l.at(x.b, 299);
    EXPECT_FALSE(stop_check_fires(x.sv(), x.infra(), x.record(), x.C, BlockSide::Start));
    // In C by its track, on no stretch of it: no distance left.
    x.record().position = NetworkPosition{x.c, PathID(123456), 0};
    EXPECT_TRUE(stop_check_fires(x.sv(), x.infra(), x.record(), x.C, BlockSide::Start));
}

// Arrived: one stop order when the check fires, then only waiting for the
// train to stand; the completion gives back the blocks it no longer covers.
TEST_F(Progress, ATravelStopsOnceAndCompletesIntoTheHistory) {
    travel({{end(x.A), start(x.B)}, {end(x.B), start(x.C)}}, 1);
    x.sv().arrived.insert(x.train);
    place(x.c, 100, 60);
    EXPECT_EQ(progress(), Strings{});
    place(x.c, 250, 60);
    EXPECT_EQ(progress(), Strings{"speed 0 0"});
    EXPECT_EQ(x.sv().stopping, (std::set<std::uint32_t>{x.train}));
    x.record().target_speed = 0;
    EXPECT_EQ(progress(), Strings{});  // still rolling

    // It stands across B and C; B stays its own as long as it covers it,
    // C too; A goes back.
    x.record().speed = 0;
    x.record().position = x.l.at(x.c, 40);
    x.record().footprint = {TrackSpan{x.l.path(x.c), 0, 40, 1.0, x.c}, TrackSpan{x.l.path(x.b), 260, 300, 1.0, x.b}};
    x.clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(progress(), Strings{});
    EXPECT_EQ(x.reports.paths(), (Strings{"infra.blocks.entities.0", "travels.active.entities.0", "travels.finished"}));
    EXPECT_EQ(x.reports.last_value("travels.active.entities.0"), json());
    EXPECT_EQ(x.reservations(), (std::vector<std::optional<std::uint32_t>>{std::nullopt, 0u, 0u, std::nullopt}));
    EXPECT_TRUE(x.sv().active_travels.empty());
    EXPECT_TRUE(x.sv().arrived.empty());
    EXPECT_TRUE(x.sv().stopping.empty());
    ASSERT_EQ(x.sv().finished_travels.size(), 1u);
    EXPECT_EQ(format_utc_time(*x.sv().finished_travels.front().end_time), x.now_text());
    EXPECT_EQ(x.reports.last_value("travels.finished")[0]["end_time"], x.now_text());
}

TEST_F(Progress, APausedTravelNeitherStopsNorTurnsButAStoppingOneCompletes) {
    travel({{end(x.B), start(x.C)}});
    x.sv().arrived.insert(x.train);
    place(x.c, 290, 60);
    x.sv().active_travels.at(x.train).paused = true;
    EXPECT_EQ(progress(), Strings{});
    x.sv().active_travels.at(x.train).paused = false;
    x.sv().paused_speeds[x.train] = 60;
    EXPECT_EQ(progress(), Strings{});
    x.sv().turn_backs[x.train] = TurnBack{0, x.C, BlockSide::Start};
    EXPECT_EQ(progress(), Strings{});

    x.sv().turn_backs.clear();
    x.sv().stopping.insert(x.train);
    x.sv().active_travels.at(x.train).paused = true;
    place(x.c, 290, 0);
    EXPECT_EQ(progress(), Strings{});
    EXPECT_TRUE(x.sv().active_travels.empty());
    EXPECT_TRUE(x.sv().paused_speeds.empty());
    EXPECT_FALSE(x.sv().finished_travels.front().paused);
}

// ---------------------------------------------------------------- the tick

struct Tick : Progress {
    Strings tick(bool auto_mode) {
        return describe(supervisor_tick(x.sv(), x.infra(), x.listener(), x.log(), x.p().trains, auto_mode, x.clock));
    }
    std::optional<BlockID> recorded() {
        auto it = x.sv().train_blocks.find(x.train);
        return it == x.sv().train_blocks.end() ? std::nullopt : it->second;
    }
};

TEST_F(Tick, OutsideAutoTravelsStandStillAndOnlyStaleReservationsGo) {
    travel({{end(x.A), start(x.B)}, {end(x.B), start(x.C)}});
    place(x.a, 299, 40);  // would run into a limit and turn its block
    x.infra().speed_limits.tracks[x.a] = 20;
    x.sv().speed_limit_causes[x.train] = SpeedLimitCause{};
    x.reserve(x.C, x.train, true);  // occupied: stays
    x.sv().tick_count = 13;

    EXPECT_EQ(tick(false), Strings{});
    EXPECT_EQ(recorded(), x.A);
    // B goes back; A is the train's block; C is occupied.
    EXPECT_EQ(x.reservations(), (std::vector<std::optional<std::uint32_t>>{0u, std::nullopt, 0u, std::nullopt}));
    EXPECT_EQ(x.reports.paths(), Strings{"infra.blocks.entities.1"});
    EXPECT_TRUE(x.sv().speed_limit_causes.empty());
    EXPECT_EQ(x.sv().tick_count, 14u);
    EXPECT_EQ(active().current_route_index, 0u);
}

// Switched to Auto at tick 13, the queue is first processed at tick 20.
TEST_F(Tick, TheQueueRunsOnEveryTenthTickCountedSinceTheStart) {
    x.request(x.train, x.C);
    x.sv().tick_count = 13;
    for (int i = 13; i < 20; ++i) {
        tick(true);
        EXPECT_TRUE(x.sv().active_travels.empty()) << i;
    }
    EXPECT_EQ(tick(true), Strings{"speed 0 50"});
    EXPECT_EQ(x.sv().active_travels.size(), 1u);
    EXPECT_EQ(x.sv().tick_count, 21u);
}

TEST_F(Tick, ATrainIsFollowedByItsFrontAndKeptWhereItStands) {
    struct Case {
        const char* name;
        std::function<void(TravelLayout&)> setup;
        std::optional<BlockID> before;
        std::function<std::optional<BlockID>(TravelLayout&)> after;
    };
    const std::vector<Case> cases = {
        {"moving, front in B", [](TravelLayout& x) { x.record().position = x.l.at(x.b, 10); x.record().speed = 20; },
         std::nullopt, [](TravelLayout& x) { return std::optional(x.B); }},
        {"standing, still covering its block",
         [](TravelLayout& x) {
             x.record().position = x.l.at(x.b, 10);
             x.record().footprint = {TrackSpan{x.l.path(x.b), 0, 10, 1.0, x.b},
                                     TrackSpan{x.l.path(x.a), 230, 300, 1.0, x.a}};
         },
         BlockID(0), [](TravelLayout& x) { return std::optional(x.A); }},
        {"standing, off its block", [](TravelLayout& x) { x.record().position = x.l.at(x.b, 10); }, BlockID(0),
         [](TravelLayout& x) { return std::optional(x.B); }},
        {"on the turnout", [](TravelLayout& x) { x.record().position = x.l.at(x.t, 10); }, BlockID(0),
         [](TravelLayout&) { return std::optional<BlockID>(); }},
        {"off the network", [](TravelLayout& x) { x.record().status = TrainStatus::off_network(); }, BlockID(0),
         [](TravelLayout&) { return std::optional<BlockID>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TravelLayout fresh;
        c.setup(fresh);
        if (c.before) fresh.sv().train_blocks[fresh.train] = *c.before;
        (void)supervisor_tick(fresh.sv(), fresh.infra(), fresh.listener(), fresh.log(), fresh.p().trains, true,
                              fresh.clock);
        ASSERT_EQ(fresh.sv().train_blocks.count(fresh.train), 1u);
        EXPECT_EQ(fresh.sv().train_blocks.at(fresh.train), c.after(fresh));
    }
}

// Where only sensors tell: the first other block occupied and reserved by
// the train, else its recorded one while that still is, else none.
TEST_F(Tick, WithoutPositionsATrainIsFollowedByOccupiedReservedBlocks) {
    struct Case {
        const char* name;
        bool b_occupied, b_reserved, c_occupied, c_reserved;
        std::optional<BlockID> after;  // B = 1, C = 2
    };
    const Case cases[] = {
        {"recorded block still held", true, true, false, false, BlockID(1)},
        {"an occupied reserved block ahead", true, true, true, true, BlockID(2)},
        {"occupied but not reserved ahead", true, true, true, false, BlockID(1)},
        {"recorded block freed", false, true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TravelLayout fresh;
        fresh.sv().track_by_position = false;
        fresh.sv().train_blocks[fresh.train] = fresh.B;
        fresh.reserve(fresh.B, c.b_reserved ? std::optional(fresh.train) : std::nullopt, c.b_occupied);
        fresh.reserve(fresh.C, c.c_reserved ? std::optional(fresh.train) : std::nullopt, c.c_occupied);
        (void)supervisor_tick(fresh.sv(), fresh.infra(), fresh.listener(), fresh.log(), fresh.p().trains, true,
                              fresh.clock);
        EXPECT_EQ(fresh.sv().train_blocks.at(fresh.train), c.after);
    }
}

// The speed pass orders the look-ahead speed only when it differs from the
// target by 0.01 mm/s or more, in the train's direction, and records the
// limit that holds the train back.
TEST_F(Tick, TheSpeedPassFollowsTheLookAheadBeyondAHundredthOfAMillimetre) {
    travel({{end(x.A), start(x.B)}, {end(x.B), start(x.C)}});
    x.sv().train_blocks[x.train] = x.A;
    place(x.a, 100, -40);
    x.sv().auto_speeds[x.train] = 40.005;
    EXPECT_EQ(tick(true), Strings{});
    x.sv().auto_speeds[x.train] = 40.02;
    EXPECT_EQ(tick(true), Strings{"speed 0 -40.02"});
    EXPECT_TRUE(x.sv().speed_limit_causes.empty());

    x.infra().speed_limits.tracks[x.a] = 30;
    EXPECT_EQ(tick(true), Strings{"speed 0 -30"});
    EXPECT_EQ(x.sv().speed_limit_causes.at(x.train), (SpeedLimitCause{SpeedLimitSource::Track, x.a.value, 30, false}));

    // A train told to stand is left standing.
    place(x.a, 100, 0);
    EXPECT_EQ(tick(true), Strings{});
    EXPECT_TRUE(x.sv().speed_limit_causes.empty());
}

TEST_F(Tick, AResumedTravelSetsOffInItsOldDirection) {
    travel({{end(x.A), start(x.B)}, {end(x.B), start(x.C)}});
    x.sv().train_blocks[x.train] = x.A;
    place(x.a, 100, 0);
    x.sv().auto_speeds[x.train] = 70;
    x.sv().paused_speeds[x.train] = -30;
    x.sv().active_travels.at(x.train).paused = true;
    EXPECT_EQ(tick(true), Strings{});  // still paused
    x.sv().active_travels.at(x.train).paused = false;
    EXPECT_EQ(tick(true), Strings{"speed 0 -70"});
    EXPECT_TRUE(x.sv().paused_speeds.empty());

    x.sv().paused_speeds[x.train] = 0;
    EXPECT_EQ(tick(true), Strings{"speed 0 0"});
}

}  // namespace
}  // namespace ferrovanta::travel_progress_test
