// The tracks between a block's two ends: the search, the track list, the
// segments, the direction of a path in a block and the block of a track.
#include <gtest/gtest.h>

#include "catalog/track_catalog.h"
#include "network/tracks.h"
#include "support/small_layout.h"

namespace ferrovanta::block_paths_test {
namespace {

using testing::SmallLayout;

using Pairs = std::vector<TrackPathPair>;
using Tracks = std::vector<TrackID>;

TEST(BlockPaths, SingleTrackBlocks) {
    SmallLayout l;
    const TrackID a = l.straight(100);
    const TrackID t = l.turnout();
    const BlockID whole = l.block("A", l.end(a, 0), l.end(a, 1));
    const BlockID reversed = l.block("A back", l.end(a, 1), l.end(a, 0));
    const BlockID same_end = l.block("A0", l.end(a, 0), l.end(a, 0));
    const BlockID on_turnout = l.block("T", l.end(t, 2), l.end(t, 0));
    const BlockID across_legs = l.block("T legs", l.end(t, 1), l.end(t, 2));

    EXPECT_EQ(*block_path_pairs(l.infra(), whole), (Pairs{{a, l.path(a)}}));
    EXPECT_EQ(*block_track_path(l.infra(), whole), (Tracks{a}));
    EXPECT_EQ(*block_path_pairs(l.infra(), reversed), (Pairs{{a, l.path(a)}}));
    EXPECT_EQ(block_direction_on_path(l.infra(), whole, a, l.path(a)), 1.0);
    EXPECT_EQ(block_direction_on_path(l.infra(), reversed, a, l.path(a)), -1.0);
    EXPECT_EQ(block_path_pairs(l.infra(), same_end).error(), "No path found within single track");
    EXPECT_EQ(block_track_path(l.infra(), same_end).error(), "No path found within single track");
    EXPECT_EQ(block_track_segments(l.infra(), same_end), std::nullopt);

    EXPECT_EQ(block_track_path(l.infra(), on_turnout).error(),
              "Block contains a turnout: TrackID(" + std::to_string(t.value) + ")");
    const auto segments = block_track_segments(l.infra(), on_turnout);
    ASSERT_TRUE(segments);
    EXPECT_EQ(*segments, (std::vector<BlockSegment>{{t, l.path(t, 1), 0.0, 120.0, false, 1.0}}));
    EXPECT_EQ(block_path_pairs(l.infra(), across_legs).error(), "No path found within single track");
}

// a - b - c - d in a line, b measured longer than it is, c trimmed.
class Line : public ::testing::Test {
protected:
    void SetUp() override {
        a = l.straight(100);
        b = l.straight(50);
        c = l.straight(100);
        d = l.straight(100);
        l.set_real_length(b, 75.0);
        l.trim(c, 1, 20.0);
        l.chain({a, b, c, d});
    }
    SmallLayout l;
    TrackID a, b, c, d;
};

TEST_F(Line, ToOnTheLastTrackOrBeyondItsJoint) {
    const BlockID near_side = l.block("near", l.end(a, 0), l.end(c, 1));
    const BlockID far_side = l.block("far", l.end(a, 0), l.end(d, 0));
    const Pairs pairs{{a, l.path(a)}, {b, l.path(b)}, {c, l.path(c)}};
    EXPECT_EQ(*block_path_pairs(l.infra(), near_side), pairs);
    EXPECT_EQ(*block_path_pairs(l.infra(), far_side), pairs);
    EXPECT_EQ(*block_track_path(l.infra(), near_side), (Tracks{a, b, c}));
    EXPECT_EQ(*block_track_path(l.infra(), far_side), (Tracks{a, b, c, d}));
    const std::vector<BlockSegment> segments{{a, l.path(a), 0, 100, true, 1.0},
                                             {b, l.path(b), 0, 50, true, 1.5},
                                             {c, l.path(c), 0, 80, true, 1.0}};
    EXPECT_EQ(block_track_segments(l.infra(), near_side), segments);
    EXPECT_EQ(block_track_segments(l.infra(), far_side), segments) << "the far track has no segment";
    EXPECT_EQ(block_direction_on_path(l.infra(), far_side, d, l.path(d)), std::nullopt);
}

TEST_F(Line, RunningAgainstThePathsGivesMinusOne) {
    const BlockID back = l.block("back", l.end(c, 1), l.end(a, 0));
    EXPECT_EQ(*block_track_path(l.infra(), back), (Tracks{c, b, a}));
    EXPECT_EQ(block_direction_on_path(l.infra(), back, c, l.path(c)), -1.0);
    EXPECT_EQ(block_direction_on_path(l.infra(), back, a, l.path(a)), -1.0);
    const auto segments = block_track_segments(l.infra(), back);
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->front(), (BlockSegment{c, l.path(c), 0, 80, false, 1.0}));
}

TEST_F(Line, TheErrorTexts) {
    // A piece whose definition lists, first, a path the catalogue lacks.
    auto catalog = std::make_shared<TrackCatalog>(l.catalog());
    TrackDefinition broken = *catalog->definition(l.infra().tracks.get(a)->definition);
    broken.id = 4242;
    broken.paths.insert(broken.paths.begin(), PathID(777));
    catalog->insert_definition(broken);
    l.infra().catalog = catalog;
    const TrackID odd = l.straight(100);
    l.infra().tracks.get(odd)->definition = 4242;
    const TrackID lost = l.straight(100);
    l.infra().tracks.get(lost)->definition = 999;
    const TrackID before_lost = l.straight(100);
    l.join(l.end(before_lost, 1), PortReference{lost, PortID(1)});
    l.join(l.end(d, 1), PortReference{TrackID(500), PortID(1)});
    const TrackID loner = l.straight(100);

    struct Case {
        const char* name;
        PortReference from;
        PortReference to;
        const char* error;
    };
    const Case cases[] = {
        {"unknown single track", PortReference{TrackID(500), PortID(1)}, PortReference{TrackID(500), PortID(2)},
         "Track not found"},
        {"unknown first track", PortReference{TrackID(500), PortID(1)}, l.end(a, 1), "Track not found"},
        {"a joint to a missing track", l.end(a, 0), l.end(loner, 1), "Track not found"},
        {"unknown single definition", PortReference{lost, PortID(1)}, PortReference{lost, PortID(2)},
         "Definition not found"},
        {"unknown definition on the way", l.end(before_lost, 0), l.end(a, 1), "Definition not found"},
        {"path missing from the catalogue", l.end(odd, 0), l.end(odd, 1), "Path not found"},
        {"path missing on the way", l.end(odd, 0), l.end(a, 1), "Path not found"},
        {"ends not connected", l.end(loner, 0), l.end(a, 1), "No path found"},
        {"from names no end of the track", PortReference{a, PortID(12345)}, l.end(c, 1), "No path found"},
    };
    for (const Case& k : cases) {
        const BlockID id = l.block(k.name, k.from, k.to);
        EXPECT_EQ(block_path_pairs(l.infra(), id).error(), k.error) << k.name;
        EXPECT_EQ(block_track_path(l.infra(), id).error(), k.error) << k.name;
        EXPECT_EQ(block_track_segments(l.infra(), id), std::nullopt) << k.name;
        EXPECT_EQ(block_direction_on_path(l.infra(), id, a, l.path(a)), std::nullopt) << k.name;
    }
    EXPECT_EQ(block_path_pairs(l.infra(), BlockID(999)).error(), "Block not found");
    EXPECT_EQ(block_track_path(l.infra(), BlockID(999)).error(), "Block not found");
}

TEST(BlockPaths, UnconnectedEndsFindNoPath) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    l.chain({a, b});
    EXPECT_EQ(block_path_pairs(l.infra(), l.block("apart", l.end(a, 0), l.end(c, 1))).error(), "No path found");
    EXPECT_EQ(block_path_pairs(l.infra(), l.block("behind", l.end(b, 0), l.end(a, 0))).error(), "No path found");
}

