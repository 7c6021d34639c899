// Parting every joint of a piece: only the ends its catalogue piece lists are
// visited, and a piece whose definition is gone is refused after the undo
// step, changing nothing else.
#include <gtest/gtest.h>

#include <string>

#include "commands/tracks.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "support/small_layout.h"

namespace ferrovanta::joint_commands_test {
namespace {

using testing::SmallLayout;

TEST(DisconnectTrack, AJointThroughAPortThePieceLacksStays) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.turnout();
    l.join(l.end(a, 1), l.end(b, 0));
    // A turnout's port id on the straight b: one b's definition does not list.
    const PortReference foreign{b, l.end(c, 2).port};
    l.join(foreign, l.end(c, 1));
    recompute_infrastructure(l.infra(), *l.project().listener, *l.project().log, {});

    ASSERT_TRUE(disconnect_track_command(l.project(), b));
    EXPECT_FALSE(linked_port(l.infra(), l.end(a, 1)));
    EXPECT_EQ(linked_port(l.infra(), foreign), l.end(c, 1));
    EXPECT_EQ(l.infra().connectivities.size(), 1u);
    EXPECT_TRUE(l.project().dirty);
    EXPECT_EQ(l.project().undo_stack.back().label, "history.disconnect_track");
}

TEST(DisconnectTrack, AMissingDefinitionIsRefusedAfterTheUndoStep) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    l.join(l.end(a, 1), l.end(b, 0));
    l.infra().tracks.get(b)->definition = 12345;
    recompute_infrastructure(l.infra(), *l.project().listener, *l.project().log, {});
    const auto joints = sorted_port_connections(l.infra());

    auto refused = disconnect_track_command(l.project(), b);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Definition not found");
    EXPECT_EQ(sorted_port_connections(l.infra()), joints);
    EXPECT_EQ(l.infra().connectivities.size(), 1u);
    EXPECT_FALSE(l.project().dirty);
    ASSERT_EQ(l.project().undo_stack.size(), 1u);
    EXPECT_EQ(l.project().undo_stack.back().label, "history.disconnect_track");
}

}  // namespace
}  // namespace ferrovanta::joint_commands_test
