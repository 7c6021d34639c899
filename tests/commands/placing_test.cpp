// Placing a piece in-process: counters read from a file that lag behind its
// records, and the track -> block table after a placement joins a block's
// tracks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/tracks.h"
#include "network/blocks.h"
#include "network/tracks.h"
#include "project/project_file.h"
#include "support/small_layout.h"

namespace ferrovanta::placing_test {
namespace {

using testing::SmallLayout;

std::string saved(const Project& project) {
    std::string text;
    EXPECT_TRUE(write_project_json_pretty(project, text));
    return text;
}

PlaceTrackArgs placement(const std::string& reference, std::vector<PlacementConnection> connections = {}) {
    PlaceTrackArgs args;
    args.vendor = Vendor::Generic;
    args.reference = reference;
    args.connections = std::move(connections);
    return args;
}

// A hand-edited file whose counters are not above its keys: placing and
// joining take free ids, and everything survives a save and a read.
TEST(Placing, LaggingCountersLoseNoRecordThroughASave) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.turnout(), c = l.straight(100);
    l.chain({a, b});
    l.infra().tracks.set_next_id(0);
    l.infra().actuators.set_next_id(0);
    l.infra().connectivities.set_next_id(0);
    auto read = read_project_text(saved(l.project()), "lagging.fvx");
    ASSERT_TRUE(read) << read.error();
    Project& project = *read;
    ASSERT_EQ(project.infra.tracks.next_id(), 0u);
    recompute_infrastructure(project.infra, *project.listener, *project.log, {});
    const Infrastructure before = project.infra;

    const TrackDefinition& turnout = *project.infra.catalog->find_definition(Vendor::Generic, "021");
    auto placed = place_track_body(project,
                                   placement("021", {{l.end(c, 0), turnout.ports[1]},
                                                     {l.end(b, 1), turnout.ports[0]}}));
    ASSERT_TRUE(placed) << placed.error();

    auto again = read_project_text(saved(project), "lagging.fvx");
    ASSERT_TRUE(again) << again.error();
    const Infrastructure& after = again->infra;
    ASSERT_EQ(after.tracks.size(), 4u);
    for (TrackID t : {a, b, c}) EXPECT_EQ(*after.tracks.get(t), *before.tracks.get(t));
    EXPECT_EQ(after.tracks.get(*placed)->reference, "021");
    ASSERT_EQ(after.actuators.size(), 2u);
    for (const auto& [id, motor] : before.actuators) EXPECT_EQ(*after.actuators.get(id), motor);
    // The old joint, and the two new ones (b's end was free, so nothing was parted).
    ASSERT_EQ(after.connectivities.size(), 3u);
    for (const auto& [id, joint] : before.connectivities) EXPECT_EQ(*after.connectivities.get(id), joint);
}

TEST(Placing, TheTrackToBlockTableFollowsAPlacement) {
    SmallLayout l;
    const TrackID a = l.straight(100), c = l.straight(100);
    // The block's far end lies on c, which nothing reaches until the new piece joins the two.
    l.block("Station", l.end(a, 0), l.end(c, 1));
    recompute_infrastructure(l.infra(), *l.project().listener, *l.project().log, {});
    EXPECT_TRUE(l.infra().derived.track_to_block.empty());

    const TrackDefinition& straight = *l.catalog().find_definition(Vendor::Generic, "002");
    auto placed = place_track_body(l.project(),
                                   placement("002", {{l.end(a, 1), straight.ports[0]},
                                                     {l.end(c, 0), straight.ports[1]}}));
    ASSERT_TRUE(placed) << placed.error();
    for (TrackID t : {a, *placed, c}) {
        SCOPED_TRACE(t.value);
        auto it = l.infra().derived.track_to_block.find(t);
        ASSERT_NE(it, l.infra().derived.track_to_block.end());
        EXPECT_EQ(std::optional(it->second), block_of_track(l.infra(), t));
    }
}

}  // namespace
}  // namespace ferrovanta::placing_test