// s0 - t1 (Droit: n1 .. | Dévié: v1 ..) - t2 (..merging) - e
struct TwoWays {
    explicit TwoWays(int straight_way_pieces) {
        s0 = l.straight(100);
        t1 = l.turnout();
        t2 = l.turnout();
        e = l.straight(100);
        for (int i = 0; i < straight_way_pieces; ++i) straight_way.push_back(l.straight(100));
        v1 = l.straight(100);
        l.join(l.end(s0, 1), l.end(t1, 0));
        PortReference previous = l.end(t1, 1);
        for (TrackID s : straight_way) {
            l.join(previous, l.end(s, 0));
            previous = l.end(s, 1);
        }
        l.join(previous, l.end(t2, 1));
        l.join(l.end(t1, 2), l.end(v1, 0));
        l.join(l.end(v1, 1), l.end(t2, 2));
        l.join(l.end(t2, 0), l.end(e, 0));
        block = l.block("through", l.end(s0, 0), l.end(e, 1));
    }
    SmallLayout l;
    TrackID s0, t1, t2, e, v1;
    std::vector<TrackID> straight_way;
    BlockID block;
};

TEST(BlockPaths, OfTwoWaysTheOneWithFewerTracksThenTheFirstReached) {
    TwoWays longer(3);
    // The turnouts are set straight; the search takes the shorter diverging way anyway.
    EXPECT_EQ(*block_path_pairs(longer.l.infra(), longer.block),
              (Pairs{{longer.s0, longer.l.path(longer.s0)},
                     {longer.t1, longer.l.path(longer.t1, 1)},
                     {longer.v1, longer.l.path(longer.v1)},
                     {longer.t2, longer.l.path(longer.t2, 1)},
                     {longer.e, longer.l.path(longer.e)}}));
    EXPECT_EQ(block_track_path(longer.l.infra(), longer.block).error(),
              "Block contains a turnout: TrackID(" + std::to_string(longer.t1.value) + ")");
    const auto segments = block_track_segments(longer.l.infra(), longer.block);
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->size(), 5u);
    EXPECT_EQ((*segments)[3], (BlockSegment{longer.t2, longer.l.path(longer.t2, 1), 0, 120, false, 1.0}));

    TwoWays equal(1);
    EXPECT_EQ(*block_path_pairs(equal.l.infra(), equal.block),
              (Pairs{{equal.s0, equal.l.path(equal.s0)},
                     {equal.t1, equal.l.path(equal.t1, 0)},
                     {equal.straight_way[0], equal.l.path(equal.straight_way[0])},
                     {equal.t2, equal.l.path(equal.t2, 0)},
                     {equal.e, equal.l.path(equal.e)}}));
}

