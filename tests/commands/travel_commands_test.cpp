// Placing trains and the travel commands in the test's own process, on the
// line of three blocks: the placement checks and what a placement reserves
// and frees, the orders and reports of the travel commands in both execution
// modes (the emergency stop reaching a recording station), and the console's
// entry points called from another thread while a stepping thread takes the
// project lock.
#include "commands/travels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/rolling.h"
#include "logger/logger.h"
#include "network/occupancy.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "rolling/footprint.h"
#include "rolling/rolling.h"
#include "supervisor/queue.h"
#include "supervisor/supervisor.h"
#include "support/report_recorder.h"
#include "support/rolling_layout.h"

namespace ferrovanta::travel_commands_test {
namespace {

using testing::ReportRecorder;
using testing::RollingLayout;

// ---------------------------------------------------------------- placing

I18nMessage with_block(const char* key, BlockID id, const std::string& name) {
    // Ids travel as decimal strings in the message parameters, so block 2 gives "2". The refusals
    // are compared whole, key and parameters together.
    return I18nMessage(key).with("block_id", std::to_string(id.value)).with("block_name", name);
}
// Takes the message by value and returns it extended, so it can wrap with_block for refusals that
// name both a block and a train. The id passed in is the train's, although the parameter key says
// locomotive.
I18nMessage with_train(I18nMessage m, std::uint32_t id, const std::string& name) {
    return m.with("locomotive_id", std::to_string(id)).with("locomotive_name", name);
}

// One row of the placement check. The track is a pointer to a member because the table is written
// before the row's layout exists; the loop applies it to the fresh layout. An empty refusal means
// that the placement is allowed.
struct CheckCase {
    std::string name;
    std::function<void(RollingLayout&)> setup;
    std::uint32_t train;
    TrackID RollingLayout::*track;
    double abscissa;
    bool auto_mode;
    std::optional<I18nMessage> refusal;
};

TEST(TrainPlacement, ChecksInAuto) {
    using L = RollingLayout;
    auto nothing = [](L&) {};
    // West neither reserved nor occupied; train 0 still stands on it.
    auto free_west = [](L& k) {
        Block& west = *k.l.infra().blocks.get(k.west_block);
        west.reserved_by.reset();
        west.occupied = false;
    };
    // The rows remove the obstacles on West one at a time: reserved, then only occupied, then
    // neither, which leaves the overlap with the train itself. The abscissa is the head of the
    // train, not its centre: with the head at 45 on Middle, a train of 70 mm reaches 25 mm back
    // onto West. A head at 119 clears the standing train by 1 mm, so one at 130 runs 10 mm into
    // it. Only the missing train is refused outside Auto.
    const std::vector<CheckCase> cases = {
        {"outside Auto onto another train", nothing, 2, &L::west, 160, false, std::nullopt},
        {"a block reserved by another train", nothing, 2, &L::west, 160, true,
         with_train(with_block("locomotive.error.block_already_reserved", BlockID(0), "West"), 0, "Train 1")},
        {"a block without a name is named by its id", nothing, 2, &L::east, 100, true,
         with_train(with_block("locomotive.error.block_already_reserved", BlockID(2), "2"), 1, "Train 2")},
        {"its own block is no obstacle", nothing, 0, &L::west, 100, true, std::nullopt},
        // Head free on Middle, body back over West: the whole length is checked.
        {"an off-network train with its body over another's block", nothing, 2, &L::middle, 45, true,
         with_train(with_block("locomotive.error.block_already_reserved", BlockID(0), "West"), 0, "Train 1")},
        {"an occupied block under another train", [](L& k) { k.l.infra().blocks.get(k.west_block)->reserved_by.reset(); },
         2, &L::west, 100, true,
         with_train(with_block("locomotive.error.block_already_occupied_by", BlockID(0), "West"), 0, "Train 1")},
        {"an occupied block under no train",
         [](L& k) { k.l.infra().blocks.get(k.middle_block)->occupied = true; }, 2, &L::middle, 150, true,
         with_block("locomotive.error.block_already_occupied", BlockID(1), "Middle")},
        {"touching another train", free_west, 2, &L::west, 130, true,
         with_train(I18nMessage("locomotive.error.overlaps_train"), 0, "Train 1")},
        {"clear of it by a millimetre", free_west, 2, &L::west, 119, true, std::nullopt},
        {"a train that does not exist", nothing, 9, &L::middle, 150, false,
         I18nMessage("locomotive.error.loco_not_found")},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollingLayout k;
        c.setup(k);
        Project& p = k.l.project();
        // No execution step runs in this test, so the footprints are worked out by hand, after the
        // row's setup and before the check.
        for (auto& [id, train] : p.trains) refresh_train_footprint(train, p.infra, p.locomotives);
        const NetworkPosition head = k.l.at(k.*c.track, c.abscissa);
        EXPECT_EQ(check_train_placement(p, c.train, head, true, c.auto_mode), c.refusal);
    }
}

TEST(TrainPlacement, PlacingReservesTheBlocksUnderTheWholeTrain) {
    RollingLayout k;
    Project& p = k.l.project();
    p.interaction_mode = InteractionMode::Auto;
    ReportRecorder reports;
    p.listener = reports.listener();
    // The positions are computed while the layout still holds its project, which moves into shared
    // two lines down. The ids in k are plain values and stay usable afterwards.
    const NetworkPosition middle150 = k.l.at(k.middle, 150), middle10 = k.l.at(k.middle, 10),
                          west100 = k.l.at(k.west, 100);
    SharedProject shared(std::move(p));
    // Train 0 moves from West onto Middle: West is given back.
    auto moved = place_train_at_position(shared, k.loco0, middle150, true);
    // The result has two layers. The outer one fails when the placement is refused; the inner one
    // is empty when the train ends up in no block, as on the siding in a later test.
    ASSERT_TRUE(moved);
    ASSERT_TRUE(*moved);
    EXPECT_EQ((*moved)->id, k.middle_block);
    shared.with([&](Project& q) {
        const Block& west = *q.infra.blocks.get(k.west_block);
        EXPECT_EQ(west.reserved_by, std::nullopt);
        EXPECT_FALSE(west.occupied);
        EXPECT_EQ(q.infra.blocks.get(k.middle_block)->reserved_by, k.train0);
        EXPECT_EQ(q.supervisor.train_blocks.at(k.train0), k.middle_block);
    });
    // Placing takes the centre of the train, unlike the check above, which takes the head. Centre
    // 10 plus half of 70 mm puts the head at 45 and the tail 25 mm back on West. West is free by
    // now, so the refusal comes from Middle, which train 0 has just reserved.
    auto placed = place_train_at_position(shared, k.loco3, middle10, true);
    ASSERT_FALSE(placed);
    // Loco 3 (70 mm) centred at middle 10 would stand with its head on Middle.
    EXPECT_EQ(placed.error(),
              with_train(with_block("locomotive.error.block_already_reserved", BlockID(1), "Middle"), 0, "Train 1"));
    // Centred at 100, the 70 mm train covers 65 to 135, all on West. This works only because the
    // first move gave West back.
    placed = place_train_at_position(shared, k.loco3, west100, true);
    ASSERT_TRUE(placed);
    shared.with([&](Project& q) {
        const Train& train = *q.trains.get(k.train2);
        // Train 2 started off the network, so placing it also brings it back into service as a
        // stopped train.
        EXPECT_EQ(train.status.kind, TrainStatus::Kind::Stopped);
        EXPECT_NEAR(measured_extent(train.footprint), 70.0, 1e-9);
        EXPECT_EQ(q.infra.blocks.get(k.west_block)->reserved_by, k.train2);
        EXPECT_TRUE(q.infra.blocks.get(k.west_block)->occupied);
    });
}

TEST(TrainPlacement, AFreedBlockShowsWhatItsSensorsSee) {
    RollingLayout k;
    Project& p = k.l.project();
    p.mode = ExecutionMode::Normal;  // the sensors are the layout's, not set from the trains
    // A wagon left behind on West's sensor.
    set_sensor_state(p.infra, *p.listener, *p.log, k.sensors[0], true, false, 0.0);
    // The locked variant works on the project directly, for callers that already hold it, so no
    // SharedProject is needed here.
    auto placed = place_train_at_position_locked(p, k.loco0, k.l.at(k.middle, 100), true);
    ASSERT_TRUE(placed);
    const Block& west = *p.infra.blocks.get(k.west_block);
    EXPECT_EQ(west.reserved_by, std::nullopt);
    // Giving up the reservation does not clear the occupancy while a sensor of the block is still
    // active. In the test above no sensor was set by hand, and the same move left West free.
    EXPECT_TRUE(west.occupied);
}

TEST(TrainPlacement, ADerailedTrainIsPutBackStoppedInsideItsPath) {
    RollingLayout k;
    Project& p = k.l.project();
    set_locomotive_status_body(p, k.loco0, TrainStatus::derailed("Turnout misaligned"));
    // Centred on the siding's last millimetres: the head would stand at its very end.
    auto placed = place_train_at_position_locked(p, k.loco0, k.l.at(k.siding, 179), true);
    ASSERT_TRUE(placed);
    // Success with an empty block, which is different from a refusal.
    EXPECT_EQ(*placed, std::nullopt);  // the siding is in no block
    const Train& train = *p.trains.get(k.train0);
    EXPECT_EQ(train.status.kind, TrainStatus::Kind::Stopped);
    EXPECT_EQ(train.position.track_id, k.siding);
    EXPECT_LE(train.position.abscissa, 200.0);
    // The train has an entry that holds no block. at() would throw if the entry were missing, so
    // this tells "in no block" from "not recorded".
    EXPECT_EQ(p.supervisor.train_blocks.at(k.train0), std::nullopt);
}

// ---------------------------------------------------------------- travels

// The station of a Normal project, noting each power order.
class PowerStation final : public NullStation {
public:
    // The project owns the station, so the notes sit in a vector shared with the test, which can
    // read them without reaching into the project. It also lets the const set_power append, since
    // only the pointer is const there.
    explicit PowerStation(std::shared_ptr<std::vector<std::string>> notes) : notes_(std::move(notes)) {}
    void set_power(PowerOrder order) const override { notes_->push_back(order == PowerOrder::On ? "on" : "off"); }

private:
    std::shared_ptr<std::vector<std::string>> notes_;
};

// Train 0 travels on from Middle, which it holds beside West; train 1 has a
// paused travel, and a request of train 1 is queued.
struct Travelling {
    // Sets up the state that every row of the travel table starts from. Speed and target of train
    // 0 differ on purpose of the checks: 55 is what it does, 60 is what it was told, so a saved
    // speed shows which of the two was taken.
    Travelling(ExecutionMode mode) {
        Project& p = k.l.project();
        p.mode = mode;
        p.interaction_mode = InteractionMode::Auto;
        p.listener = reports.listener();
        p.command_station = std::make_unique<PowerStation>(power);
        Travel travel;
        travel.id = TravelID(1);
        travel.from = BlockEnd{k.middle_block, BlockSide::Start};
        travel.to = BlockEnd{k.east_block, BlockSide::End};
        p.supervisor.active_travels[k.train0] = travel;
        p.infra.blocks.get(k.middle_block)->reserved_by = k.train0;
        // The same object is changed and stored again. The entry of train 0 is a copy made
        // earlier, so it keeps id 1 and stays unpaused, while both travels share their two ends.
        travel.id = TravelID(2);
        travel.paused = true;
        p.supervisor.active_travels[k.train1] = travel;
        // A paused travel comes with a saved speed, so the entry is added along with the flag to
        // match what pausing leaves behind.
        p.supervisor.paused_speeds[k.train1] = 35;
        p.trains.get(k.train0)->target_speed = 60;
        p.trains.get(k.train0)->speed = 55;
        // Registering only files the request under its id. It has to be copied into the queue
        // separately, which gives the one queued request that the rows count.
        const TravelRequestID id = register_travel_request(p.supervisor, k.train1, std::nullopt, k.west_block,
                                                           BlockSide::Start);
        p.supervisor.request_queue.push_back(p.supervisor.requests.at(id));
    }
    Project& project() { return k.l.project(); }

