// The travel search: which chain of routes it picks (cost, ties, turning
// back, the start block as target) and the exact message of each failure.
#include "supervisor/route_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "network/blocks.h"
#include "support/small_layout.h"

namespace ferrovanta::route_search_test {
namespace {

using testing::SmallLayout;

constexpr BlockSide S = BlockSide::Start;
constexpr BlockSide E = BlockSide::End;

// A siding layout: the start block "Home" on h (200 mm) leads through the
// straight way of turnout t into "Rev" on r (300 mm), an open end beyond.
// From Rev's start the diverging way leads to "Goal" on g (100 mm), whose far
// end is open. Only by turning back in Rev does a train get from Home to Goal.
//
//   Home ==h==[Droit  t  Pointe]==r== Rev ...
//             [Dévié]==g== Goal ...
//
// "Far" (f, 400 mm) lies beyond Goal's far end, so Goal can be crossed.
struct Siding {
    SmallLayout l;
    TrackID h, t, r, g, f;
    BlockID home, rev, goal, far;
    // Taken from the route table; id() and find() both read it, so it has to match the current
    // table.
    RouteList list;

    Siding() {
        h = l.straight(200), t = l.turnout(), r = l.straight(300), g = l.straight(100), f = l.straight(400);
        // Home's track enters at the end of the straight way, from which the turnout leads only to
        // its end 0 and on to r. That is what makes Goal unreachable without a change of
        // direction.
        l.join(l.end(h, 1), l.end(t, 1));
        l.join(l.end(t, 0), l.end(r, 0));
        l.join(l.end(t, 2), l.end(g, 0));
        l.join(l.end(g, 1), l.end(f, 0));
        home = l.block("Home", l.end(h, 0), l.end(h, 1));
        rev = l.block("Rev", l.end(r, 0), l.end(r, 1));
        goal = l.block("Goal", l.end(g, 0), l.end(g, 1));
        far = l.block("Far", l.end(f, 0), l.end(f, 1));
        rebuild();
    }
    // The order counts: the routes are searched on the refreshed network, and the list is then
    // taken from the finished table.
    void rebuild() {
        l.refresh();
        NullEventListener quiet;
        rebuild_routes(l.infra(), quiet);
        list = RouteList(l.infra());
    }
    // Routes are directed, so the two ends must be given in travelling order.
    std::uint32_t id(BlockID from, BlockSide fs, BlockID to, BlockSide ts) const {
        for (const Route* r : list.routes())
            if (r->from == BlockEnd{from, fs} && r->to == BlockEnd{to, ts}) return r->id;
        // Reported here because 0 can be the id of a real route and would not stand out by itself.
        ADD_FAILURE() << "no such route";
        return 0;
    }
    // Passes the layout's trains along, so that a failure can name the one in the way.
    Result<Travel, I18nMessage> find(BlockID start, std::optional<BlockSide> exit, BlockID target,
                                     std::optional<BlockSide> side, const RouteSearchOptions& options = {},
                                     bool occupancy = false) {
        return find_route_sequence(start, exit, target, side, l.infra(), list, options, occupancy,
                                   &l.project().trains);
    }
};

TEST(RouteSearch, PicksTheCheapestChain) {
    Siding s;
    struct Case {
        std::string name;
        BlockID start;
        // Left empty, the exit and the side at the target are free, and the search reports the
        // ones its chain uses.
        std::optional<BlockSide> exit;
        BlockID target;
        std::optional<BlockSide> side;
        std::optional<double> train_length;
        std::vector<std::uint32_t> routes;
        BlockEnd from, to;
    };
    // Each direction has its own id: Home to Rev and Rev to Home are two routes over the same
    // track.
    const std::uint32_t home_rev = s.id(s.home, E, s.rev, S), rev_goal = s.id(s.rev, S, s.goal, S),
                        rev_home = s.id(s.rev, S, s.home, E), goal_far = s.id(s.goal, E, s.far, S),
                        goal_rev = s.id(s.goal, S, s.rev, S);
    // Turning back means leaving a block by the end it was entered by, and only there does the
    // train's length count. A 300 mm train just fits in Rev's 300 mm, and may cross Goal although
    // that is only 100 mm long. The start block as target needs a real trip, not an empty chain.
    const std::vector<Case> cases = {
        {"either exit: the side the chain uses", s.home, std::nullopt, s.rev, std::nullopt, std::nullopt,
         {home_rev}, {s.home, E}, {s.rev, S}},
        {"turning back in a block long enough", s.home, E, s.goal, S, 300.0, {home_rev, rev_goal}, {s.home, E},
         {s.goal, S}},
        {"turning back without a train length", s.home, E, s.goal, std::nullopt, std::nullopt, {home_rev, rev_goal},
         {s.home, E}, {s.goal, S}},
        {"crossing a block on the way", s.home, E, s.far, S, 300.0, {home_rev, rev_goal, goal_far}, {s.home, E},
         {s.far, S}},
        {"the start block as target: out and back in", s.home, std::nullopt, s.home, std::nullopt, std::nullopt,
         {home_rev, rev_home}, {s.home, E}, {s.home, E}},
        {"straight into the requested end", s.far, S, s.goal, E, std::nullopt,
         {s.id(s.far, S, s.goal, E)}, {s.far, S}, {s.goal, E}},
        {"from the far side, through Goal and back out of Rev", s.far, S, s.home, std::nullopt, std::nullopt,
         {s.id(s.far, S, s.goal, E), goal_rev, rev_home}, {s.far, S}, {s.home, E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteSearchOptions options;
        options.train_length = c.train_length;
        const auto found = s.find(c.start, c.exit, c.target, c.side, options);
        ASSERT_TRUE(found) << found.error().key;
        EXPECT_EQ(found->routes, c.routes);
        EXPECT_EQ(found->from, c.from);
        EXPECT_EQ(found->to, c.to);
        // The search fills in the routes and both ends; the id stays 0 and the other travel fields
        // keep their empty state.
        EXPECT_EQ(found->id, TravelID(0));
        EXPECT_EQ(found->current_route_index, 0u);
        EXPECT_FALSE(found->original_request || found->start_time || found->end_time || found->paused);
    }
}

TEST(RouteSearch, CostsDecideAndEqualCostsKeepTheFirstPushed) {
    // From Home's far end two ways reach the two ends of "Loop": one through
    // the turnout's straight way and p, one through its diverging way and q.
    // The straight way is 100 mm, the diverging one 120 mm (from the
    // catalogue); p and q make up the difference or not.
    struct Case {
        double p, q;
        // The end of Loop that is reached tells which way was chosen: p leads to its start, q to
        // its end.
        BlockSide reached;
    };
    // Straight against diverging, the totals are 100 + 120 and 120 + 100, a tie at 220 that the
    // straight way keeps; then 221 against 220, where one millimetre is enough to switch; then 200
    // against 239.
    for (const Case& c : std::vector<Case>{{120, 100, S}, {121, 100, E}, {100, 119, S}}) {
        SCOPED_TRACE(std::to_string(c.p) + " / " + std::to_string(c.q));
        SmallLayout l;
        const TrackID h = l.straight(200), t = l.turnout(), p = l.straight(c.p), q = l.straight(c.q),
                      k = l.straight(200);
        // Unlike in Siding, the turnout is entered at end 0, so both of its ways are open from
        // Home.
        l.join(l.end(h, 1), l.end(t, 0));
        l.join(l.end(t, 1), l.end(p, 0));
        l.join(l.end(p, 1), l.end(k, 0));
        l.join(l.end(t, 2), l.end(q, 0));
        l.join(l.end(q, 1), l.end(k, 1));
        const BlockID home = l.block("Home", l.end(h, 0), l.end(h, 1));
        const BlockID loop = l.block("Loop", l.end(k, 0), l.end(k, 1));
        NullEventListener quiet;
        rebuild_routes(l.infra(), quiet);
        const RouteList list(l.infra());
        // The totals above rest on these two lengths, so they are checked first: a changed
        // catalogue then fails here and not as a puzzling choice of way.
        const auto straight_len = track_path_length(l.infra(), t, l.path(t, 0));
        const auto diverging_len = track_path_length(l.infra(), t, l.path(t, 1));
        ASSERT_TRUE(straight_len && diverging_len);
        ASSERT_DOUBLE_EQ(straight_len->end - straight_len->start, 100.0);
        ASSERT_NEAR(diverging_len->end - diverging_len->start, 120.0, 1e-3);
        const auto found = find_route_sequence(home, E, loop, std::nullopt, l.infra(), list, {}, false, nullptr);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->to, (BlockEnd{loop, c.reached}));
    }
}

TEST(RouteSearch, FailureMessagesCarryTheirSixParams) {
    using Params = std::map<std::string, std::string>;
    Siding s;
    // Builds the full set of six, as each message carries all of them, with an empty text where
    // one does not apply. The exit side is written as Some(End), Some(Start) or None.
    auto params = [](std::string wrong, std::string occupied, std::string reachable, std::string loco,
                     std::string from_side = "Some(End)") {
        return Params{{"from_block", "Home"},        {"from_side", from_side},        {"wrong_side_blocks", wrong},
                      {"occupied_blocks", occupied}, {"reachable_blocks", reachable}, {"loco", loco}};
    };
    // A train stands in Goal; another reserves Far.
    const std::uint32_t in_goal = s.l.train(s.l.at(s.g, 50));
    // Stands on h, inside Home. It matters only in the case where Goal is reserved under its id.
    const std::uint32_t holder = s.l.train(s.l.at(s.h, 50));
    // The names turn up as the loco parameter of the messages.
    s.l.train_record(in_goal).name = "Ruby";
    s.l.train_record(holder).name = "Jade";

    struct Case {
        std::string name;
        // Changes the case's own layout and options just before the search.
        std::function<void(Siding&, RouteSearchOptions&)> setup;
        BlockID start;
        std::optional<BlockSide> exit;
        BlockID target;
        std::optional<BlockSide> side;
        bool occupancy;
        I18nMessage expected;
    };
    const auto none = [](Siding&, RouteSearchOptions&) {};
    // Reachable blocks are listed by name in alphabetical order, without a target that is occupied
    // or reserved; an empty list becomes the translation key for none. At 300.5 mm the train is
    // half a millimetre too long for Rev, so the search gets no further than there.
    const std::vector<Case> cases = {
        {"only the other end of the target is reachable", none, s.home, E, s.goal, E, false,
         I18nMessage("travel.error.wrong_side", params("Goal (End)", "", "Goal, Home, Rev", ""))},
        {"nowhere to go from the start", none, s.home, S, s.goal, std::nullopt, false,
         I18nMessage("travel.error.no_reachable_blocks", params("", "", "$t(common.none)", "", "Some(Start)"))},
        {"too long to turn back in Rev", [](Siding&, RouteSearchOptions& o) { o.train_length = 300.5; }, s.home,
         std::nullopt, s.goal, std::nullopt, false,
         I18nMessage("travel.error.no_path", params("", "", "Rev", "", "None"))},
        {"the only way is on a locked track", [](Siding& x, RouteSearchOptions& o) { o.locked_tracks = {x.t}; },
         s.home, E, s.goal, std::nullopt, false,
         I18nMessage("travel.error.no_reachable_blocks", params("", "", "$t(common.none)", ""))},
        {"the train stands on the turnout's other way",
         [](Siding& x, RouteSearchOptions& o) { o.footprint_paths = {{x.t, x.l.path(x.t, 1)}}; }, s.home, E, s.goal,
         std::nullopt, false, I18nMessage("travel.error.no_reachable_blocks", params("", "", "$t(common.none)", ""))},
        {"occupied target: the train standing in it",
         [](Siding& x, RouteSearchOptions&) { x.l.infra().blocks.get(x.goal)->occupied = true; }, s.home, E, s.goal,
         std::nullopt, true, I18nMessage("travel.error.target_occupied", params("", "Goal", "Home, Rev", "Ruby"))},
        {"reserved target: the reserving train",
         [&](Siding& x, RouteSearchOptions&) { x.l.infra().blocks.get(x.goal)->reserved_by = holder; }, s.home, E,
         s.goal, std::nullopt, true, I18nMessage("travel.error.target_reserved", params("", "Goal", "Home, Rev", "Jade"))},
        {"reserved by a train that is gone: whoever stands in it",
         [](Siding& x, RouteSearchOptions&) { x.l.infra().blocks.get(x.goal)->reserved_by = 99; }, s.home, E,
         s.goal, std::nullopt, true, I18nMessage("travel.error.target_reserved", params("", "Goal", "Home, Rev", "Ruby"))},
        {"occupied, nobody known in it",
         [](Siding& x, RouteSearchOptions&) {
             // Neither train is on f, so there is no name to give and the message falls back on
             // the key for another train.
             x.l.infra().blocks.get(x.far)->occupied = true;
         },
         s.home, E, s.far, std::nullopt, true,
         I18nMessage("travel.error.target_occupied", params("", "Far", "Goal, Home, Rev", "$t(travel.error.another_train)"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids in the table come from s. They fit this layout as well, because the constructor
        // lays the same pieces and blocks in the same order.
        Siding fresh;
        // Brings over Ruby and Jade, with the ids the cases refer to.
        fresh.l.project().trains = s.l.project().trains;
        RouteSearchOptions options;
        // The travelling train is neither of those two, so what they occupy or reserve stands in
        // its way.
        options.train_id = 1000;
        c.setup(fresh, options);
        const auto found = fresh.find(c.start, c.exit, c.target, c.side, options, c.occupancy);
        ASSERT_FALSE(found);
        // Key and parameters are compared separately, so a failure shows which of them is off.
        EXPECT_EQ(found.error().key, c.expected.key);
        EXPECT_EQ(found.error().params, c.expected.params);
    }
}

TEST(RouteSearch, AReservationOfTheTravellingTrainIsNoObstacle) {
    Siding s;
    // A reference into the network itself: the two changes below are seen by the searches that
    // follow.
    Block& goal = *s.l.infra().blocks.get(s.goal);
    goal.occupied = true;
    goal.reserved_by = 5;
    RouteSearchOptions options;
    // The block is occupied too, but with the reservation being the train's own that does not stop
    // it either.
    options.train_id = 5;
    EXPECT_TRUE(s.find(s.home, E, s.goal, std::nullopt, options, true));
    // For another train the same state closes the target.
    options.train_id = 6;
    EXPECT_FALSE(s.find(s.home, E, s.goal, std::nullopt, options, true));
    // With the occupancy check off, neither flag is looked at, even for train 6.
    EXPECT_TRUE(s.find(s.home, E, s.goal, std::nullopt, options, false));
}

TEST(RouteSearch, BlockLengthsAreKeptPerSearch) {
    Siding s;
    BlockLengthCache cache;
    // The first request measures the block and stores the length.
    EXPECT_DOUBLE_EQ(cached_block_length(cache, s.l.infra(), s.rev), 300.0);
    // A block between ends that no way joins has no stretches: infinitely
    // long, and kept so.
    const BlockID over = s.l.block("Nowhere", s.l.end(s.h, 0), s.l.end(s.f, 1));
    EXPECT_EQ(cached_block_length(cache, s.l.infra(), over), std::numeric_limits<double>::infinity());
    // Rev and Nowhere: the infinite length takes an entry like any other.
    EXPECT_EQ(cache.size(), 2u);
    // The network changes under a filled cache. The old 300 must still come back, so that one
    // search works with the same lengths throughout; a new cache then measures 600.
    s.l.set_real_length(s.r, 600.0);
    EXPECT_DOUBLE_EQ(cached_block_length(cache, s.l.infra(), s.rev), 300.0);
    BlockLengthCache fresh;
    EXPECT_DOUBLE_EQ(cached_block_length(fresh, s.l.infra(), s.rev), 600.0);
}

}  // namespace
}  // namespace ferrovanta::route_search_test
