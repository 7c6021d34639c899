/*
 * Pins down how scenery is turned into JSON, both as text with a fixed member order and as a value
 * whose members are sorted by name. The text tests pass a small lambda to a helper that owns the
 * string and the writer, so that whole outputs can be compared character by character. Most
 * objects come from one sample builder whose fields are known, so expected strings can be spelled
 * out. The last part feeds a scenery to the emit functions and inspects what a recording listener
 * collected, in the order of the calls.
 */
#include "scenery/scenery_json.h"

#include <gtest/gtest.h>

#include "infra/event_listener.h"
#include "json/reader.h"

namespace ferrovanta::scenery_json_test {
namespace {

// Runs the callback against a writer in its default style that fills a local string, then returns
// that string. Taking a callable lets one helper serve the kind, object and scenery writers, each
// of which has its own signature.
template <class F>
std::string compact(F&& write) {
    std::string out;
    JsonWriter w(out);
    write(w);
    return out;
}

// Sets id, position, rotation and kind, and leaves name, altitude and on_terrain as the struct
// initialises them. The omission tests rely on this: setting one of those three here would add a
// member to their expected strings.
SceneryObject tree(std::uint32_t id) {
    SceneryObject o;
    o.id = id;
    o.position = {80, -0.5};
    o.rotation = 45;
    o.kind.value = SceneryKind::Tree{TreeVariant::Poplar, 120, "#228b22", 7};
    return o;
}

TEST(SceneryJson, KindsWriteTypeFirstThenEveryFieldInOrder) {
    struct Case {
        SceneryKind::Variant kind;
        const char* json;
    };
    // Mixes zero, fractional and negative coordinates, so the expected text shows that whole
    // floating-point numbers keep a decimal part: 0 becomes 0.0 and -2 becomes -2.0.
    const std::vector<SceneryPoint> line{{0, 0, 0}, {10.5, -2, 3}};
    // Floating-point members are written with a decimal part, while floors and seed stay plain
    // integers. The Forest seed 4294967295 is the largest 32-bit unsigned number and must not turn
    // negative or gain a decimal. Empty point lists are written as [] rather than left out, and so
    // are false flags and a zero seed: inside a kind no member is dropped for having a plain
    // value.
    const Case cases[] = {
        {SceneryKind::House{80, 60, 3, 28, RoofShape::Gable, 35, "#ffffff", "#8b0000"},
         R"({"type":"House","width":80.0,"depth":60.0,"floors":3,"floor_height":28.0,"roof":"Gable",)"
         R"("roof_pitch":35.0,"wall_color":"#ffffff","roof_color":"#8b0000"})"},
        {SceneryKind::Tree{TreeVariant::Conifer, 120, "#228b22", 0},
         R"({"type":"Tree","variant":"Conifer","height":120.0,"color":"#228b22","seed":0})"},
        {SceneryKind::Forest{line, 2.5, {TreeVariant::Bush, TreeVariant::Deciduous}, 40, 90, 4294967295u},
         R"({"type":"Forest","outline":[{"x":0.0,"y":0.0,"z":0.0},{"x":10.5,"y":-2.0,"z":3.0}],"density":2.5,)"
         R"("variants":["Bush","Deciduous"],"min_height":40.0,"max_height":90.0,"seed":4294967295})"},
        {SceneryKind::Road{line, 30, "#4b4f55", false, RoadLine::Dashed, true},
         R"({"type":"Road","points":[{"x":0.0,"y":0.0,"z":0.0},{"x":10.5,"y":-2.0,"z":3.0}],"width":30.0,)"
         R"("color":"#4b4f55","smooth":false,"center_line":"Dashed","edge_lines":true})"},
        {SceneryKind::Fence{{}, FenceStyle::Hedge, 12, 25},
         R"({"type":"Fence","points":[],"style":"Hedge","height":12.0,"post_spacing":25.0})"},
        {SceneryKind::River{{}, 40, 5, "#1e90ff", true},
         R"({"type":"River","points":[],"width":40.0,"depth":5.0,"color":"#1e90ff","smooth":true})"},
        {SceneryKind::Lake{{}, 8, "#1e90ff", false},
         R"({"type":"Lake","outline":[],"depth":8.0,"color":"#1e90ff","smooth":false})"},
    };
    for (const auto& c : cases) {
        const SceneryKind kind{c.kind};
        // Compares the whole string, so a changed member order fails here even though a reader
        // would accept it.
        EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_kind_json(kind, w); }), c.json);
        // The event value carries the same members, only sorted by name.
        EXPECT_EQ(scenery_kind_to_value(kind), parse_json(c.json).value());
    }
}

// Checks that name, altitude and on_terrain are left out while they hold their defaults, and that
// they appear at fixed places between the other members once set. Rotation is 45 in the sample, so
// it is present throughout.
TEST(SceneryJson, ObjectsLeaveOutTheirDefaults) {
    SceneryObject o = tree(4);
    const char* kind = R"("kind":{"type":"Tree","variant":"Poplar","height":120.0,"color":"#228b22","seed":7})";
    EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_object_json(o, w); }),
              std::string(R"({"id":4,"position":{"x":80.0,"y":-0.5},"rotation":45.0,)") + kind + "}");
    // Negative zero compares equal to zero, so it must count as the default too. Otherwise a
    // member "altitude" with the value -0.0 would show up in the text.
    o.altitude = -0.0;
    EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_object_json(o, w); }).find("altitude"), std::string::npos);

    o.name = "Old oak";
    o.altitude = 0.1;
    o.on_terrain = true;
    EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_object_json(o, w); }),
              std::string(R"({"id":4,"name":"Old oak","position":{"x":80.0,"y":-0.5},"rotation":45.0,)"
                          R"("altitude":0.1,"on_terrain":true,)") +
                  kind + "}");
}