    RollingLayout k;
    ReportRecorder reports;
    std::shared_ptr<std::vector<std::string>> power = std::make_shared<std::vector<std::string>>();
};

// One command with all it should leave behind. The targets cover trains 0 and 1 only; an effect on
// train 2 shows in the orders. Power lists what the station was told, apart from the pending
// orders.
struct TravelCase {
    std::string name;
    ExecutionMode mode;
    std::function<void(Project&)> command;
    std::vector<ExecutionCommand> orders;
    std::vector<std::string> paths;          // the reports in order
    std::vector<double> targets;             // of trains 0 and 1
    std::vector<std::uint32_t> travelling;   // trains with an active travel
    std::size_t queued;
    std::vector<std::string> power;
};

TEST(TravelCommands, OrdersReportsAndWhatStaysInBothModes) {
    using E = ExecutionMode;
    // Travels are reported under the id of their train, not of the travel, so a0 is travel 1 of
    // train 0 and a1 is travel 2 of train 1.
    const std::string a0 = "travels.active.entities.0", a1 = "travels.active.entities.1";
    const std::string middle = "infra.blocks.entities.1";
    // The reports are compared in order: the block given back comes before the travel that held
    // it. Cancelling frees Middle but does not report West, where train 0 still stands; only
    // taking the train off the network also reports block 0. The one request in the queue is train
    // 1's, so it survives whatever is done to train 0 alone. The mode governs the speed orders but
    // not the power: in Simulation the emergency stop still tells the station "off".
    const std::vector<TravelCase> cases = {
        {"cancelling stops the train and gives back its blocks", E::Normal,
         [](Project& p) { cancel_travel_locked(p, 0); }, {SetTrainSpeed{0, 0}}, {middle, a0}, {0, 0}, {1}, 1, {}},
        {"in Simulation without an order", E::Simulation, [](Project& p) { cancel_travel_locked(p, 0); }, {},
         {middle, a0}, {0, 0}, {1}, 1, {}},
        {"a train standing without a travel is still stopped", E::Normal,
         [](Project& p) { cancel_travel_locked(p, 2); }, {SetTrainSpeed{2, 0}}, {}, {60, 0}, {0, 1}, 1, {}},
        {"cancelling a train that does not exist does nothing", E::Normal,
         [](Project& p) { cancel_travel_locked(p, 9); }, {}, {}, {60, 0}, {0, 1}, 1, {}},
        {"pausing saves the target and stops", E::Normal, [](Project& p) { pause_travel_locked(p, 0); },
         {SetTrainSpeed{0, 0}}, {a0}, {0, 0}, {0, 1}, 1, {}},
        {"pausing a paused travel changes nothing", E::Normal, [](Project& p) { pause_travel_locked(p, 1); }, {}, {},
         {60, 0}, {0, 1}, 1, {}},
        {"resuming reports and orders nothing", E::Normal,
         [](Project& p) { ASSERT_TRUE(resume_travel_locked(p, 1)); }, {}, {a1}, {60, 0}, {0, 1}, 1, {}},
        {"resuming a running travel changes nothing", E::Normal,
         [](Project& p) { ASSERT_TRUE(resume_travel_locked(p, 0)); }, {}, {}, {60, 0}, {0, 1}, 1, {}},
        {"cancelling all empties the queue and says so", E::Normal, cancel_all_travels_locked,
         {SetTrainSpeed{0, 0}, SetTrainSpeed{1, 0}}, {middle, a0, a1, "travels.queued"}, {0, 0}, {}, 0, {}},
        {"the emergency stop cuts the power and stops every locomotive", E::Normal, emergency_stop_locked,
         {SetTrainSpeed{0, 0}, SetTrainSpeed{1, 0}, SetTrainSpeed{2, 0}}, {middle, a0, a1, "travels.queued"}, {0, 0},
         {}, 0, {"off"}},
        {"in Simulation the stop orders nothing", E::Simulation, emergency_stop_locked, {},
         {middle, a0, a1, "travels.queued"}, {0, 0}, {}, 0, {"off"}},
        {"taken off the network", E::Normal,
         [](Project& p) { ASSERT_TRUE(remove_locomotive_from_network_locked(p, LocomotiveID(0))); },
         {SetTrainSpeed{0, 0}}, {middle, a0, "travels.queued", "infra.blocks.entities.0", "infra.blocks.entities.0"},
         {0, 0}, {1}, 1, {}},
    };
    for (const TravelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own layout, recorder and station, so reports and orders never add up
        // across rows.
        Travelling t(c.mode);
        Project& p = t.project();
        c.command(p);
        EXPECT_EQ(p.pending_commands, c.orders);
        EXPECT_EQ(t.reports.paths(), c.paths);
        EXPECT_EQ((std::vector<double>{p.trains.get(0)->target_speed, p.trains.get(1)->target_speed}), c.targets);
        std::vector<std::uint32_t> travelling;
        for (const auto& [train, travel] : p.supervisor.active_travels) travelling.push_back(train);
        EXPECT_EQ(travelling, c.travelling);
        EXPECT_EQ(p.supervisor.request_queue.size(), c.queued);
        EXPECT_EQ(*t.power, c.power);
        // A cancelled travel is dropped and not filed as finished, so it cannot be resubmitted
        // from that list.
        EXPECT_TRUE(p.supervisor.finished_travels.empty());
    }
}

TEST(TravelCommands, PauseKeepsTheSpeedToResumeWith) {
    Travelling t(ExecutionMode::Simulation);
    Project& p = t.project();
    pause_travel_locked(p, 0);
    // The saved speed is the target of 60, not the 55 the train was doing when it was paused.
    EXPECT_EQ(p.supervisor.paused_speeds.at(0), 60.0);
    EXPECT_TRUE(p.supervisor.active_travels.at(0).paused);
    EXPECT_EQ(t.reports.last_value("travels.active.entities.0")["paused"], true);
    p.interaction_mode = InteractionMode::Manual;
    // Resuming needs Auto. The refusal must leave the travel paused, or it would count as running
    // in a mode where it may not.
    EXPECT_EQ(resume_travel_locked(p, 0).error(), "travel.error.auto_mode_required");
    EXPECT_TRUE(p.supervisor.active_travels.at(0).paused);
}

TEST(TravelCommands, EmergencyStopHaltsEveryTrainAtOnce) {
    Travelling t(ExecutionMode::Simulation);
    Project& p = t.project();
    emergency_stop_locked(p);
    // Both values must be zero. With the target alone cleared, train 0 would still carry its speed
    // of 55 and have to slow down from it.
    for (const auto& [id, train] : p.trains) {
        EXPECT_EQ(train.speed, 0.0) << id;
        EXPECT_EQ(train.target_speed, 0.0) << id;
    }
    EXPECT_EQ(p.infra.blocks.get(t.k.middle_block)->reserved_by, std::nullopt);
    // The log says so, once, after the travels it cancelled.
    const auto log = p.log->history();
    // An assertion that ends the test, because back() on an empty history would be undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().key, "log.system.emergency_stop");
    EXPECT_EQ(log.back().severity, Severity::Info);
    EXPECT_EQ(log.back().source, "System");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const LogEntry& e) { return e.key == "log.system.emergency_stop"; }),
              1);
}

