// Travels driven end to end by the execution step, in Simulation and Auto on
// a clock moved by hand, 50 ms a step: the start, the route advance that sets
// the turnout, the stop short of the target's far end and the completion; a
// chain that turns back; and the faults the supervisor guards against.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "execution/execution.h"
#include "project/history.h"
#include "project/install.h"
#include "services/neighbours.h"
#include "supervisor/travel_layout.h"

namespace ferrovanta::automatic_running_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Report;
using testing::TravelLayout;

constexpr int kStepCeiling = 2000;

struct Running : ::testing::Test {
    TravelLayout x{"Thrown", 220};
    ExecutionLoopState state;

    Running() {
        x.p().mode = ExecutionMode::Simulation;
        x.p().interaction_mode = InteractionMode::Auto;
        x.record().cruise_speed = 60.0;
        state.clock = &x.clock;
        state.accessory_busy_until = x.clock.monotonic_now();
        x.p().last_step_time = x.clock.monotonic_now();
    }

    void step() {
        x.clock.advance(50ms);
        execution_tick(state, x.p(), x.clock.monotonic_now());
    }
    // Steps until `done` holds; false when the ceiling comes first.
    bool run_until(const std::function<bool()>& done, int ceiling = kStepCeiling) {
        for (int i = 0; i < ceiling; ++i) {
            step();
            if (done()) return true;
        }
        return false;
    }
    bool finished() { return !x.sv().finished_travels.empty(); }

    // The index of the first report after `from` that `match` accepts, or the
    // number of reports when none does.
    std::size_t find(const std::vector<Report>& reports, std::size_t from,
                     const std::function<bool(const Report&)>& match) {
        for (std::size_t i = from; i < reports.size(); ++i)
            if (match(reports[i])) return i;
        return reports.size();
    }
};

bool is(const Report& r, const std::string& path) { return r.path == path; }

// Scenario 1: from A to C across B, the turnout set against the way at first.
TEST_F(Running, ATravelCrossesBSwitchesTheTurnoutAndStopsShortOfCsFarEnd) {
    x.request(x.train, x.C);
    ASSERT_TRUE(run_until([&] { return finished(); }));

    const std::vector<Report> reports = x.reports.reports();
    const std::string block = "infra.blocks.entities.";
    auto reserved = [&](BlockID id) {
        return [&, id](const Report& r) {
            return is(r, block + std::to_string(id.value)) && r.value["reserved_by"] == x.train;
        };
    };
    std::size_t at = find(reports, 0, [](const Report& r) { return is(r, "travels.queued"); });
    for (BlockID id : {x.A, x.B, x.C}) at = find(reports, at, reserved(id));
    at = find(reports, at, [](const Report& r) {
        return is(r, "travels.active.entities.0") && r.value["current_route_index"] == 0;
    });
    at = find(reports, at, [](const Report& r) { return is(r, "trains.entities.0"); });
    at = find(reports, at, [](const Report& r) {
        return is(r, "travels.active.entities.0") && r.value["current_route_index"] == 1;
    });
    const std::string motor = "infra.actuators.entities." + std::to_string(x.motor.value);
    at = find(reports, at, [&](const Report& r) { return is(r, motor) && r.value["state"] == "Straight"; });
    at = find(reports, at, [](const Report& r) { return is(r, "travels.active.entities.0") && r.value.is_null(); });
    at = find(reports, at, [](const Report& r) { return is(r, "travels.finished"); });
    EXPECT_LT(at, reports.size()) << "a report is missing or out of order";

    const Train& train = x.record();
    EXPECT_EQ(train.status, TrainStatus::stopped());
    EXPECT_EQ(train.speed, 0.0);
    EXPECT_EQ(train.position.track_id, x.c);
    EXPECT_GT(train.position.abscissa, x.len - 50.0);
    EXPECT_LT(train.position.abscissa, x.len);
    EXPECT_EQ(x.block(x.A).reserved_by, std::nullopt);
    EXPECT_EQ(x.block(x.B).reserved_by, std::nullopt);
    EXPECT_EQ(x.block(x.C).reserved_by, x.train);
    ASSERT_EQ(x.sv().finished_travels.size(), 1u);
    EXPECT_TRUE(x.sv().finished_travels.front().end_time);
    EXPECT_TRUE(x.sv().active_travels.empty());
}

