// The port-link map: its two elementary operations, the lookup, the
// connections list and the rebuild from the joint records.
#include <gtest/gtest.h>

#include <algorithm>

#include "network/connectivity.h"
#include "support/report_recorder.h"

namespace ferrovanta::port_links_test {
namespace {

PortReference end(std::uint32_t track, std::uint64_t port) { return PortReference{TrackID(track), PortID(port)}; }

void add_joint(Infrastructure& infra, std::uint32_t id, PortReference a, PortReference b) {
    (void)infra.connectivities.insert_entity(id, Connectivity{id, a, b});
}

std::vector<PortLink> sorted_connections(const Infrastructure& infra) {
    auto list = port_connections(infra);
    std::sort(list.begin(), list.end());
    return list;
}

TEST(PortLinks, LinkReplacesOneDirectionAndRemoveGivesThePartnerBack) {
    Infrastructure infra;
    EXPECT_EQ(link_ports(infra, end(1, 10), end(2, 20)), std::nullopt);
    EXPECT_EQ(link_ports(infra, end(1, 10), end(3, 30)), end(2, 20));
    EXPECT_EQ(linked_port(infra, end(1, 10)), end(3, 30));
    EXPECT_EQ(linked_port(infra, end(3, 30)), std::nullopt) << "one direction only";
    EXPECT_EQ(port_link_remove(infra, end(1, 10)), end(3, 30));
    EXPECT_EQ(port_link_remove(infra, end(1, 10)), std::nullopt);
    EXPECT_EQ(linked_port(infra, end(1, 10)), std::nullopt);
}

TEST(PortLinks, RebuildListsEveryJointFromBothSides) {
    Infrastructure infra;
    EXPECT_TRUE(port_connections(infra).empty());
    add_joint(infra, 0, end(1, 11), end(2, 20));
    add_joint(infra, 1, end(2, 21), end(3, 30));
    add_joint(infra, 2, end(3, 31), end(1, 10));
    (void)link_ports(infra, end(9, 90), end(8, 80));  // a stale entry the rebuild drops
    rebuild_port_links(infra);
    const std::vector<PortLink> expected{{end(1, 10), end(3, 31)}, {end(1, 11), end(2, 20)},
                                         {end(2, 20), end(1, 11)}, {end(2, 21), end(3, 30)},
                                         {end(3, 30), end(2, 21)}, {end(3, 31), end(1, 10)}};
    EXPECT_EQ(sorted_connections(infra), expected);
}

TEST(PortLinks, RebuildKeepsOddRecordsAsTheyAre) {
    Infrastructure infra;
    add_joint(infra, 4, end(1, 10), end(1, 10));  // an end joined to itself
    add_joint(infra, 7, end(5, 50), end(99, 1));  // track 99 does not exist
    rebuild_port_links(infra);
    EXPECT_EQ(sorted_connections(infra),
              (std::vector<PortLink>{{end(1, 10), end(1, 10)}, {end(5, 50), end(99, 1)}, {end(99, 1), end(5, 50)}}));
}

TEST(PortLinks, OfTwoRecordsSharingAnEndTheHigherIdDecides) {
    for (bool higher_names_b : {false, true}) {
        Infrastructure infra;
        // Inserted in the opposite order to the ids: the rebuild goes by id, not by storage.
        add_joint(infra, higher_names_b ? 9 : 3, end(1, 10), end(2, 20));
        add_joint(infra, higher_names_b ? 3 : 9, end(1, 10), end(3, 30));
        rebuild_port_links(infra);
        const PortReference winner = higher_names_b ? end(2, 20) : end(3, 30);
        EXPECT_EQ(linked_port(infra, end(1, 10)), winner);
        // The partner named by the earlier record still points back.
        EXPECT_EQ(linked_port(infra, end(2, 20)), end(1, 10));
        EXPECT_EQ(linked_port(infra, end(3, 30)), end(1, 10));
        EXPECT_EQ(port_connections(infra).size(), 3u);
    }
}

// The map changes without a word; the page learns of it from the connections
// list, each end a track-and-port object.
TEST(PortLinks, ChangesReportNothingAndTheListReachesThePageAsPairsOfEnds) {
    testing::ReportRecorder recorder;
    Infrastructure infra;
    auto listener = recorder.listener();
    add_joint(infra, 0, end(1, 11), end(2, 20));
    rebuild_port_links(infra);
    (void)link_ports(infra, end(5, 50), end(6, 60));
    (void)port_link_remove(infra, end(5, 50));
    EXPECT_TRUE(recorder.reports().empty());

    (void)port_link_remove(infra, end(2, 20));
    listener->connections_updated(port_connections(infra));
    ASSERT_EQ(recorder.paths(), std::vector<std::string>{"infra.connections"});
    EXPECT_EQ(recorder.last_value("infra.connections").dump(),
              R"([[{"port":11,"track":1},{"port":20,"track":2}]])");
}

}  // namespace
}  // namespace ferrovanta::port_links_test