TEST(TravelCommands, RequestsAndResubmission) {
    Travelling t(ExecutionMode::Simulation);
    Project& p = t.project();
    // By train, by the train of a locomotive, by neither.
    auto by_train = create_travel_request_locked(p, 0, 2, BlockSide::End, t.k.east_block, std::nullopt);
    ASSERT_TRUE(by_train);
    EXPECT_EQ(p.supervisor.requests.at(*by_train).locomotive_id, 0u);
    // There is no train 9, so the request falls back to locomotive 2, which belongs to train 1. In
    // the call before, train 0 exists and wins, although the locomotive given is the same.
    auto by_loco = create_travel_request_locked(p, 9, 2, std::nullopt, t.k.east_block, std::nullopt);
    ASSERT_TRUE(by_loco);
    EXPECT_EQ(p.supervisor.requests.at(*by_loco).locomotive_id, 1u);
    EXPECT_EQ(create_travel_request_locked(p, 9, 9, std::nullopt, t.k.east_block, std::nullopt).error(),
              I18nMessage("train.error.train_not_found"));
    EXPECT_EQ(p.supervisor.request_queue.size(), 1u);  // registering queues nothing

    // Works on a copy, so the active travel of train 0 stays in place. The finished one gets its
    // own id, 7, and carries the request that resubmitting will repeat.
    Travel done = p.supervisor.active_travels.at(0);
    done.id = TravelID(7);
    done.original_request = p.supervisor.requests.at(*by_train);
    add_finished_travel(p.supervisor, done);
    SharedProject shared(std::move(p));
    ASSERT_TRUE(resubmit_travel(shared, TravelID(7)));
    EXPECT_EQ(resubmit_travel(shared, TravelID(8)).error(), "Finished travel TravelID(8) not found");
    shared.with([&](Project& q) {
        ASSERT_EQ(q.supervisor.request_queue.size(), 2u);
        const TravelRequest& again = q.supervisor.request_queue.back();
        // Resubmitting makes a new request from the old one's train, exit side and target, so the
        // id must differ. The finished travel stays in its list and can be submitted again.
        EXPECT_NE(again.id, *by_train);
        EXPECT_EQ(again.locomotive_id, 0u);
        EXPECT_EQ(again.exit_side, BlockSide::End);
        EXPECT_EQ(again.target_block_id, t.k.east_block);
        EXPECT_TRUE(again.submitted_at.has_value());
        EXPECT_EQ(q.supervisor.finished_travels.size(), 1u);
        // Sets up two reasons to refuse at once. The next call must name the mode, which shows
        // that it is checked first; back in Auto, the same call gets as far as the missing
        // request.
        q.supervisor.finished_travels.front().original_request.reset();
        q.interaction_mode = InteractionMode::Edit;
    });
    EXPECT_EQ(resubmit_travel(shared, TravelID(7)).error(), "travel.error.auto_mode_required");
    shared.with([](Project& q) { q.interaction_mode = InteractionMode::Auto; });
    EXPECT_EQ(resubmit_travel(shared, TravelID(7)).error(), "No original request found for this travel");
}

