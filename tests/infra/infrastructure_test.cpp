// The whole network record: omissions, defaults, both routes, both layouts, and
// the push of the speed limits.

#include <limits>

#include <gtest/gtest.h>

#include "infra/infrastructure.h"
#include "json/record.h"
#include "json_cases.h"

namespace ferrovanta::infrastructure_test {
namespace {

using testing::expect_cases;

// The compact form of a network with nothing in it. Five collections appear even when empty, while
// levels and speed limits are left out.
constexpr const char* kEmpty =
    R"({"tracks":{"next_id":0,"entities":{}},"connectivities":{"next_id":0,"entities":{}},)"
    R"("blocks":{"next_id":0,"entities":{}},"sensors":{"next_id":0,"entities":{}},"actuators":{"next_id":0,"entities":{}}})";

// One of everything, with the optional parts filled in.
Infrastructure full_network() {
    Infrastructure infra;
    TrackInstance t;
    t.vendor = Vendor::Fleischmann;
    t.reference = "6101";
    t.definition = 123456789;
    t.position = {10.5, -20.25};
    t.rotation = 45.0;
    // Just below 2^53, up to which a double holds every integer exactly, so the id must keep all
    // sixteen digits on both routes.
    t.active_path_id = PathID{9007199254740990ull};
    // The first node lacks its second point and the last node its third, so both optional points
    // occur filled and empty.
    t.flexible_data = FlexibleData{{FlexNode{{0, 0}, std::nullopt, Point{30, 0}}, FlexNode{{100, 10}, Point{70, 10}, std::nullopt}}, 101.25};
    t.port_offsets = {{PortID{10}, 2.5}, {PortID{9}, 0.0}};
    t.port_altitudes = {{PortID{9}, 12.0}};
    t.real_length = 99.0;
    (void)infra.tracks.add_entity(t);
    // The second track goes in without flexible data, altitudes and real length, so one snapshot
    // covers these parts both present and absent.
    t.flexible_data.reset();
    t.port_altitudes.clear();
    t.real_length.reset();
    t.vendor = Vendor::Maerklin;
    (void)infra.tracks.add_entity(t);
    (void)infra.connectivities.add_entity(Connectivity{0, {TrackID{0}, PortID{10}}, {TrackID{1}, PortID{9}}});
    (void)infra.blocks.add_entity(Block{BlockID{}, "Station \"A\"\n", {TrackID{0}, PortID{9}}, {TrackID{1}, PortID{10}}, 3u, true});
    Sensor s;
    s.address = {SensorBus::S88, 1, 16};
    s.is_inverted = true;
    // A very small and a very large abscissa force exponents in the output: 1e-7 here and 1e+16
    // below.
    s.from = {TrackID{0}, PathID{5}, 1e-7};
    s.to = {TrackID{0}, PathID{5}, 1e16};
    s.block_id = BlockID{0};
    s.state = true;
    (void)infra.sensors.add_entity(s);
    Actuator a;
    a.track_id = TrackID{1};
    a.role = "Motor";
    a.kind = ActuatorKind::Mapping;
    a.label = "Motor 1/Motor";
    a.address = 65535;
    a.address_chosen = false;
    a.state = "Thrown";
    a.mapping = {{"Straight", 0}, {"Thrown", 4294967295u}};
    (void)infra.actuators.add_entity(a);
    // Ids go in as 10, 9 and must be written as 9, 10. Sorting the keys as text would put "10"
    // first.
    infra.speed_limits.tracks = {{TrackID{10}, 80.0}, {TrackID{9}, 0.5}};
    infra.speed_limits.blocks = {{BlockID{0}, 120.0}};
    infra.speed_limits.diverging = {{TrackID{1}, 40.0}};
    (void)infra.levels.add_entity(Level{0, "Ground", 0.0});
    (void)infra.levels.add_entity(Level{0, "Upper", 120.125});
    return infra;
}

TEST(InfrastructureJson, EmptyNetworkWritesFiveCollections) {
    Infrastructure infra;
    EXPECT_EQ(to_json(infra), kEmpty);
    // A counter alone does not make the levels worth writing: they start again at 0.
    infra.levels.set_next_id(4);
    EXPECT_EQ(to_json(infra), kEmpty);
    const auto back = read_infrastructure_str(to_json(infra));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->levels.next_id(), 0u);
}

TEST(InfrastructureJson, OneOfEverythingSurvivesBothRoutesAndBothLayouts) {
    const Infrastructure infra = full_network();
    const std::string compact = to_json(infra);
    const std::string pretty = to_json(infra, JsonStyle::Pretty);

    // The text route starts from the compact form and the value route from the pretty one. Both
    // results are written in both layouts, so a difference between routes or layouts shows up as
    // unequal text.
    const auto via_text = read_infrastructure_str(compact);
    ASSERT_TRUE(via_text) << via_text.error();
    EXPECT_EQ(to_json(*via_text), compact);
    EXPECT_EQ(to_json(*via_text, JsonStyle::Pretty), pretty);

    const auto parsed = parse_json(pretty);
    ASSERT_TRUE(parsed) << parsed.error();
    const auto via_value = read_infrastructure_value(*parsed);
    ASSERT_TRUE(via_value) << via_value.error();
    EXPECT_EQ(to_json(*via_value, JsonStyle::Pretty), pretty);
    EXPECT_EQ(to_json(*via_value), compact);

    // The pretty file holds the same members as the compact snapshot.
    const auto pretty_via_text = read_infrastructure_str(pretty);
    ASSERT_TRUE(pretty_via_text) << pretty_via_text.error();
    EXPECT_EQ(to_json(*pretty_via_text), compact);

    // Equal text cannot reveal a member that the writer leaves out, so these lines compare the
    // records themselves.
    EXPECT_EQ(via_text->tracks, infra.tracks);
    EXPECT_EQ(via_value->sensors, infra.sensors);
    EXPECT_EQ(via_value->speed_limits, infra.speed_limits);
    EXPECT_EQ(via_value->levels, infra.levels);
    EXPECT_NE(compact.find(R"("speed_limits":{"tracks":{"9":0.5,"10":80.0},"blocks":{"0":120.0},"diverging":{"1":40.0}})"),
              std::string::npos);
    EXPECT_NE(compact.find(R"("abscissa":1e-7)"), std::string::npos);
    EXPECT_NE(compact.find(R"("abscissa":1e+16)"), std::string::npos);
    EXPECT_NE(compact.find(R"("name":"Station \"A\"\n")"), std::string::npos);
}

TEST(InfrastructureJson, EveryMemberMayBeMissing) {
    // An array fills members by position and leaves the rest at their defaults: three elements
    // give tracks, connectivities and blocks the counters 2, 3 and 4. The unknown member "routes"
    // is skipped, and a levels counter without levels is dropped on writing back.
    expect_cases<Infrastructure>({
        {"{}", kEmpty},
        {"[]", kEmpty},
        {R"({"routes": {"anything": [1, 2]}, "levels": {"next_id": 5, "entities": {}}})", kEmpty},
        {R"([{"next_id": 2, "entities": {}}, {"next_id": 3, "entities": {}}, {"next_id": 4, "entities": {}}])",
         R"({"tracks":{"next_id":2,"entities":{}},"connectivities":{"next_id":3,"entities":{}},)"
         R"("blocks":{"next_id":4,"entities":{}},"sensors":{"next_id":0,"entities":{}},"actuators":{"next_id":0,"entities":{}}})"},
        {R"({"speed_limits": {}})", kEmpty},
    });
}

TEST(InfrastructureJson, Refusals) {
    // The expected columns depend on this text being 30 characters long. The repeated "tracks" is
    // reported at the end of the second key: 11 characters before the first value, 30 for the
    // value and 10 up to the closing quote make column 51.
    const std::string e = R"({"next_id": 0, "entities": {}})";
    // A repeated member is refused on the text route, but the parsed value holds it once, so the
    // value route succeeds. The long array has eight elements for seven members: text reading
    // stops where the eighth begins, at column 191, while the value route reports the length. For
    // the key "05" the value route reads the key as a text of its own, so its column is 2 instead
    // of 42.
    expect_cases<Infrastructure>({
        {R"({"tracks": )" + e + R"(, "tracks": )" + e + "}", "duplicate field `tracks` at line 1 column 51", kEmpty},
        {"[" + e + "," + e + "," + e + "," + e + "," + e + ",{}," + e + "," + e + "]", "trailing characters at line 1 column 191",
         "invalid length 8, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct Infrastructure at line 1 column 4",
         "invalid type: null, expected struct Infrastructure"},
        {"[null]", "invalid type: null, expected struct EntityManager at line 1 column 5",
         "invalid type: null, expected struct EntityManager"},
        {R"({"tracks": {"next_id": 3}})", "missing field `entities` at line 1 column 25", "missing field `entities`"},
        {R"({"tracks": {"next_id": "3", "entities": {}}})", R"(invalid type: string "3", expected u32 at line 1 column 26)",
         R"(invalid type: string "3", expected u32)"},
        {R"({"blocks": {"next_id": 1, "entities": {"05": {}}}})", "invalid number at line 1 column 42",
         "invalid number at line 1 column 2"},
    });
}

TEST(InfrastructureJson, EntitiesAreWrittenByAscendingIdAndTheLaterOfTwoKeysWins) {
    const auto infra = read_infrastructure_str(
        R"({"levels": {"next_id": 13, "entities": {"12": {"id": 12, "name": "a", "altitude": 1},)"
        R"( "3": {"id": 3, "name": "b", "altitude": 2}, "12": {"id": 12, "name": "c", "altitude": 3}}}})");
    ASSERT_TRUE(infra) << infra.error();
    // Writing through a JsonWriter of its own puts just the levels in the text. Ids sort as
    // numbers, 3 before 12, and "c" has replaced "a" under 12.
    std::string out;
    JsonWriter w(out);
    json_write(w, infra->levels);
    EXPECT_EQ(out, R"({"next_id":13,"entities":{"3":{"id":3,"name":"b","altitude":2.0},"12":{"id":12,"name":"c","altitude":3.0}}})");
}

TEST(InfrastructureJson, AFailedReadKeepsNothing) {
    // The network must start full because the tracks in the text are empty: taking them would wipe
    // both tracks and change the snapshot.
    Infrastructure infra = full_network();
    const std::string before = to_json(infra);
    // Valid tracks first, then a bad block: the tracks must not be taken.
    const auto r = read_json_text(R"({"tracks": {"next_id": 0, "entities": {}}, "blocks": 7})",
                                  [&](JsonIn& in) { return json_read(in, infra); });
    ASSERT_FALSE(r);
    EXPECT_EQ(to_json(infra), before);
}

struct RecordingListener : NullEventListener {
    std::vector<std::pair<std::string, std::string>> updates;
    // The value becomes text during the call, so nothing refers to it afterwards and the test can
    // compare exact strings.
    void emit_update(const std::string& path, const JsonValue& value) override {
        updates.emplace_back(path, to_json_text(value));
    }
};

TEST(SpeedLimitPush, SendsTheWholeRecordWithNonEmptyMapsOnly) {
    Infrastructure infra;
    auto listener = std::make_shared<RecordingListener>();
    // JSON has no NaN, so the limit of track 9 goes out as null; the track is not dropped.
    infra.speed_limits.tracks = {{TrackID{10}, 50.0}, {TrackID{9}, std::numeric_limits<double>::quiet_NaN()}};
    emit_speed_limits(infra, *listener);
    infra.speed_limits.tracks.clear();
    // With the last limit gone a push still happens, carrying an empty object.
    emit_speed_limits(infra, *listener);
    ASSERT_EQ(listener->updates.size(), 2u);
    EXPECT_EQ(listener->updates[0].first, "infra.speedLimits");
    // Here "10" precedes "9", unlike the saved network, where the ids run in numeric order.
    EXPECT_EQ(listener->updates[0].second, R"({"tracks":{"10":50.0,"9":null}})");
    EXPECT_EQ(listener->updates[1].second, "{}");
}

}  // namespace
}  // namespace ferrovanta::infrastructure_test
