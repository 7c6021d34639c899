// The queue pass and the start of a travel: which requests start, the status
// of those that cannot, the orders a start makes and the reports the page
// receives, in order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "supervisor/queue.h"
#include "supervisor/travel.h"
#include "supervisor/travel_layout.h"

namespace ferrovanta::travel_queue_test {
namespace {

using nlohmann::json;
using testing::describe;
using testing::TravelLayout;

constexpr std::uint32_t kStranger = 42;  // a train id no record has

// One pass over the layout's own state. Its listener records into x.reports and its clock stamps
// the start time, so a test can compare both after the call. Calling it again without a new
// request tries the waiting ones once more.
std::vector<ExecutionCommand> pass(TravelLayout& x) {
    return process_travel_queue(x.sv(), x.infra(), x.listener(), x.log(), x.p().trains, x.clock);
}

// The path under which a block's reservation is reported, to be compared with the recorded paths.
std::string block_path(BlockID id) { return "infra.blocks.entities." + std::to_string(id.value); }

TEST(QueuePass, AnEmptyQueueIsReportedOnceAndOrdersNothing) {
    TravelLayout x;
    EXPECT_TRUE(pass(x).empty());
    // The pass reports the queue when it ends, even with nothing in it. The single path in this
    // list is that closing report, and the tests below count on it too.
    EXPECT_EQ(x.reports.paths(), std::vector<std::string>{"travels.queued"});
    EXPECT_EQ(x.reports.last_value("travels.queued"), json::array());
}

TEST(QueuePass, StartsATravelReservingItsBlocksAndReportsInOrder) {
    TravelLayout x;
    // The train's entry in auto_speeds becomes the ordered speed. Tests that set none see 50
    // instead, so the 70 below can only come from here.
    x.sv().auto_speeds[x.train] = 70.0;
    const TravelRequestID id = x.request(x.train, x.C);
    const std::string queued_at = x.now_text();
    // Moves the clock between the request and the pass, so that submitted_at and start_time differ
    // by five seconds and a mix-up of the two would fail below.
    x.clock.advance(std::chrono::seconds(5));

    EXPECT_EQ(describe(pass(x)), std::vector<std::string>{"speed 0 70"});
    // The order matters to the page: the queue first, then each block in the order of the way,
    // then the travel itself, and the queue again as the pass ends. The request makes no report of
    // its own, so these all come from the pass.
    EXPECT_EQ(x.reports.paths(),
              (std::vector<std::string>{"travels.queued", block_path(x.A), block_path(x.B), block_path(x.C),
                                        "travels.active.entities.0", "travels.queued"}));
    // One entry per block in the order A, B, C, D. The start reserves the train's own block, the
    // block passed through and the target, all for train 0; D is not on the way and stays free.
    EXPECT_EQ(x.reservations(), (std::vector<std::optional<std::uint32_t>>{0u, 0u, 0u, std::nullopt}));
    EXPECT_TRUE(x.sv().request_queue.empty());

    const Travel& travel = x.sv().active_travels.at(x.train);
    EXPECT_EQ(travel.id, TravelID(1));
    EXPECT_EQ(x.sv().next_travel_id, 2u);
    // The travel leaves A by its End and enters C by its Start. The request named no sides, so the
    // planning chose them both.
    EXPECT_EQ(travel.from, (BlockEnd{x.A, BlockSide::End}));
    EXPECT_EQ(travel.to, (BlockEnd{x.C, BlockSide::Start}));
    // One route for each step from block to block: A to B, then B to C. The index below points
    // into this list and begins at the first.
    EXPECT_EQ(travel.routes, (std::vector<std::uint32_t>{x.route(x.A, BlockSide::End, x.B, BlockSide::Start),
                                                         x.route(x.B, BlockSide::End, x.C, BlockSide::Start)}));
    EXPECT_EQ(travel.current_route_index, 0u);
    ASSERT_TRUE(travel.original_request && travel.original_request->status);
    EXPECT_EQ(travel.original_request->id, id);
    // The request moves into the travel with the status it waited under; starting writes no new
    // one.
    EXPECT_EQ(travel.original_request->status->key, "travel.status.queued");
    EXPECT_EQ(format_utc_time(*travel.original_request->submitted_at), queued_at);
    EXPECT_EQ(format_utc_time(*travel.start_time), x.now_text());
    EXPECT_FALSE(travel.end_time);
    // Index 4 is the travel's own report, after one for the queue and three for the blocks in the
    // list above.
    EXPECT_EQ(x.reports.reports()[4].value["id"], 1);
}

TEST(QueuePass, ASecondRequestOfATravellingTrainWaitsWithTheFirstTarget) {
    TravelLayout x;
    x.request(x.train, x.C);
    x.request(x.train, x.B);
    // One pass handles both requests in turn: the first starts, and the second then finds its
    // train with an active travel and stays queued.
    pass(x);
    ASSERT_EQ(x.sv().request_queue.size(), 1u);
    EXPECT_EQ(x.sv().request_queue[0].status,
              I18nMessage("travel.error.already_travelling_to", {{"target_block", "C"}}));
    EXPECT_EQ(x.reports.last_value("travels.queued")[0]["status"]["key"], "travel.error.already_travelling_to");

    // The name as stored, even empty; "#" and the id for a block gone.
    x.block(x.C).name.clear();
    // The status is worked out anew on each pass from the block as it then is, so the same waiting
    // request goes from "C" to an empty name and then to "#99" without being asked again.
    pass(x);
    EXPECT_EQ(x.sv().request_queue[0].status->params.at("target_block"), "");
    x.sv().active_travels.at(x.train).to.block_id = BlockID(99);
    pass(x);
    EXPECT_EQ(x.sv().request_queue[0].status->params.at("target_block"), "#99");
}

TEST(QueuePass, ARequestOfADeletedTrainGoesWithoutAReportOfItsOwn) {
    TravelLayout x;
    x.request(kStranger, x.C);
    // The train has no record, so the request is dropped instead of waiting with a status. The one
    // report expected below is the closing one of the pass, which already shows the queue empty.
    pass(x);
    EXPECT_TRUE(x.sv().request_queue.empty());
    EXPECT_EQ(x.reports.paths(), std::vector<std::string>{"travels.queued"});
}

// A train whose head is in no block, and one off the network whatever its
// stored position says, cannot start; the request behind them still does.
TEST(QueuePass, TrainsInNoBlockWaitWhileTheOnesBehindStart) {
    TravelLayout x;
    const std::uint32_t nowhere = x.add_train(x.l.at(x.l.straight(100), 50));  // a track in no block
    // This train's position lies on b, a track of block B, so only its status keeps it from
    // starting. The way of the third request runs through B as well and still starts, so a train
    // off the network does not block it.
    const std::uint32_t off = x.add_train(x.l.at(x.b, 200));
    x.record(off).status = TrainStatus::off_network();
    x.request(nowhere, x.C);
    x.request(off, x.C);
    x.request(x.train, x.C);

    EXPECT_EQ(describe(pass(x)), std::vector<std::string>{"speed 0 50"});
    // The started request leaves from behind the two that wait, and those keep their order.
    ASSERT_EQ(x.sv().request_queue.size(), 2u);
    for (const TravelRequest& r : x.sv().request_queue)
        EXPECT_EQ(r.status, I18nMessage("travel.error.loco_not_in_block")) << r.locomotive_id;
    EXPECT_EQ(x.sv().request_queue[0].locomotive_id, nowhere);
    EXPECT_EQ(x.sv().request_queue[1].locomotive_id, off);
    EXPECT_EQ(x.sv().active_travels.count(off), 0u);
}

// Every reason the planning gives, on the layout as the case leaves it. The
// keys the route search makes are passed on whole; only those the pass makes
// itself are compared with their parameters here.
TEST(QueuePass, EachReasonBecomesTheRequestsStatus) {
    // Train and target are functions because their ids are known only once the case has built its
    // own layout and run its setup. A null setup leaves the layout as built.
    struct Case {
        const char* name;
        std::function<void(TravelLayout&)> setup;
        std::function<std::uint32_t(TravelLayout&)> train;
        std::function<BlockID(TravelLayout&)> target;
        std::optional<BlockSide> target_side;
        std::string key;
        std::map<std::string, std::string> params;  // compared when not empty
    };
    auto train0 = [](TravelLayout& x) { return x.train; };
    auto to_c = [](TravelLayout& x) { return x.C; };
    const std::vector<Case> cases = {
        {"target occupied", [](TravelLayout& x) { x.reserve(x.C, std::nullopt, true); }, train0, to_c, {},
         "travel.error.target_occupied", {}},
        {"target reserved", [](TravelLayout& x) { x.reserve(x.C, kStranger); }, train0, to_c, {},
         "travel.error.target_reserved", {}},
        {"way occupied",
         [](TravelLayout& x) { x.reserve(x.B, kStranger, true); }, train0, to_c, {}, "travel.error.path_blocked",
         {{"blocking_details", "B (occupé)"}}},
        {"way reserved", [](TravelLayout& x) { x.reserve(x.B, kStranger); }, train0, to_c, {},
         "travel.error.path_blocked", {{"blocking_details", "B (réservé)"}}},
        {"turnout under another train", [](TravelLayout& x) { x.add_train(x.l.at(x.t, 50)); }, train0, to_c, {},
         "travel.error.track_locked", {}},
        {"turnout on another travel's way",
         [](TravelLayout& x) {
             // A travel alone is enough to lock the turnout: kStranger has no train record here.
             // Its route runs from C to B, the opposite direction to the one asked for, but
             // crosses the same turnout.
             Travel other;
             other.routes = {x.route(x.C, BlockSide::Start, x.B, BlockSide::End)};
             x.sv().active_travels[kStranger] = other;
         },
         train0, to_c, {}, "travel.error.track_locked", {}},
        {"far side of the target", nullptr, train0, to_c, BlockSide::End, "travel.error.wrong_side", {}},
        {"no route out",
         [](TravelLayout& x) {
             // E is a straight joined to no other track, so no route leads out of it. The routes
             // are rebuilt after the block is added, and only then is the train put on it.
             const TrackID e = x.l.straight(300);
             x.l.block("E", x.l.end(e, 0), x.l.end(e, 1));
             NullEventListener quiet;
             rebuild_routes(x.infra(), quiet);
             x.record().position = x.l.at(e, 100);
         },
         train0, to_c, {}, "travel.error.no_reachable_blocks", {}},
        {"no way at all",
         [](TravelLayout& x) {
             // The same lone block, now as the target and with an empty name. Block ids follow on
             // from each other, so it is found below as D's id plus one. The message keeps the
             // empty name as it is, while a target that does not exist becomes "?" in the next
             // case.
             const TrackID e = x.l.straight(300);
             x.l.block("", x.l.end(e, 0), x.l.end(e, 1));
             NullEventListener quiet;
             rebuild_routes(x.infra(), quiet);
         },
         train0, [](TravelLayout& x) { return BlockID(x.D.value + 1); }, {}, "travel.error.no_physical_path",
         {{"from_block", "A"}, {"to_block", ""}}},
        {"no such target", nullptr, train0, [](TravelLayout&) { return BlockID(99); }, {},
         "travel.error.no_physical_path", {{"from_block", "A"}, {"to_block", "?"}}},
        {"standing on the turnout's other path",
         [](TravelLayout& x) {
             // The head is in B at 280, but the footprint still covers 0 to 10 on path 1 of the
             // turnout. The way to C needs the turnout's other path, which cannot be set while the
             // train stands on it.
             x.record().position = x.l.at(x.b, 280);
             x.record().footprint = {TrackSpan{x.l.path(x.b), 200, 280, 1.0, x.b},
                                     TrackSpan{x.l.path(x.t, 1), 0, 10, 1.0, x.t}};
         },
         train0, to_c, {}, "travel.error.train_on_turnout", {}},
        {"too long for the target",
         [](TravelLayout& x) {
             // With no acceleration the train needs its length plus 40. Here 260.5 + 40 = 300.5,
             // just over the 300 of C, and the message shows the figures in whole numbers as 261
             // and 301.
             x.record().acceleration = 0.0;
             x.record().cached_length = 260.5;
         },
         train0, to_c, {}, "travel.error.train_too_long",
         {{"block_name", "C"}, {"train_length", "261"}, {"needed_length", "301"}, {"block_length", "300"}}},
        {"too long to turn back",
         [](TravelLayout& x) {
             // The way from C to D goes into B and out again by the same end, so the train must
             // fit in B to turn back: 270 + 40 = 310 against 300. The message names B as the block
             // that is too short. D's cleared name appears as "#" and its id, unlike in the no-way
             // message, which keeps an empty name.
             x.record().position = x.l.at(x.c, 100);
             x.record().forward_direction = false;
             x.record().acceleration = 0.0;
             x.record().cached_length = 270.0;
             x.block(x.D).name.clear();
         },
         train0, [](TravelLayout& x) { return x.D; }, {}, "travel.error.train_too_long_to_reverse",
         {{"block_name", "B"},
          {"target_name", "#3"},
          {"train_length", "270"},
          {"needed_length", "310"},
          {"block_length", "300"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TravelLayout x;
        if (c.setup) c.setup(x);
        // The request comes after the setup, which may have moved the train or added the target.
        // The reports are cleared next, so that those compared below are from the pass alone.
        x.request(c.train(x), c.target(x), c.target_side);
        x.reports.clear();
        EXPECT_TRUE(pass(x).empty());
        ASSERT_EQ(x.sv().request_queue.size(), 1u);
        const I18nMessage& status = *x.sv().request_queue[0].status;
        EXPECT_EQ(status.key, c.key);
        // Cases without listed parameters check only the key; leaving them out does not claim that
        // the message has none.
        if (!c.params.empty()) {
            EXPECT_EQ(status.params, c.params);
        }
        // Reported once for the status, once at the end of the pass.
        EXPECT_EQ(x.reports.paths(), (std::vector<std::string>{"travels.queued", "travels.queued"}));
        EXPECT_TRUE(x.sv().active_travels.count(x.train) == 0);
    }
}

TEST(QueuePass, ALaterStartKeepsTheEarlierFailureInItsRequest) {
    TravelLayout x;
    x.reserve(x.C, std::nullopt, true);
    x.request(x.train, x.C);
    pass(x);
    x.reserve(x.C, std::nullopt, false);
    // With C free again the waiting request starts on this second pass. The failure from the first
    // pass stays in it and goes with it into the travel, so the status there tells why it had to
    // wait, not that it started.
    pass(x);
    ASSERT_EQ(x.sv().active_travels.count(x.train), 1u);
    EXPECT_EQ(x.sv().active_travels.at(x.train).original_request->status->key, "travel.error.target_occupied");
}

// A start that fails puts the request back at its place with the start's
// reason, reserves nothing and orders nothing; its travel id is used up.
TEST(QueuePass, AFailedStartLeavesEveryBlockAsItWas) {
    // spoil makes the start fail after the planning has found a way; mend undoes it, so the same
    // request can start on the next pass.
    struct Case {
        const char* name;
        std::function<void(TravelLayout&)> spoil, mend;
        std::string key;
    };
    // Neither fault stops the planning. A reservation on the train's own block is refused only
    // when the start comes to reserve it. In the second case only the path id is changed and the
    // track stays that of A, so the train still counts as being in a block.
    const std::vector<Case> cases = {
        {"start block held by another train", [](TravelLayout& x) { x.reserve(x.A, kStranger); },
         [](TravelLayout& x) { x.reserve(x.A, std::nullopt); }, "travel.error.internal"},
        {"head on a path that is not the block's",
         [](TravelLayout& x) { x.record().position.path_id = PathID(123456); },
         [](TravelLayout& x) { x.record().position = x.l.at(x.a, 200); },
         "travel.error.loco_track_not_in_block_path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TravelLayout x;
        c.spoil(x);
        // A request that cannot start waits ahead of the failing one. Put back at the front, the
        // failing request would take its place, and the checks on the two queue entries would
        // notice.
        const std::uint32_t off = x.add_train(x.l.at(x.c, 250));
        x.record(off).status = TrainStatus::off_network();
        x.request(off, x.D);
        x.request(x.train, x.C);
        // Taken after the spoil, so in the first case it holds kStranger's reservation of A, which
        // the failed start must leave in place as well.
        const auto before = x.reservations();
        x.reports.clear();

        EXPECT_EQ(describe(pass(x)), std::vector<std::string>{});
        EXPECT_EQ(x.reservations(), before);
        ASSERT_EQ(x.sv().request_queue.size(), 2u);
        EXPECT_EQ(x.sv().request_queue[0].locomotive_id, off);
        EXPECT_EQ(x.sv().request_queue[1].status, I18nMessage(c.key));
        EXPECT_TRUE(x.sv().active_travels.empty());
        // Only queue reports, one more than for a single waiting request because of the train
        // ahead. A block or travel path here would mean that the page was told of a start that did
        // not happen.
        EXPECT_EQ(x.reports.paths(),
                  (std::vector<std::string>{"travels.queued", "travels.queued", "travels.queued"}));

        c.mend(x);
        EXPECT_EQ(describe(pass(x)), std::vector<std::string>{"speed 0 50"});
        ASSERT_EQ(x.sv().active_travels.count(x.train), 1u);
        EXPECT_EQ(x.sv().active_travels.at(x.train).id, TravelID(2));
    }
}

// ---------------------------------------------------------------- the start

// The orders of the travel's start, or why it did not start.
Result<std::vector<std::string>, I18nMessage> start_on(TravelLayout& x, std::uint32_t train, Travel travel) {
    // Calls the start directly, without queue or planning, so a test can hand it travels that the
    // planning would not make. The orders come back as text in the order they are to be carried
    // out.
    auto r = start_travel(x.sv(), x.infra(), x.listener(), x.log(), x.p().trains, train, std::move(travel), x.clock);
    if (!r) return Err(r.error());
    return describe(*r);
}

// Travel 5 from `from` along `routes`.
Travel travel(BlockEnd from, std::vector<std::uint32_t> routes) {
    // The tests below do not depend on the destination, so it simply repeats the exit: the blocks
    // to reserve follow from the starting block and the routes. The id is fixed, which shows that
    // the start keeps the one it is given.
    Travel t;
    t.id = TravelID(5);
    t.from = from;
    t.to = from;
    t.routes = std::move(routes);
    return t;
}

// The layout is built with "Thrown", while the route from B to C asks for Straight, so a start
// along that route has a switch to order.
struct Start : ::testing::Test {
    TravelLayout x{"Thrown"};
    Result<std::vector<std::string>, I18nMessage> start(std::uint32_t train, Travel travel) {
        return start_on(x, train, std::move(travel));
    }
};

TEST_F(Start, SetsTheFirstRoutesTurnoutsBeforeSendingTheTrainOff) {
    // Moves the train to B, so that the route over the turnout is the first of the travel; the way
    // from A reaches it only with its second route.
    x.record().position = x.l.at(x.b, 200);
    const std::uint32_t to_c = x.route(x.B, BlockSide::End, x.C, BlockSide::Start);
    auto orders = start(x.train, travel({x.B, BlockSide::End}, {to_c}));
    ASSERT_TRUE(orders);
    // The switch must come before the speed, or the train could reach the turnout before it is
    // set.
    EXPECT_EQ(*orders, (std::vector<std::string>{fmt::format("switch {} Straight", x.motor.value), "speed 0 50"}));
    EXPECT_EQ(x.reservations(), (std::vector<std::optional<std::uint32_t>>{std::nullopt, 0u, 0u, std::nullopt}));
    // No queue report here: that belongs to the pass, not to the start.
    EXPECT_EQ(x.reports.paths(),
              (std::vector<std::string>{block_path(x.B), block_path(x.C), "travels.active.entities.0"}));
}

// The sign says whether the train runs forwards or backwards to leave its
// block by the travel's exit: +1 along the block from its Start end, turned
// by an exit at Start and by a train facing the other way.
TEST_F(Start, SendsTheTrainTowardsTheExitOfItsBlock) {
    struct Case {
        BlockSide exit;
        bool forward;
        bool block_reversed;
        double speed;
    };
    // In the fourth case the two turns cancel out: exit at Start and facing the other way give +50
    // again. In the last, a train facing forwards towards End still gets -50, because the ends of
    // the block are swapped.
    const Case cases[] = {
        {BlockSide::End, true, false, 50},   {BlockSide::Start, true, false, -50},
        {BlockSide::End, false, false, -50}, {BlockSide::Start, false, false, 50},
        {BlockSide::End, true, true, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.exit == BlockSide::End ? "End" : "Start") << " forward=" << c.forward
                                          << " reversed=" << c.block_reversed);
        TravelLayout fresh;
        if (c.block_reversed) std::swap(fresh.block(fresh.A).from, fresh.block(fresh.A).to);
        fresh.record().forward_direction = c.forward;
        // Drops any way through a block kept from before the swap, so that the start works it out
        // from the ends as they are now.
        fresh.sv().block_ways.clear();
        auto r = start_on(fresh, fresh.train, travel({fresh.A, c.exit}, {}));
        ASSERT_TRUE(r);
        // A travel without routes reserves only the train's block.
        EXPECT_EQ(*r, std::vector<std::string>{fmt::format("speed 0 {}", c.speed)});
        EXPECT_EQ(fresh.reservations(),
                  (std::vector<std::optional<std::uint32_t>>{0u, std::nullopt, std::nullopt, std::nullopt}));
    }
}

TEST_F(Start, ABlockAlreadyReservedForTheTrainIsNotReportedAgain) {
    // A is already held for this very train, which is no obstacle. Nothing changes for that block,
    // so only B is reported.
    x.reserve(x.A, x.train);
    const std::uint32_t to_b = x.route(x.A, BlockSide::End, x.B, BlockSide::Start);
    ASSERT_TRUE(start(x.train, travel({x.A, BlockSide::End}, {to_b})));
    EXPECT_EQ(x.reports.paths(), (std::vector<std::string>{block_path(x.B), "travels.active.entities.0"}));
    EXPECT_EQ(x.sv().active_travels.at(x.train).id, TravelID(5));
}

TEST_F(Start, RefusesWithoutReservingAnything) {
    // These route ids come from the fixture's layout but are used on fresh ones below. That works
    // because the same building steps give the same ids.
    const std::uint32_t to_b = x.route(x.A, BlockSide::End, x.B, BlockSide::Start);
    const std::uint32_t to_c = x.route(x.B, BlockSide::End, x.C, BlockSide::Start);
    struct Case {
        const char* name;
        std::function<void(TravelLayout&, Travel&)> setup;
        std::string key;
    };
    // The blocked C is the last block on the way, with A and B free before it. The start must
    // therefore check everything before it reserves the first block.
    const std::vector<Case> cases = {
        {"a block that does not exist", [](TravelLayout&, Travel& t) { t.from.block_id = BlockID(99); },
         "travel.error.block_not_found"},
        {"a block reserved by another train", [](TravelLayout& x, Travel&) { x.reserve(x.C, kStranger); },
         "travel.error.internal"},
        {"a track another train stands on", [](TravelLayout& x, Travel&) { x.add_train(x.l.at(x.t, 50)); },
         "travel.error.track_locked"},
        {"a block without a way through it",
         [](TravelLayout& x, Travel&) { x.block(x.A).to = x.l.end(x.l.straight(300), 1); },
         "travel.error.internal"},
        {"a head off the block's way", [](TravelLayout& x, Travel&) { x.record().position = x.l.at(x.b, 10); },
         "travel.error.loco_track_not_in_block_path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TravelLayout fresh;
        Travel t = travel({fresh.A, BlockSide::End}, {to_b, to_c});
        c.setup(fresh, t);
        const auto before = fresh.reservations();
        fresh.reports.clear();
        auto r = start_on(fresh, fresh.train, t);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), I18nMessage(c.key));
        EXPECT_EQ(fresh.reservations(), before);
        EXPECT_TRUE(fresh.reports.paths().empty());
        EXPECT_TRUE(fresh.sv().active_travels.empty());
    }
}

TEST(LockedTracks, AreThoseUnderOtherTrainsAndAheadOfTheirTravels) {
    TravelLayout x;
    const std::uint32_t on_c = x.add_train(x.l.at(x.c, 100));
    // The footprint is on both c and the turnout t, so the train locks the two tracks although its
    // head is only on c.
    x.record(on_c).footprint = {TrackSpan{x.l.path(x.c), 20, 100, 1.0, x.c}, TrackSpan{x.l.path(x.t), 90, 100, 1.0, x.t}};
    const std::uint32_t off = x.add_train(x.l.at(x.s, 100));
    x.record(off).status = TrainStatus::off_network();
    Travel behind, ahead;
    // With the index at 1, the route from D to B is the one still to run, and it crosses the
    // turnout.
    behind.routes = {x.route(x.B, BlockSide::End, x.C, BlockSide::Start),
                     x.route(x.D, BlockSide::Start, x.B, BlockSide::End)};
    behind.current_route_index = 1;
    x.sv().active_travels[on_c] = behind;
    x.sv().active_travels[x.train] = behind;  // the train's own travel locks nothing for it

    const auto locked = collect_locked_tracks(x.sv().active_travels, x.train, x.infra(), x.p().trains);
    // Here c and t come from the other train. The track s is missing, since the train on it is off
    // the network, and so is a, where the asking train itself stands.
    EXPECT_EQ(locked, (std::unordered_set<TrackID>{x.c, x.t}));
    // Asked for the other train, the answer turns round: a lies under x.train, and t can only come
    // from the travel of x.train, as a train's own footprint and travel do not count against it.
    const auto for_c = collect_locked_tracks(x.sv().active_travels, on_c, x.infra(), x.p().trains);
    EXPECT_EQ(for_c, (std::unordered_set<TrackID>{x.a, x.t}));
}

}  // namespace
}  // namespace ferrovanta::travel_queue_test