TEST(SceneryJson, ObjectValueOmitsLikeTheText) {
    SceneryObject o = tree(4);
    // Sorting applies at both levels: kind moves ahead of position, and inside it type comes after
    // color, height and seed. Consumers of the value therefore can't rely on type being the first
    // member, as they can in the written text.
    EXPECT_EQ(to_json_text(scenery_object_to_value(o)),
              R"({"id":4,"kind":{"color":"#228b22","height":120.0,"seed":7,"type":"Tree","variant":"Poplar"},)"
              R"("position":{"x":80.0,"y":-0.5},"rotation":45.0})");
    // A negative altitude differs from zero, so it has to be kept; a test for "greater than zero"
    // in the omission rule would lose it.
    o.altitude = -0.5;
    o.on_terrain = true;
    const JsonValue v = scenery_object_to_value(o);
    EXPECT_EQ(*v.find("altitude"), JsonValue(-0.5));
    EXPECT_EQ(*v.find("on_terrain"), JsonValue(true));
}

TEST(SceneryJson, SceneryWritesIdsInNumericOrderAndLeavesOutEmptyParts) {
    Scenery s;
    EXPECT_TRUE(s.empty());
    // An empty scenery still writes its objects part with both next_id and entities, because the
    // reader refuses an objects member that lacks either one. Terrain and structures are dropped.
    EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_json(s, w); }), R"({"objects":{"next_id":0,"entities":{}}})");

    // Track 10 is stored before 9, and as text "10" would also sort before "9". Only numeric order
    // gives the expected 9, 10. StructureKind::None is a stored choice like the others, so it is
    // written as "None" and not treated as an absent entry.
    s.structures[TrackID{10}] = StructureKind::None;
    s.structures[TrackID{9}] = StructureKind::Tunnel;
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(compact([&](JsonWriter& w) { write_scenery_json(s, w); }),
              R"({"objects":{"next_id":0,"entities":{}},"structures":{"9":"Tunnel","10":"None"}})");

    Scenery objects;
    // Ids go in as 10, 2, 7, an order that is neither numeric nor textual, so the output order
    // can't come from insertion.
    for (std::uint32_t id : {10u, 2u, 7u}) objects.objects.insert_entity(id, tree(id));
    objects.objects.set_next_id(11);
    const std::string text = compact([&](JsonWriter& w) { write_scenery_json(objects, w); });
    // The patterns include the quotes and the colon, so they match entity keys only and not
    // numbers such as the seed 7 that these trees carry.
    EXPECT_LT(text.find(R"("2":)"), text.find(R"("7":)"));
    EXPECT_LT(text.find(R"("7":)"), text.find(R"("10":)"));
    EXPECT_EQ(text.find("terrain"), std::string::npos);
}