TEST(BlockPaths, LoopsEndAndAPieceMetTwiceIsListedOnce) {
    SmallLayout l;
    // A figure of eight through one crossing: A1 -> B1, round, A2 -> B2.
    const TrackID x = l.crossing();
    const TrackID s1 = l.straight(100), s2 = l.straight(100), s3 = l.straight(100);
    l.join(l.end(x, 2), l.end(s1, 0));
    l.join(l.end(s1, 1), l.end(s2, 0));
    l.join(l.end(s2, 1), l.end(x, 1));
    l.join(l.end(x, 3), l.end(s3, 0));
    const BlockID eight = l.block("eight", l.end(x, 0), l.end(s3, 1));
    EXPECT_EQ(*block_path_pairs(l.infra(), eight),
              (Pairs{{x, l.path(x, 0)}, {s1, l.path(s1)}, {s2, l.path(s2)}, {x, l.path(x, 1)}, {s3, l.path(s3)}}));
    EXPECT_EQ(*block_track_path(l.infra(), eight), (Tracks{x, s1, s2, s3}));
    EXPECT_EQ(block_direction_on_path(l.infra(), eight, x, l.path(x, 1)), 1.0);

    // A ring whose far end is not on it: every end is queued once, then the search gives up.
    SmallLayout ring;
    const TrackID r1 = ring.straight(100), r2 = ring.straight(100), r3 = ring.straight(100);
    const TrackID off = ring.straight(100);
    ring.chain({r1, r2, r3, r1});
    EXPECT_EQ(block_path_pairs(ring.infra(), ring.block("lost", ring.end(r1, 0), ring.end(off, 1))).error(),
              "No path found");
    EXPECT_EQ(*block_track_path(ring.infra(), ring.block("round", ring.end(r2, 0), ring.end(r1, 1))),
              (Tracks{r2, r3, r1}));
}

