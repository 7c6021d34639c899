// The supervisor's own operations: giving back a travel's blocks, cancelling
// and forgetting a train's travel state, the history, the request queue and
// the stop-and-cancel of the travel commands, each with the reports the page
// receives, in order.
#include "supervisor/supervisor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "network/blocks.h"
#include "supervisor/project_travels.h"
#include "supervisor/queue.h"
#include "supervisor/routes.h"
#include "support/manual_clock.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::supervisor_test {
namespace {

using nlohmann::json;
using testing::ReportRecorder;
using testing::SmallLayout;

// The report paths in the tests below spell this id out, as in "travels.active.entities.7", so a
// change here has to be made there too.
constexpr std::uint32_t kTrain = 7;
constexpr std::uint32_t kOther = 8;

// Four blocks in a row, A B C D, one straight each, and train 7 travelling
// from A's far end through B into C.
struct Line {
    SmallLayout l;
    TrackID a, b, c, d;
    BlockID A, B, C, D;
    ReportRecorder reports;

    Line() {
        a = l.straight(100), b = l.straight(100), c = l.straight(100), d = l.straight(100);
        l.chain({a, b, c, d});
        A = l.block("A", l.end(a, 0), l.end(a, 1));
        B = l.block("B", l.end(b, 0), l.end(b, 1));
        C = l.block("C", l.end(c, 0), l.end(c, 1));
        D = l.block("D", l.end(d, 0), l.end(d, 1));
        // The routes are built against a silent listener and the recorder is attached afterwards,
        // so the reports of route building never mix into the exact path lists the tests compare.
        NullEventListener quiet;
        rebuild_routes(l.infra(), quiet);
        l.project().listener = reports.listener();
        // Both trains start with a target speed of 80, so a test can tell a train that was stopped
        // (0) from one that was left alone (still 80).
        for (std::uint32_t id : {kTrain, kOther}) {
            Train t;
            t.id = id;
            t.name = "T" + std::to_string(id);
            t.target_speed = 80.0;
            (void)l.project().trains.insert_entity(id, t);
        }
    }
    Project& p() { return l.project(); }
    Supervisor& s() { return l.project().supervisor; }
    Block& block(BlockID id) { return *l.infra().blocks.get(id); }

    // Finds a route by both of its block ends, so direction matters: A's End to B's Start is not
    // the same as the reverse. A miss fails the test without ending it, and the 0 returned just
    // lets the caller carry on.
    std::uint32_t route_id(BlockID from, BlockSide fs, BlockID to, BlockSide ts) {
        for (const auto& [id, r] : l.project().infra.routes)
            if (r.from == BlockEnd{from, fs} && r.to == BlockEnd{to, ts}) return id;
        ADD_FAILURE() << "no such route";
        return 0;
    }
    // Builds an equal value on each call, with no time stamp in it, so a test can compare a
    // cancelled travel with a newly built one. It runs over A, B and C; D lies beyond its target.
    Travel travel() {
        Travel t;
        t.id = TravelID(3);
        t.from = {A, BlockSide::End};
        t.to = {C, BlockSide::Start};
        t.routes = {route_id(A, BlockSide::End, B, BlockSide::Start), route_id(B, BlockSide::End, C, BlockSide::Start)};
        return t;
    }
    // Writes the state straight into the supervisor, so nothing is reported and no block is
    // reserved; tests add reservations themselves. It puts an entry for the train in every
    // per-train container that cancelling has to clear, which is why arrived, stopping, a
    // turn-back and a paused speed are set together.
    void start_travel() {
        s().active_travels[kTrain] = travel();
        s().arrived.insert(kTrain);
        s().stopping.insert(kTrain);
        s().turn_backs[kTrain] = TurnBack{1, B, BlockSide::Start};
        s().paused_speeds[kTrain] = 80.0;
    }
    // Sets both fields without a report. Leaving out the last argument also marks the block free,
    // so a second call on the same block overwrites an earlier occupied state.
    void reserve(BlockID id, std::uint32_t train, bool occupied = false) {
        block(id).reserved_by = train;
        block(id).occupied = occupied;
    }
    std::string path(BlockID id) const { return "infra.blocks.entities." + std::to_string(id.value); }
};

TEST(SupervisorState, CancellingGivesBackTheTravelsFreeBlocksOnly) {
    Line n;
    n.start_travel();
    n.reserve(n.A, kTrain);
    n.reserve(n.B, kOther);         // someone else's
    n.reserve(n.C, kTrain, true);   // occupied: stays reserved
    n.reserve(n.D, kTrain);         // not on the travel's routes
    const Travel travel = n.travel();

    const auto cancelled = cancel_train_travel(n.s(), kTrain, n.l.infra(), *n.p().listener, *n.p().log);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, travel);
    // The freed block is reported before the travel's removal. B, C and D must not appear at all,
    // as each fails one condition: reserved by this train, free, on the travel's routes.
    EXPECT_EQ(n.reports.paths(), (std::vector<std::string>{n.path(n.A), "travels.active.entities.7"}));
    EXPECT_EQ(n.reports.last_value(n.path(n.A))["reserved_by"], nullptr);
    // A removed travel is reported as null at its own path.
    EXPECT_EQ(n.reports.last_value("travels.active.entities.7"), nullptr);
    EXPECT_EQ(n.block(n.B).reserved_by, kOther);
    EXPECT_EQ(n.block(n.C).reserved_by, kTrain);
    EXPECT_EQ(n.block(n.D).reserved_by, kTrain);
    EXPECT_TRUE(n.s().active_travels.empty());
    EXPECT_TRUE(n.s().arrived.empty() && n.s().stopping.empty());
    EXPECT_TRUE(n.s().turn_backs.empty() && n.s().paused_speeds.empty());
    // A cancelled travel does not enter the history.
    EXPECT_TRUE(n.s().finished_travels.empty());

