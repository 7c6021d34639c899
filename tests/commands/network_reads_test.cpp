/*
 * Checks that track, sensor, block and joint data come back as JSON in ascending id order although
 * the sample network is filled out of order, and that an empty network gives empty arrays or
 * objects. network() writes the derived tables by hand but leaves the port links unbuilt, so the
 * second test calls rebuild_port_links before it asks for the connections.
 */
#include "commands/network_reads.h"

#include <gtest/gtest.h>

#include "network/connectivity.h"

namespace ferrovanta::network_reads_test {
namespace {

TrackInstance track(std::uint32_t id) {
    TrackInstance t;
    t.vendor = Vendor::Rokuhan;
    t.reference = "R" + std::to_string(id);
    t.definition = 5;
    return t;
}

Infrastructure network() {
    Infrastructure infra;
    // Filed out of order: 7, 2, 15.
    for (std::uint32_t id : {7u, 2u, 15u}) (void)infra.tracks.insert_entity(TrackID{id}, [&] {
        TrackInstance t = track(id);
        t.id = TrackID{id};
        return t;
    }());
    (void)infra.connectivities.insert_entity(
        3, Connectivity{3, PortReference{TrackID{7}, PortID{1}}, PortReference{TrackID{2}, PortID{9}}});
    (void)infra.connectivities.insert_entity(
        1, Connectivity{1, PortReference{TrackID{2}, PortID{8}}, PortReference{TrackID{15}, PortID{4}}});
    infra.derived.sensor_spans[SensorID{12}] = {{TrackID{2}, PathID{1}, 0.0, 50.5}};
    // A sensor without spans still has to show up in the reply, as "3":[], rather than be dropped.
    infra.derived.sensor_spans[SensorID{3}] = {};
    infra.derived.track_to_block[TrackID{15}] = BlockID{2};
    infra.derived.track_to_block[TrackID{2}] = BlockID{1};
    return infra;
}

TEST(NetworkReads, TracksComeBackInAscendingIdOrder) {
    auto tracks = copy_tracks_sorted(network());
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].id, TrackID{2});
    EXPECT_EQ(tracks[1].id, TrackID{7});
    EXPECT_EQ(tracks[2].id, TrackID{15});
    std::string reply = tracks_reply(tracks);
    EXPECT_TRUE(reply.starts_with(R"([{"id":2,"vendor":"Rokuhan","reference":"R2","definition":5,)")) << reply;
    // By number 7 comes before 15; ids ordered as text would put 15 first.
    EXPECT_LT(reply.find(R"("id":7)"), reply.find(R"("id":15)"));

    EXPECT_EQ(tracks_reply({}), "[]");
    Infrastructure empty;
    EXPECT_EQ(sensors_reply(empty), "[]");
    EXPECT_EQ(blocks_reply(empty), "[]");
    EXPECT_EQ(actuators_reply(empty), "[]");
    EXPECT_EQ(connections_reply(sorted_port_connections(empty)), "[]");
    EXPECT_EQ(sensor_segments_reply(empty), "{}");
    EXPECT_EQ(track_to_block_reply(empty), "{}");
}

TEST(NetworkReads, DerivedMapsAndConnectionsAreKeyedInAscendingOrder) {
    Infrastructure infra = network();
    // Every joint from both of its ends, ordered by end.
    rebuild_port_links(infra);
    // Two joints make four entries, sorted by the track and then the port of the first end: 2/8,
    // 2/9, 7/1, 15/4. The joint filed under key 3 gives the second and third of them.
    EXPECT_EQ(connections_reply(sorted_port_connections(infra)),
              R"([[{"track":2,"port":8},{"track":15,"port":4}],[{"track":2,"port":9},{"track":7,"port":1}],)"
              R"([{"track":7,"port":1},{"track":2,"port":9}],[{"track":15,"port":4},{"track":2,"port":8}]])");
    EXPECT_EQ(sensor_segments_reply(infra), R"({"3":[],"12":[[2,1,0.0,50.5]]})");
    EXPECT_EQ(track_to_block_reply(infra), R"({"2":1,"15":2})");
}

}  // namespace
}  // namespace ferrovanta::network_reads_test
