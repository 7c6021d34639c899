// The program's neighbours rebuild the port-link map wherever a network comes
// back: a project file's install and an undo snapshot.
#include <gtest/gtest.h>

#include "services/app_neighbours.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "project/history.h"
#include "project/install.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "support/small_layout.h"

namespace ferrovanta::rebuild_test {
namespace {

using testing::SmallLayout;

// One joint between a and b is written out twice, as a project file and as a snapshot, and each
// text is brought back by its own route. Both routes have to end with the same links.
TEST(PortLinkRebuild, LoadsAndSnapshotsComeBackJoined) {
    auto neighbours = std::make_shared<AppNeighbours>();
    Services services(neighbours);
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(50);
    l.chain({a, b});
    std::string file;
    ASSERT_TRUE(write_project_json_pretty(l.project(), file));
    std::string snapshot;
    ASSERT_TRUE(write_project_json_compact(l.project(), snapshot));

    auto read = read_project_text(file, "layout.fvx");
    ASSERT_TRUE(read) << read.error();
    SharedProject shared;
    (void)install_project(services, shared, std::move(*read), InstallKind::Load);
    {
        // The inner block ends the lock before the test goes on to the snapshot.
        auto loaded = shared.lock();
        // A link entry holds for one direction only, so each side of the joint is looked up
        // separately.
        EXPECT_EQ(linked_port(loaded->infra, l.end(a, 1)), l.end(b, 0));
        EXPECT_EQ(linked_port(loaded->infra, l.end(b, 0)), l.end(a, 1));
        // From 90 on a only 10 mm remain, so a 20 mm advance needs the joint to reach b and gives
        // two pieces.
        EXPECT_EQ(advance_along_tracks(loaded->infra, l.at(a, 90), true, 20.0, {}).size(), 2u);
    }

    Project restored = create_default_project();
    ASSERT_TRUE(restore_project_snapshot(*neighbours, restored, snapshot));
    // Two entries for one joint, one from each side.
    EXPECT_EQ(port_connections(restored.infra).size(), 2u);
    EXPECT_EQ(linked_port(restored.infra, l.end(a, 1)), l.end(b, 0));
}

}  // namespace
}  // namespace ferrovanta::rebuild_test
