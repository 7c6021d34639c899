/*
 * Converts records to JsonValue trees and compares their text with fixed strings, beside the
 * direct writer where the two differ. A tree orders object members by the bytes of their keys,
 * while the direct writer keeps declared order; arrays keep their order in both. Numbers that are
 * not finite come out as null, so the written text no longer tells what they were. The last test
 * therefore covers all_finite, which finds such numbers in the record itself, however deeply they
 * are nested.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "json/record.h"

namespace ferrovanta::value_test {
namespace {

// A finite baseline with flexible_data, port_altitudes and real_length left unset. Each call
// returns a fresh copy, so a test can spoil one member and start again.
TrackInstance sample_track() {
    TrackInstance t;
    t.id = TrackID{4};
    t.vendor = Vendor::Maerklin;
    t.reference = "24130";
    t.definition = 77;
    t.position = {80.0, -0.5};
    t.rotation = 30.0;
    t.active_path_id = PathID{11};
    t.port_offsets = {{PortID{10}, 1.5}, {PortID{9}, 2.0}};
    return t;
}

// Port keys are strings in the tree, so "10" comes before "9" because '1' sorts before '9'; the
// direct writer would put 9 first.
TEST(EventValue, TrackMembersComeOutInByteOrderWithTheWritersOmissions) {
    auto t = sample_track();
    EXPECT_EQ(to_json_text(to_value(t)),
              R"({"active_path_id":11,"definition":77,"flexible_data":null,"id":4,)"
              R"("port_offsets":{"10":1.5,"9":2.0},"position":{"x":80.0,"y":-0.5},)"
              R"("reference":"24130","rotation":30.0,"vendor":"Maerklin"})");
    // A length that is set but not a number stays as a member with the value null, whereas an
    // unset one is left out altogether, as above.
    t.real_length = std::numeric_limits<double>::quiet_NaN();
    t.port_altitudes = {{PortID{1}, 3.0}};
    t.flexible_data = FlexibleData{{FlexNode{{1, 2}, std::nullopt, Point{3, 4}}}, 12.5};
    const auto v = to_value(t);
    EXPECT_TRUE(v.find("real_length")->is_null());
    EXPECT_EQ(to_json_text(*v.find("port_altitudes")), R"({"1":3.0})");
    EXPECT_EQ(to_json_text(*v.find("flexible_data")),
              R"({"length":12.5,"path":[{"left_handle":null,"position":{"x":1.0,"y":2.0},"right_handle":{"x":3.0,"y":4.0}}]})");
}

// Unset members are not dropped from these records: block_id shows as null and label as an empty
// string.
TEST(EventValue, SensorAndBlockAndActuator) {
    Sensor s;
    s.id = SensorID{2};
    s.address = {SensorBus::Rs, 2, 7};
    s.from = {TrackID{3}, PathID{11}, 152.5};
    s.to = {TrackID{3}, PathID{11}, 160.0};
    EXPECT_EQ(to_json_text(to_value(s)),
              R"({"address":{"input":7,"module":2,"type":"RS"},"block_id":null,)"
              R"("from":{"abscissa":152.5,"path_id":11,"track_id":3},"id":2,"is_inverted":false,"state":false,)"
              R"("to":{"abscissa":160.0,"path_id":11,"track_id":3}})");

    Block b{BlockID{7}, "", {TrackID{1}, PortID{2}}, {TrackID{3}, PortID{4}}, 12u, true};
    EXPECT_EQ(to_json_text(to_value(b)),
              R"({"from":{"port":2,"track":1},"id":7,"name":"","occupied":true,"reserved_by":12,"to":{"port":4,"track":3}})");

    Actuator a;
    a.id = ActuatorID{1};
    a.track_id = TrackID{4};
    a.role = "Motor";
    a.kind = ActuatorKind::Mapping;
    // Capital B sorts before small b by byte value, 66 against 98, whatever the order of
    // insertion.
    a.mapping = {{"b", 1}, {"B", 2}};
    EXPECT_EQ(to_json_text(to_value(a)),
              R"({"address":0,"address_chosen":true,"id":1,"is_inverted":false,"kind":"Mapping","label":"",)"
              R"("mapping":{"B":2,"b":1},"role":"Motor","state":"","track_id":4})");
}

// A link becomes an array of two objects and a segment an array of four numbers. Meaning there
// rests on position, and an infinite end must leave a null in its place so that the length stays
// four.
TEST(EventValue, ListsBuiltByTheListener) {
    const std::vector<PortLink> links = {{{TrackID{1}, PortID{2}}, {TrackID{3}, PortID{4}}}};
    EXPECT_EQ(to_json_text(to_value(links)), R"([[{"port":2,"track":1},{"port":4,"track":3}]])");
    const std::vector<PathSegment> segments = {{TrackID{3}, PathID{11}, 0.0, std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(to_json_text(to_value(segments)), "[[3,11,0.0,null]]");
    EXPECT_EQ(to_json(segments), "[[3,11,0.0,null]]");
    ConnectivityIssue issue{kBlockBoundaryIssueId, TrackID{2}, PortID{5}, std::nullopt, "stale"};
    // The same issue is written twice to show the two orders: declared order here, with track_id
    // second, and byte order in the next check, with message second.
    EXPECT_EQ(to_json(issue), R"({"id":4294967295,"track_id":2,"port_id":5,"suggested_port_id":null,"message":"stale"})");
    EXPECT_EQ(to_json_text(to_value(issue)),
              R"({"id":4294967295,"message":"stale","port_id":5,"suggested_port_id":null,"track_id":2})");
}

TEST(Finiteness, FindsANonFiniteNumberAnywhereInARecord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto t = sample_track();
    EXPECT_TRUE(all_finite(t));
    // Adds a third port to the map and leaves the two finite offsets alone, so one bad entry among
    // good ones must be enough.
    t.port_offsets[PortID{3}] = nan;
    EXPECT_FALSE(all_finite(t));
    // The bad member is removed before the next one is set, here and at the reset below; otherwise
    // the earlier NaN would make the later checks pass by itself.
    t = sample_track();
    t.flexible_data = FlexibleData{{FlexNode{{1, 2}, std::nullopt, Point{3, std::numeric_limits<double>::infinity()}}}, 1};
    EXPECT_FALSE(all_finite(t));
    t.flexible_data.reset();
    t.real_length = nan;
    EXPECT_FALSE(all_finite(t));

    Sensor s;
    // Negative infinity counts too, here two levels down in an otherwise default sensor.
    s.to.abscissa = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(all_finite(s));
    SpeedLimits limits;
    limits.diverging[TrackID{1}] = nan;
    EXPECT_FALSE(all_finite(limits));
    EXPECT_TRUE(all_finite(Level{1, "x", 2.0}));
}

}  // namespace
}  // namespace ferrovanta::value_test
