// Network records arriving as command arguments.

#include <gtest/gtest.h>

#include "infra/args.h"
#include "json/writer.h"

namespace ferrovanta::args_test {
namespace {

JsonValue parse(std::string_view text) { return parse_json(text).value(); }

TEST(NetworkArgs, RecordsAreReadByKeyWithTheCommandsArgumentError) {
    // Member order is free: "port" comes before "track", and "type" comes last. The position
    // reader skips "side" and takes the integer 5 as 5.0. "bad" is present but null, while
    // "offset" is absent, and the two give different errors below.
    const JsonValue payload = parse(
        R"({"origin": [1, 2], "a": {"port": 7, "track": 3}, "pos": {"track_id": 3, "path_id": 11, "abscissa": 5, "side": 1},)"
        R"( "address": {"input": 5, "address": 4, "type": "RBus"}, "vendor": "Marklin", "bad": null})");
    const CommandArgs args("some_command", payload);
    EXPECT_EQ(point_arg(args, "origin").value(), (Point{1, 2}));
    EXPECT_EQ(port_reference_arg(args, "a").value(), (PortReference{TrackID{3}, PortID{7}}));
    EXPECT_EQ(network_position_from_value(args, "pos").value(), (NetworkPosition{TrackID{3}, PathID{11}, 5.0}));
    EXPECT_EQ(sensor_address_from_value(args, "address").value(), (SensorAddress{SensorBus::RBus, 4, 5}));
    EXPECT_EQ(vendor_from_value(args, "vendor").value(), Vendor::Maerklin);

    EXPECT_EQ(point_arg(args, "offset").error(),
              "invalid args `offset` for command `some_command`: command some_command missing required key offset");
    EXPECT_EQ(point_arg(args, "bad").error(),
              "invalid args `bad` for command `some_command`: invalid type: null, expected struct Point");
    // The port reference has "track" but no "track_id", so reading it as a position stops at that
    // field.
    EXPECT_EQ(network_position_from_value(args, "a").error(),
              "invalid args `a` for command `some_command`: missing field `track_id`");
    EXPECT_EQ(sensor_address_from_value(args, "pos").error(),
              "invalid args `pos` for command `some_command`: missing field `type`");
    EXPECT_EQ(vendor_from_value(args, "origin").error(),
              "invalid args `origin` for command `some_command`: invalid type: sequence, expected string or map");
}

TEST(NetworkArgs, ConnectionsOfAPlacedPiece) {
    auto read = [](std::string_view connections) {
        // The joined text is a temporary that dies with this statement, so the parsed value must
        // own what it holds. The result in turn outlives payload and must not point into it.
        const JsonValue payload = parse(std::string(R"({"connections": )") + std::string(connections) + "}");
        return connections_from_value(CommandArgs("place_track_instance", payload), "connections");
    };
    // A port reference may be an object or a pair in the order track, port: [4, 8] is track 4,
    // port 8. The second number of the outer pair is a bare port id.
    const auto a = read(R"([[{"track": 3, "port": 7}, 11], [[4, 8], 12]])");
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[0], (PlacementConnection{{TrackID{3}, PortID{7}}, PortID{11}}));
    EXPECT_EQ((*a)[1], (PlacementConnection{{TrackID{4}, PortID{8}}, PortID{12}}));
    EXPECT_EQ(read("[[[3, 7], 11]]").value(), read(R"([[{"track": 3, "port": 7}, 11]])").value());
    EXPECT_TRUE(read("[]").value().empty());

    const std::string frame = "invalid args `connections` for command `place_track_instance`: ";
    struct Case {
        const char* input;
        std::string error;
    };
    // An integer outside the range, such as -1, is an invalid value, while 1.5 is an invalid type.
    // Both messages name u64.
    const Case cases[] = {
        {R"([[{"track": 3, "port": 7}]])", "invalid length 1, expected a tuple of size 2"},
        {"{}", "invalid type: map, expected a sequence"},
        {"[3]", "invalid type: integer `3`, expected a tuple of size 2"},
        {"[[[3, 7], -1]]", "invalid value: integer `-1`, expected u64"},
        {"[[[3, 7], 1.5]]", "invalid type: floating point `1.5`, expected u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(read(c.input).error(), frame + c.error);
    }
    // A third element is refused too, but its message is left open here.
    EXPECT_FALSE(read("[[[3, 7], 11, 12]]"));
}

}  // namespace
}  // namespace ferrovanta::args_test
