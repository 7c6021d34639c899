// Joining and parting track ends keeps the saved joints, the port-link map,
// the track -> block table and the page's connections list in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "supervisor/routes.h"
#include "support/small_layout.h"

namespace ferrovanta::joints_test {
namespace {

using testing::SmallLayout;

// Joins and parts track ends on a small layout and checks that four things still agree: the saved
// joint records, the links between ports, the block found for a track, and the reports sent to the
// listener. The tests call connect_ports_link and disconnect_port, then read the records through
// records_joining and the links through linked_port, so a change that reached just one of them
// shows up. Reports notes names in call order, with the number of links after a connections
// report. The route rebuild is a callback, left empty where routes don't matter.
class Reports : public NullEventListener {
public:
    std::vector<std::string> names;
    void connections_updated(const std::vector<PortLink>& links) override {
        names.push_back("connections " + std::to_string(links.size()));
    }
    void emit_update(const std::string& path, const JsonValue&) override { names.push_back(path); }
    void routes_updated(const std::vector<Route>&) override { names.push_back("routes"); }
};

// Reads the saved records and not the links, in either orientation. A joint of an end with itself
// meets both halves of the condition but is still counted once.
std::size_t records_joining(const Infrastructure& infra, PortReference x, PortReference y) {
    std::size_t n = 0;
    for (const auto& [id, c] : infra.connectivities)
        if ((c.a == x && c.b == y) || (c.a == y && c.b == x)) ++n;
    return n;
}

TEST(Joints, JoiningAnEndJoinedElsewherePartsItFirst) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100), d = l.straight(100);
    // Both ends that the test is about to join are already taken by other pieces, so two joints
    // have to go before the new one can be made.
    l.join(l.end(a, 1), l.end(c, 0));
    l.join(l.end(b, 0), l.end(d, 1));
    Reports reports;
    // Two joints mean four links. Parting a from c leaves 2, parting b from d leaves 0, and the
    // new joint brings them back to 2, which are the numbers in the reports below.
    connect_ports_link(l.infra(), reports, l.end(a, 1), l.end(b, 0),
                       [&](Infrastructure& infra) { rebuild_routes(infra, reports); });
    // One pair of reports per joint parted, then the new joint's: the routes,
    // the track -> block table, the joints.
    EXPECT_EQ(reports.names,
              (std::vector<std::string>{"infra.trackToBlock", "connections 2", "infra.trackToBlock", "connections 0",
                                        "routes", "infra.trackToBlock", "connections 2"}));
    EXPECT_EQ(linked_port(l.infra(), l.end(a, 1)), l.end(b, 0));
    EXPECT_EQ(linked_port(l.infra(), l.end(c, 0)), std::nullopt);
    EXPECT_EQ(linked_port(l.infra(), l.end(d, 1)), std::nullopt);
    // The records of the parted joints must be gone too, or a later rebuild of the links from the
    // records would bring them back.
    EXPECT_EQ(l.infra().connectivities.size(), 1u);
    EXPECT_EQ(records_joining(l.infra(), l.end(a, 1), l.end(b, 0)), 1u);
}

TEST(Joints, RejoiningAndSelfJoints) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    const std::uint32_t first = l.join(l.end(a, 1), l.end(b, 0));
    Reports reports;
    // The same joint with its ends swapped: the old record is removed and a new one added, so the
    // count stays at one.
    connect_ports_link(l.infra(), reports, l.end(b, 0), l.end(a, 1), {});
    ASSERT_EQ(l.infra().connectivities.size(), 1u);
    EXPECT_EQ(l.infra().connectivities.get(first), nullptr);  // a new record under a new id
    EXPECT_EQ(port_connections(l.infra()).size(), 2u);

    connect_ports_link(l.infra(), reports, l.end(a, 0), l.end(a, 0), {});
    EXPECT_EQ(linked_port(l.infra(), l.end(a, 0)), l.end(a, 0));
    // An end joined to itself is one entry in the link map, not two, hence 2 + 1 = 3.
    EXPECT_EQ(port_connections(l.infra()).size(), 3u);
    EXPECT_EQ(records_joining(l.infra(), l.end(a, 0), l.end(a, 0)), 1u);
    disconnect_port(l.infra(), reports, l.end(a, 0));
    EXPECT_EQ(port_connections(l.infra()).size(), 2u);
    EXPECT_EQ(l.infra().connectivities.size(), 1u);

    // An open end: nothing changes, nothing is reported.
    reports.names.clear();
    // The far end of b has no joint, so parting it must return without sending even an unchanged
    // table.
    disconnect_port(l.infra(), reports, l.end(b, 1));
    EXPECT_TRUE(reports.names.empty());
}

TEST(Joints, DuplicateRecordsLoseOneAtATime) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    l.join(l.end(a, 1), l.end(b, 0));
    Connectivity twin;
    twin.a = l.end(b, 0);
    twin.b = l.end(a, 1);
    (void)l.infra().connectivities.add_entity(twin);
    Reports reports;
    disconnect_port(l.infra(), reports, l.end(a, 1));
    EXPECT_EQ(linked_port(l.infra(), l.end(b, 0)), std::nullopt);
    EXPECT_EQ(l.infra().connectivities.size(), 1u);
    // The links are made anew from the saved records, and the one that is left joins the same two
    // ends again.
    rebuild_port_links(l.infra());
    EXPECT_EQ(linked_port(l.infra(), l.end(b, 0)), l.end(a, 1));
}

TEST(Joints, ALaggingNextIdOverwritesNoRecord) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    l.join(l.end(a, 1), l.end(b, 0));
    // Puts the counter behind an id that is already in use; the next joint must get a free id
    // instead of replacing the first record.
    l.infra().connectivities.set_next_id(0);
    Reports reports;
    connect_ports_link(l.infra(), reports, l.end(b, 1), l.end(c, 0), {});
    EXPECT_EQ(l.infra().connectivities.size(), 2u);
    EXPECT_EQ(records_joining(l.infra(), l.end(a, 1), l.end(b, 0)), 1u);
    EXPECT_EQ(records_joining(l.infra(), l.end(b, 1), l.end(c, 0)), 1u);
}

TEST(Joints, TheTrackToBlockTableFollowsEveryJoint) {
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    l.chain({a, b, c});
    const BlockID block = l.block("Station", l.end(a, 0), l.end(c, 1));
    Reports reports;
    // Compares the table with a search through the present joints, so it holds both for a track
    // that has a block and for one that has none.
    auto matches_fresh_search = [&] {
        for (TrackID t : {a, b, c}) {
            auto it = l.infra().derived.track_to_block.find(t);
            auto fresh = block_of_track(l.infra(), t);
            if ((it == l.infra().derived.track_to_block.end() ? std::nullopt : std::optional(it->second)) != fresh)
                return false;
        }
        return true;
    };
    recompute_infrastructure(l.infra(), reports, *l.project().log, {});
    EXPECT_EQ(l.infra().derived.track_to_block.size(), 3u);
    disconnect_port(l.infra(), reports, l.end(b, 1));
    EXPECT_TRUE(matches_fresh_search());
    // With the joint between b and c gone there is no way from the block's one end to the other,
    // so even a and b, still joined, lose their entries.
    EXPECT_TRUE(l.infra().derived.track_to_block.empty());
    connect_ports_link(l.infra(), reports, l.end(b, 1), l.end(c, 0), {});
    EXPECT_TRUE(matches_fresh_search());
    EXPECT_EQ(l.infra().derived.track_to_block.at(b), block);
}

}  // namespace
}  // namespace ferrovanta::joints_test