    // Nothing left to cancel: nothing happens.
    n.reports.clear();
    // C and D are still reserved for the train here, so it is the missing travel that makes this
    // call return nothing and leave the blocks alone.
    EXPECT_FALSE(cancel_train_travel(n.s(), kTrain, n.l.infra(), *n.p().listener, *n.p().log));
    EXPECT_TRUE(n.reports.paths().empty());
}

TEST(SupervisorState, ForgettingATrainFreesItsBlocksToWhatTheirSensorsReport) {
    Line n;
    n.start_travel();
    n.s().train_blocks[kTrain] = n.B;
    TravelRequestID ids[3];
    for (int i = 0; i < 3; ++i) {
        // The middle request belongs to the other train, so the expected queue shrinks from three
        // entries to that one.
        ids[i] = register_travel_request(n.s(), i == 1 ? kOther : kTrain, std::nullopt, n.D, std::nullopt);
        // Pushed directly instead of through enqueue_travel_request, which would report the queue
        // and add an extra path to the list checked below.
        n.s().request_queue.push_back(n.s().requests.at(ids[i]));
    }
    n.reserve(n.A, kTrain);
    n.reserve(n.B, kTrain, true);  // occupied, its sensors report nothing
    n.reserve(n.C, kTrain, true);  // a train still stands on its sensor
    // Set for C and not for B: both blocks start occupied and reserved, and this entry alone makes
    // C stay occupied after its reservation goes while B becomes free.
    n.l.infra().derived.block_sensor_occupancy[n.C] = true;
    n.reserve(n.D, kTrain);

    forget_locomotive(n.s(), kTrain, n.l.infra(), *n.p().listener, *n.p().log);
    // The cancel gives back A; then the queue; then what the train still holds,
    // ascending: B's reservation and occupancy, C's reservation, D's.
    EXPECT_EQ(n.reports.paths(), (std::vector<std::string>{n.path(n.A), "travels.active.entities.7", "travels.queued",
                                                           n.path(n.B), n.path(n.B), n.path(n.C), n.path(n.D)}));
    const json queued = n.reports.last_value("travels.queued");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], ids[1].value);
    for (BlockID id : {n.A, n.B, n.C, n.D}) EXPECT_EQ(n.block(id).reserved_by, std::nullopt) << id.value;
    EXPECT_FALSE(n.block(n.B).occupied);
    EXPECT_TRUE(n.block(n.C).occupied);
    EXPECT_TRUE(n.s().active_travels.empty());
    EXPECT_TRUE(n.s().finished_travels.empty());
    EXPECT_EQ(n.s().train_blocks.count(kTrain), 0u);
    EXPECT_EQ(n.s().requests.size(), 3u);  // the registry keeps them

    // Nothing queued for it: the queue is still reported.
    n.reports.clear();
    forget_locomotive(n.s(), kTrain, n.l.infra(), *n.p().listener, *n.p().log);
    EXPECT_EQ(n.reports.paths(), std::vector<std::string>{"travels.queued"});
}

TEST(SupervisorState, TheHistoryKeepsTheNewestFifty) {
    Supervisor s = create_supervisor();
    for (std::uint32_t id = 1; id <= 51; ++id) {
        Travel t;
        t.id = TravelID(id);
        add_finished_travel(s, t);
    }
    const std::vector<Travel> history = collect_travel_history(s);
    // Newest first, with the oldest dropped: 51 travels go in, so the list runs from 51 down to 2
    // and travel 1 is gone.
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front().id, TravelID(51));
    EXPECT_EQ(history.back().id, TravelID(2));
}