// Scenario 2: from C to D the chain turns back inside B.
TEST_F(Running, AChainThatTurnsBackInBReversesThereAndCompletes) {
    x.record().position = x.l.at(x.c, 60);
    x.record().forward_direction = false;  // facing the turnout
    x.request(x.train, x.D);

    bool reversed = false;
    ASSERT_TRUE(run_until([&] {
        const Train& t = x.record();
        if (t.target_speed < 0.0 && t.position.track_id == x.b) reversed = true;
        return finished();
    }));
    EXPECT_TRUE(reversed);
    const Train& train = x.record();
    EXPECT_EQ(train.status, TrainStatus::stopped());
    EXPECT_EQ(train.footprint.back().track_id, x.s);
    EXPECT_LT(train.footprint.back().from, x.len);
    EXPECT_EQ(x.sv().finished_travels.front().to, (BlockEnd{x.D, BlockSide::Start}));
    EXPECT_EQ(x.block(x.B).reserved_by, std::nullopt);
    EXPECT_EQ(x.block(x.C).reserved_by, std::nullopt);
}

// Scenario 3: a start that fails reserves nothing; a train off the network
// gets no travel and no order; a rebuilt route table does not lose the way.
TEST_F(Running, AFailedStartReservesNothing) {
    // A train standing across the block's track on the crossing's other path:
    // the crossing is in the block, the train's path is not its way.
    testing::SmallLayout& l = x.l;
    const TrackID cross = l.crossing(), q = l.straight(220);
    l.join(l.end(cross, 2), l.end(q, 0));
    const BlockID X = l.block("X", l.end(cross, 0), l.end(cross, 2));
    const BlockID Q = l.block("Q", l.end(q, 0), l.end(q, 1));
    NullEventListener quiet;
    rebuild_routes(x.infra(), quiet);
    const std::uint32_t crossing_train = x.add_train(l.at(cross, 20, 1));
    x.record(crossing_train).cruise_speed = 60.0;
    x.request(crossing_train, Q);

    for (int i = 0; i < 25; ++i) step();
    ASSERT_EQ(x.sv().request_queue.size(), 1u);
    EXPECT_EQ(x.sv().request_queue[0].status, I18nMessage("travel.error.loco_track_not_in_block_path"));
    EXPECT_EQ(x.block(X).reserved_by, std::nullopt);
    EXPECT_EQ(x.block(Q).reserved_by, std::nullopt);
    EXPECT_EQ(x.record(crossing_train).target_speed, 0.0);
}

TEST_F(Running, ATrainOffTheNetworkGetsNoTravelAndNoOrder) {
    const std::uint32_t off = x.add_train(x.l.at(x.b, 150));
    x.record(off).status = TrainStatus::off_network();
    x.request(off, x.C);
    for (int i = 0; i < 25; ++i) step();
    ASSERT_EQ(x.sv().request_queue.size(), 1u);
    EXPECT_EQ(x.sv().request_queue[0].status, I18nMessage("travel.error.loco_not_in_block"));
    EXPECT_EQ(x.record(off).target_speed, 0.0);
    EXPECT_EQ(x.record(off).status, TrainStatus::off_network());
    EXPECT_TRUE(x.sv().active_travels.empty());
    EXPECT_EQ(x.sv().train_blocks.count(off), 0u);
    EXPECT_EQ(x.block(x.B).reserved_by, std::nullopt);
}

TEST_F(Running, AnUndoMidwayStillEndsWithTheStopInC) {
    x.request(x.train, x.C);
    ASSERT_TRUE(run_until([&] { return x.record().position.track_id == x.b; }));
    const std::vector<std::uint32_t> before = x.sv().active_travels.at(x.train).routes;

    // An unrelated edit, undone: the whole network is restored; its ways are
    // those the table was searched on, so the travel keeps its routes.
    push_undo_snapshot(x.p(), "history.add_track");
    (void)x.l.straight(120);
    ProjectNeighbours neighbours;
    const HistoryEntry entry = x.p().undo_stack.back();
    x.p().undo_stack.pop_back();
    ASSERT_TRUE(restore_project_snapshot(neighbours, x.p(), entry.snapshot.text()));
    ASSERT_EQ(x.sv().active_travels.count(x.train), 1u);
    EXPECT_EQ(x.sv().active_travels.at(x.train).routes, before);

    ASSERT_TRUE(run_until([&] { return finished(); }));
    const Train& train = x.record();
    EXPECT_EQ(train.position.track_id, x.c);
    EXPECT_GT(train.position.abscissa, x.len - 50.0);
    EXPECT_LT(train.position.abscissa, x.len);
    EXPECT_EQ(train.status, TrainStatus::stopped());
}

}  // namespace
}  // namespace ferrovanta::automatic_running_test