// A fan of `exits` ends all joined to one other piece: expanding the fan
// queues one entry per exit at once.
Result<Pairs> fan_search(std::size_t exits) {
    SmallLayout l;
    auto catalog = std::make_shared<TrackCatalog>(l.catalog());
    const PortID entry = add_port(*catalog, Vendor::Generic, "fan", "in", 0, 0, 180);
    std::vector<PortID> fan_ports{entry}, comb_ports;
    std::vector<PathID> fan_paths;
    for (std::size_t i = 0; i < exits; ++i) {
        const std::string n = std::to_string(i);
        fan_ports.push_back(add_port(*catalog, Vendor::Generic, "fan", n, 10, 0, 0));
        fan_paths.push_back(add_path(*catalog, Vendor::Generic, "fan", i, entry, fan_ports.back(), 10, {}));
        comb_ports.push_back(add_port(*catalog, Vendor::Generic, "comb", n, 0, 0, 180));
    }
    (void)add_piece(*catalog, Vendor::Generic, "fan", "fan", TrackType::Fixed, fan_ports, fan_paths, std::nullopt);
    (void)add_piece(*catalog, Vendor::Generic, "comb", "comb", TrackType::Fixed, comb_ports, {}, std::nullopt);
    l.infra().catalog = catalog;
    const TrackID fan = l.piece(Vendor::Generic, "fan");
    const TrackID comb = l.piece(Vendor::Generic, "comb");
    const TrackID target = l.straight(100);
    for (std::size_t i = 0; i < exits; ++i) l.join(l.end(fan, i + 1), l.end(comb, i));
    return block_path_pairs(l.infra(), l.block("fan", l.end(fan, 0), l.end(target, 1)));
}

TEST(BlockPaths, MoreThanTenThousandWaitingEntriesIsTooLarge) {
    EXPECT_EQ(fan_search(10000).error(), "No path found");
    EXPECT_EQ(fan_search(10001).error(), "Search space too large");
}

TEST(BlockPaths, BlockOfTrackTakesTheLowestIdAndSkipsFailingBlocks) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), t = l.turnout(), c = l.straight(100);
    const TrackID alone = l.straight(100);
    l.chain({a, b, t, c});
    (void)l.block("broken", l.end(a, 0), l.end(a, 0));
    (void)l.block("through the turnout", l.end(b, 0), l.end(c, 1));
    const BlockID first = l.block("a b", l.end(a, 0), l.end(b, 1));
    const BlockID second = l.block("b", l.end(b, 0), l.end(b, 1));
    EXPECT_EQ(block_of_track(l.infra(), b), first);
    EXPECT_EQ(block_of_track(l.infra(), a), first);
    EXPECT_EQ(block_of_track(l.infra(), t), std::nullopt);
    EXPECT_EQ(block_of_track(l.infra(), c), std::nullopt);
    EXPECT_EQ(block_of_track(l.infra(), alone), std::nullopt);
    l.infra().blocks.remove_entity(first);
    l.refresh();
    EXPECT_EQ(block_of_track(l.infra(), b), second);
}

}  // namespace
}  // namespace ferrovanta::block_paths_test