TEST(StopAndCancelTravel, StopsTheTrainWithOrWithoutATravel) {
    struct Case {
        bool travelling;
        ExecutionMode mode;
        // "A" stands for block A's report path, which depends on the id the layout gives it and is
        // filled in once the case's layout exists.
        std::vector<std::string> reports;
        std::vector<ExecutionCommand> pending;
    };
    // The mode decides whether a speed order is left pending: Normal queues one of 0.0, Simulation
    // queues none. Having a travel decides whether anything is reported.
    const std::vector<Case> cases = {
        {true, ExecutionMode::Normal, {"A", "travels.active.entities.7"}, {SetTrainSpeed{kTrain, 0.0}}},
        {true, ExecutionMode::Simulation, {"A", "travels.active.entities.7"}, {}},
        {false, ExecutionMode::Normal, {}, {SetTrainSpeed{kTrain, 0.0}}},
        {false, ExecutionMode::Simulation, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.travelling ? "travelling" : "standing") +
                     (c.mode == ExecutionMode::Normal ? " in Normal" : " in Simulation"));
        // A new layout for each case, so pending commands, reports and reservations do not carry
        // over.
        Line n;
        n.p().mode = c.mode;
        if (c.travelling) n.start_travel();
        n.reserve(n.A, kTrain);
        stop_and_cancel_travel(n.p(), kTrain);
        std::vector<std::string> expected;
        for (const std::string& r : c.reports) expected.push_back(r == "A" ? n.path(n.A) : r);
        EXPECT_EQ(n.reports.paths(), expected);
        // Block A is reserved in each case, but it is given back through the travel; a train
        // without one keeps its reservation.
        EXPECT_EQ(n.block(n.A).reserved_by, c.travelling ? std::nullopt : std::optional<std::uint32_t>(kTrain));
        // The target speed drops to 0 in both modes, even where no order is pending.
        EXPECT_EQ(n.p().trains.get(kTrain)->target_speed, 0.0);
        EXPECT_EQ(n.p().trains.get(kOther)->target_speed, 80.0);
        EXPECT_EQ(n.p().pending_commands, c.pending);
        EXPECT_TRUE(n.s().active_travels.empty());
    }
}

TEST(TravelQueue, QueuedTwiceGivesTwoCopiesAndDroppingRemovesBoth) {
    Line n;
    testing::ManualClock clock;
    // Registering hands out ids from 1 upwards and reports nothing; status and submission time
    // stay unset until the request is queued.
    const TravelRequestID first = register_travel_request(n.s(), kTrain, BlockSide::End, n.D, std::nullopt);
    const TravelRequestID second = register_travel_request(n.s(), kOther, std::nullopt, n.C, BlockSide::Start);
    EXPECT_EQ(first, TravelRequestID(1));
    EXPECT_EQ(second, TravelRequestID(2));
    EXPECT_EQ(n.s().requests.at(first).status, std::nullopt);
    EXPECT_EQ(n.s().requests.at(first).submitted_at, std::nullopt);
    EXPECT_TRUE(n.reports.paths().empty());

    // The clock moves on 250 ms after each call, so the three entries are stamped at 0, 250 and
    // 500 ms from the start.
    for (TravelRequestID id : {first, second, first}) {
        enqueue_travel_request(n.s(), n.s().requests.at(id), *n.p().listener, clock);
        clock.advance(std::chrono::milliseconds(250));
    }
    const json queued = n.reports.last_value("travels.queued");
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]["id"], 1);
    EXPECT_EQ(queued[2]["id"], 1);
    for (const json& r : queued) {
        EXPECT_EQ(r["status"], (json{{"key", "travel.status.queued"}, {"params", json::object()}}));
        EXPECT_TRUE(r["submitted_at"].is_string());
    }
    // Both entries are request 1, queued 500 ms apart: each copy carries its own time rather than
    // sharing one through the registry.
    EXPECT_NE(queued[0]["submitted_at"], queued[2]["submitted_at"]);
    // The registry keeps the request as it was registered.
    EXPECT_EQ(n.s().requests.at(first).status, std::nullopt);

    n.reports.clear();
    drop_queued_request(n.s(), first, *n.p().listener);
    // The first call already removed both copies. This one finds nothing to remove and still
    // reports the queue, hence two equal paths below.
    drop_queued_request(n.s(), first, *n.p().listener);
    EXPECT_EQ(n.reports.paths(), (std::vector<std::string>{"travels.queued", "travels.queued"}));
    ASSERT_EQ(n.s().request_queue.size(), 1u);
    EXPECT_EQ(n.s().request_queue.front().id, second);
}

TEST(TravelQueue, BlockDisplayNames) {
    Line n;
    n.block(n.B).name = "";
    EXPECT_EQ(block_display_name(n.l.infra(), n.A), "A");
    EXPECT_EQ(block_display_name(n.l.infra(), n.B), "#" + std::to_string(n.B.value));
    // An id that no block has gets the same "#" form instead of failing.
    EXPECT_EQ(block_display_name(n.l.infra(), BlockID(99)), "#99");
}

}  // namespace
}  // namespace ferrovanta::supervisor_test