// Records what goes through emit_update; the landscape reports nothing else.
struct RecordingListener final : EventListener {
    // Holds path and value pairs in call order; the test identifies each event by its index.
    std::vector<std::pair<std::string, JsonValue>> events;
    // Stores copies, since both arguments are references that need not outlive the call.
    void emit_update(const std::string& path, const JsonValue& value) override { events.emplace_back(path, value); }

    void track_updated(const std::vector<TrackInstance>&, const std::vector<TrackID>&) override { unexpected(); }
    void locomotive_updated(const LocomotiveView&) override { unexpected(); }
    void train_updated(const TrainView&) override { unexpected(); }
    void locomotive_removed(LocomotiveID) override { unexpected(); }
    void sensor_updated(const Sensor&, const std::optional<std::vector<PathSegment>>&) override { unexpected(); }
    void sensor_removed(SensorID) override { unexpected(); }
    void block_updated(const Block&) override { unexpected(); }
    void block_removed(BlockID) override { unexpected(); }
    void actuator_updated(const Actuator&) override { unexpected(); }
    void actuator_removed(ActuatorID) override { unexpected(); }
    void connections_updated(const std::vector<PortLink>&) override { unexpected(); }
    void travel_queue_updated(const std::vector<TravelRequest>&) override { unexpected(); }
    void active_travels_updated(const std::map<std::uint32_t, Travel>&) override { unexpected(); }
    void active_travel_updated(std::uint32_t, const Travel&) override { unexpected(); }
    void active_travel_removed(std::uint32_t) override { unexpected(); }
    void travel_finished(const Travel&) override { unexpected(); }
    void finished_travels_updated(const std::vector<Travel>&) override { unexpected(); }
    void routes_updated(const std::vector<Route>&) override { unexpected(); }
    void connectivity_issues_updated(const std::vector<ConnectivityIssue>&) override { unexpected(); }
    void execution_mode_updated(ExecutionMode) override { unexpected(); }
    void interaction_mode_updated(InteractionMode) override { unexpected(); }
    void trains_moved(const std::vector<TrainMove>&) override { unexpected(); }
    // Adds a failure without stopping the test, so a stray callback is reported along with the
    // results of the later checks.
    static void unexpected() { ADD_FAILURE() << "the scenery reports only through emit_update"; }
};

// Id 3 exists and 4 does not. Both calls produce an event, the second with a null value, so a
// listener can learn from the path and the null that nothing is stored there. An absent terrain is
// reported in the same way.
TEST(SceneryJson, EventsCarryTheObjectOrNull) {
    Scenery s;
    s.objects.insert_entity(3, tree(3));
    s.structures[TrackID{12}] = StructureKind::Piers;
    RecordingListener listener;
    emit_scenery_object(s, listener, 3);
    emit_scenery_object(s, listener, 4);
    emit_structures(s, listener);
    emit_terrain(s, listener);
    // This has to stop the test on a mismatch, because the lines below index the vector directly.
    ASSERT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(listener.events[0].first, "scenery.objects.entities.3");
    EXPECT_EQ(listener.events[0].second, scenery_object_to_value(tree(3)));
    EXPECT_EQ(listener.events[1].first, "scenery.objects.entities.4");
    EXPECT_TRUE(listener.events[1].second.is_null());
    EXPECT_EQ(to_json_text(listener.events[2].second), R"({"12":"Piers"})");
    EXPECT_EQ(listener.events[3].first, "scenery.terrain");
    EXPECT_TRUE(listener.events[3].second.is_null());
}

}  // namespace
}  // namespace ferrovanta::scenery_json_test