// ---------------------------------------------------------------- threads

// The console calls its entry points from its own thread while the execution
// step takes the project lock over and over: each takes the lock itself and
// every call comes back.
TEST(ConsoleEntryPoints, RunBesideASteppingThread) {
    RollingLayout k;
    k.l.project().interaction_mode = InteractionMode::Auto;
    // Taken before the project moves out of the layout, for the same reason as in the placement
    // test.
    const NetworkPosition siding = k.l.at(k.siding, 100);
    SharedProject shared(std::move(k.l.project()));
    // Registered once and submitted by id in every round, so the rounds differ only in what they
    // do to the queue.
    const TravelRequestID request = shared.with([&](Project& p) {
        return register_travel_request(p.supervisor, k.train0, std::nullopt, k.east_block, std::nullopt);
    });
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> steps{0};
    std::thread stepping([&] {
        while (!stop) {
            // The lock is held for one pass at a time and released between passes, which gives the
            // console thread its chance to get in.
            shared.with([&](Project& p) {
                for (auto& [id, train] : p.trains) refresh_train_footprint(train, p.infra, p.locomotives);
            });
            ++steps;
        }
    });
    std::thread console([&] {
        for (int i = 0; i < 200; ++i) {
            NetworkPosition spot = siding;
            // Shifts the spot between 100 and 106 mm, so successive placements differ. The train's
            // own earlier position must not stand in its way.
            spot.abscissa += i % 7;
            EXPECT_TRUE(place_train_at_position(shared, k.loco3, spot, true));
            // Even rounds ask for 25 and odd ones stop the train, so starting and stopping both
            // run against the stepping thread.
            EXPECT_TRUE(apply_locomotive_speed(shared, k.loco3, i % 2 ? 0.0 : 25.0));
            EXPECT_TRUE(submit_travel_request(shared, request));
        }
    });
    // The console is joined first, so the stepping thread competes for the lock until the last
    // call is back. Only then is it told to stop. Both joins must come before the threads go out
    // of scope, since destroying a joinable std::thread ends the program.
    console.join();
    stop = true;
    stepping.join();
    EXPECT_GT(steps.load(), 0u);
    // One entry for each of the 200 rounds: submitting the same request again is not merged with
    // the earlier ones, and nothing here takes requests off the queue.
    shared.with([](Project& p) { EXPECT_EQ(p.supervisor.request_queue.size(), 200u); });
}

}  // namespace
}  // namespace ferrovanta::travel_commands_test
