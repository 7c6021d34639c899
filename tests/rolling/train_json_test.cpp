/*
 * Pins the stored JSON form of a train: which keys are written and in what order, what may be left
 * out when reading, and the wording of refusals. full_train supplies a filled record and
 * kFullCompact its expected text, so the two must change together. Reading mostly goes through
 * read_both, whose text and value results are checked side by side; one test collects the inputs
 * on which they part. Later tests cover vehicle lists, the train collection, the composition
 * argument of commands and the finiteness check, where single functions are called on parsed
 * values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "rolling/train.h"
#include "support/read_both_routes.h"

namespace ferrovanta::train_json_test {
namespace {

using test::expect_refused_on_both;
using test::read_both;

// Only persisted fields are set here. The round-trip test relies on that: it compares what it
// reads back with this record, so a memory-only field given a value here would break that
// comparison.
Train full_train() {
    Train t;
    t.id = 3;
    t.name = "Rheingold";
    // Covers both vehicle kinds and both values of the reversed flag, so a flag that is dropped or
    // swapped changes the written text.
    t.composition = {LocomotiveVehicle{LocomotiveID(4), false},
                     Wagon{VehicleRepresentation::with_color("#123456"), 120.5, true},
                     LocomotiveVehicle{LocomotiveID(9), true}};
    t.speed = -12.5;
    t.target_speed = -40.0;
    t.acceleration = 60.0;
    // The path id lies far above 4294967295, the largest 32-bit value, so it survives only if path
    // ids are read and written with more than 32 bits.
    t.position = NetworkPosition{TrackID(5), PathID(1234567890123ull), 152.5};
    t.forward_direction = false;
    // Derailed is the one status that carries a reason, and so is written as an object with a
    // single key instead of a plain string.
    t.status = TrainStatus::derailed("Turnout misaligned");
    t.position_lost = true;
    t.cruise_speed = 80.0;
    return t;
}

// Adjacent raw literals join into one line without spaces. Whole doubles keep a decimal part, as
// in -40.0, while ids are written as plain integers.
constexpr const char* kFullCompact =
    R"({"id":3,"name":"Rheingold","composition":[{"type":"Locomotive","id":4,"reversed":false},)"
    R"({"type":"Wagon","representation":{"type":"Default","color":"#123456"},"length_mm":120.5,"triggers_sensors":true},)"
    R"({"type":"Locomotive","id":9,"reversed":true}],"speed":-12.5,"target_speed":-40.0,"acceleration":60.0,)"
    R"("position":{"track_id":5,"path_id":1234567890123,"abscissa":152.5},"forward_direction":false,)"
    R"("status":{"Derailed":"Turnout misaligned"},"position_lost":true,"cruise_speed":80.0})";

// The whole text is compared, so moving, renaming or adding a written key fails here even if
// reading would still work.
TEST(TrainJson, WritesStoredKeysInDeclarationOrder) {
    EXPECT_EQ(to_json(full_train()), kFullCompact);
    Train t = full_train();
    // An empty cruise speed leaves its key out altogether instead of writing null, which makes
    // position_lost the last key. The closing brace in the searched fragment checks that nothing
    // follows it.
    t.cruise_speed.reset();
    t.status = TrainStatus::off_network();
    const std::string text = to_json(t);
    EXPECT_EQ(text.find("cruise_speed"), std::string::npos);
    EXPECT_NE(text.find(R"("status":"OffNetwork","position_lost":true})"), std::string::npos) << text;
}

// Fills the fields that live only in memory, then expects the result to equal a fresh full_train()
// and not t: whatever those fields held must not come back from the file.
TEST(TrainJson, RoundTripsOnBothRoutesAndResetsMemoryOnlyFields) {
    Train t = full_train();
    t.footprint = {TrackSpan{PathID(1), 0.0, 10.0, 1.0, TrackID(5)}};
    t.cached_length = 300.0;
    t.grade_factor = 0.8;
    t.distance_travelled = 1000.0;
    t.sensor_passages = {SensorPassage{900.0, SensorID(2), true}};
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        const std::string text = to_json(t, style);
        auto r = read_both<Train>(text);
        ASSERT_TRUE(r.text.has_value()) << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << r.value.error();
        EXPECT_EQ(*r.text, full_train());
        EXPECT_EQ(*r.value, full_train());
        // Writing the reread train in the same style must give the identical text, so repeated
        // saving does not alter a file.
        EXPECT_EQ(to_json(*r.text, style), text);
    }
}

TEST(TrainJson, OnlyTheIdIsRequired) {
    Train expected;
    expected.id = 7;
    // Three inputs with one meaning: an object with the id alone, an array that stops after its
    // first element, and an object whose cruise_speed is null and which carries a grade_factor.
    // Null reads as an empty cruise speed, and the memory-only key is accepted without effect on
    // the result.
    for (const char* json : {R"({"id":7})", "[7]", R"({"id":7,"cruise_speed":null,"grade_factor":0.5})"}) {
        auto r = read_both<Train>(json);
        ASSERT_TRUE(r.text.has_value()) << json << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << json << r.value.error();
        EXPECT_EQ(*r.text, expected) << json;
        EXPECT_EQ(*r.value, expected) << json;
    }
    // These defaults are part of the format: a file that omits the keys gets a stopped,
    // forward-running train with acceleration 60.0, so changing a default changes how such files
    // load.
    EXPECT_EQ(expected.status, TrainStatus::stopped());
    EXPECT_EQ(expected.acceleration, 60.0);
    EXPECT_TRUE(expected.forward_direction);
    EXPECT_EQ(to_json(expected),
              R"({"id":7,"name":"","composition":[],"speed":0.0,"target_speed":0.0,"acceleration":60.0,)"
              R"("position":{"track_id":0,"path_id":0,"abscissa":0.0},"forward_direction":true,"status":"Stopped",)"
              R"("position_lost":false})");

    // The array form takes the 11 fields in written key order. Integers are accepted where doubles
    // are stored, so 12 becomes 12.0, and the nested position [1,2,3] is read by place as track 1,
    // path 2, abscissa 3.0.
    auto r = read_both<Train>(R"([7,"T",[],12,0,60,[1,2,3],true,"Running",false,null])");
    ASSERT_TRUE(r.value.has_value()) << r.value.error();
    EXPECT_EQ(r.value->speed, 12.0);
    EXPECT_EQ(r.value->status, TrainStatus::running());
    EXPECT_EQ(r.value->position, (NetworkPosition{TrackID(1), PathID(2), 3.0}));
    EXPECT_FALSE(r.value->cruise_speed.has_value());
    EXPECT_EQ(*r.text, *r.value);
}

// A status without data may be a bare name or an object holding null under that name. Derailed
// needs the object with its reason, and an empty reason is kept as a valid one.
TEST(TrainJson, StatusForms) {
    struct Case {
        const char* json;
        TrainStatus expected;
    };
    for (const Case& c : std::vector<Case>{
             {R"("Running")", TrainStatus::running()},
             {R"("OffNetwork")", TrainStatus::off_network()},
             {R"({"Stopped":null})", TrainStatus::stopped()},
             {R"({"Derailed":"Turnout misaligned"})", TrainStatus::derailed("Turnout misaligned")},
             {R"({"Derailed":""})", TrainStatus::derailed("")},
         }) {
        // Here a status is the whole document, which shows that it can be read on its own and not
        // just as a field of a train.
        auto r = read_both<TrainStatus>(c.json);
        ASSERT_TRUE(r.text.has_value()) << c.json << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << c.json << r.value.error();
        EXPECT_EQ(*r.text, c.expected) << c.json;
        EXPECT_EQ(*r.value, c.expected) << c.json;
    }
    EXPECT_EQ(to_json(TrainStatus::derailed("End of track")), R"({"Derailed":"End of track"})");
    EXPECT_EQ(*train_status_from_value(*parse_json(R"("Stopped")")), TrainStatus::stopped());
}

// One refused input: name becomes the test's suffix, json is the document and message the error
// expected for it.
struct Refusal {
    const char* name;
    const char* json;
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Refusal. Failures then show the case name instead of a dump of the raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class TrainRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TrainRefusal, OnBothRoutes) { expect_refused_on_both<Train>(GetParam().json, GetParam().message); }

// Builds a train with a valid id plus one extra part, so that the refusal comes from that part.
// The argument must be a string literal with a leading comma, since adjacent literals are joined:
// TRAIN(R"(,"speed":null)") gives {"id":1,"speed":null}.
#define TRAIN(extra) R"({"id":1)" extra "}"

// Names end up in the test names, so they must be unique and use only letters, digits or
// underscores. Some limits worth knowing: 4294967296 is one above the largest u32, and 3.0 is
// refused as an id although it is whole. In the array form of a vehicle the tag is not counted, so
// ["Locomotive"] has length 0 of 2 and a wagon with just its representation has length 1 of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrainRefusal,
    ::testing::Values(
        Refusal{"MissingId", R"({"name":"A"})", "missing field `id`"},
        Refusal{"EmptyArray", "[]", "invalid length 0, expected struct Train with 11 elements"},
        Refusal{"IdNegative", R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
        Refusal{"IdWithFraction", R"({"id":3.0})", "invalid type: floating point `3.0`, expected u32"},
        Refusal{"SpeedNull", TRAIN(R"(,"speed":null)"), "invalid type: null, expected f64"},
        Refusal{"ForwardNotBool", TRAIN(R"(,"forward_direction":"yes")"),
                "invalid type: string \"yes\", expected a boolean"},
        Refusal{"CompositionNotArray", TRAIN(R"(,"composition":{})"), "invalid type: map, expected a sequence"},
        Refusal{"StatusDerailedWithoutReason", TRAIN(R"(,"status":"Derailed")"),
                "invalid type: unit variant, expected newtype variant"},
        Refusal{"StatusLowerCase", TRAIN(R"(,"status":"running")"),
                "unknown variant `running`, expected one of `Running`, `Stopped`, `Derailed`, `OffNetwork`"},
        Refusal{"StatusUnitWithValue", TRAIN(R"(,"status":{"Stopped":1})"),
                "invalid type: integer `1`, expected unit"},
        Refusal{"StatusReasonNotText", TRAIN(R"(,"status":{"Derailed":5})"),
                "invalid type: integer `5`, expected a string"},
        Refusal{"PositionMissingAbscissa", TRAIN(R"(,"position":{"track_id":3,"path_id":11})"),
                "missing field `abscissa`"},
        Refusal{"PositionArrayTooShort", TRAIN(R"(,"position":[3,11])"),
                "invalid length 2, expected struct NetworkPosition with 3 elements"},
        Refusal{"VehicleWithoutType", TRAIN(R"(,"composition":[{"id":3}])"), "missing field `type`"},
        Refusal{"VehicleTypeUnknown", TRAIN(R"(,"composition":[{"type":"Coach"}])"),
                "unknown variant `Coach`, expected `Locomotive` or `Wagon`"},
        Refusal{"VehicleTypeLowerCase", TRAIN(R"(,"composition":[{"type":"wagon"}])"),
                "unknown variant `wagon`, expected `Locomotive` or `Wagon`"},
        Refusal{"VehicleAsText", TRAIN(R"(,"composition":["Wagon"])"),
                "invalid type: string \"Wagon\", expected internally tagged enum Vehicle"},
        Refusal{"VehicleNull", TRAIN(R"(,"composition":[null])"),
                "invalid type: null, expected internally tagged enum Vehicle"},
        Refusal{"VehicleEmptyArray", TRAIN(R"(,"composition":[[]])"), "missing field `type`"},
        Refusal{"LocomotiveVehicleWithoutId", TRAIN(R"(,"composition":[{"type":"Locomotive"}])"),
                "missing field `id`"},
        Refusal{"LocomotiveArrayWithoutId", TRAIN(R"(,"composition":[["Locomotive"]])"),
                "invalid length 0, expected struct variant Vehicle::Locomotive with 2 elements"},
        Refusal{"LocomotiveIdTooLarge", TRAIN(R"(,"composition":[{"type":"Locomotive","id":4294967296}])"),
                "invalid value: integer `4294967296`, expected u32"},
        Refusal{"WagonWithoutTriggers",
                TRAIN(R"(,"composition":[{"type":"Wagon","representation":["Default","red"],"length_mm":1}])"),
                "missing field `triggers_sensors`"},
        Refusal{"WagonWithoutLength",
                TRAIN(R"(,"composition":[{"type":"Wagon","representation":["Default","red"],"triggers_sensors":true}])"),
                "missing field `length_mm`"},
        Refusal{"WagonArrayTooShort", TRAIN(R"(,"composition":[["Wagon",["Default","red"]]])"),
                "invalid length 1, expected struct Wagon with 3 elements"},
        Refusal{"NotARecord", R"("train")", "invalid type: string \"train\", expected struct Train"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return i.param.name; });

#undef TRAIN

// Collects inputs on which the two routes disagree, either in outcome or in the wording of the
// error.
TEST(TrainJson, DifferencesBetweenTheRoutes) {
    // With a repeated key the text route stops at the second occurrence, whereas the value route
    // keeps the last one and reads "Second".
    auto twice = read_both<Train>(R"({"id":1,"name":"First","name":"Second"})");
    ASSERT_FALSE(twice.text.has_value());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // leaves the exact column open.
    EXPECT_EQ(twice.text.error().rfind("duplicate field `name` at line 1 column ", 0), 0u) << twice.text.error();
    ASSERT_TRUE(twice.value.has_value());
    EXPECT_EQ(twice.value->name, "Second");

    // The same holds inside a vehicle, its tag included.
    for (const char* json : {R"({"id":1,"composition":[{"type":"Wagon","type":"Locomotive","id":2}]})",
                             R"({"id":1,"composition":[{"type":"Locomotive","id":1,"id":2}]})"}) {
        // Both inputs end as locomotive 2 on the value route: in the first the later tag replaces
        // Wagon, in the second the later id replaces 1.
        auto r = read_both<Train>(json);
        ASSERT_TRUE(r.value.has_value()) << json << r.value.error();
        EXPECT_EQ(r.value->composition, (std::vector<Vehicle>{LocomotiveVehicle{LocomotiveID(2), false}})) << json;
        ASSERT_FALSE(r.text.has_value()) << json;
        EXPECT_EQ(r.text.error().rfind("duplicate field `", 0), 0u) << r.text.error();
    }

    // One element more than the 11 fields. The value route knows the array's size and reports 12,
    // while the text route reads its fields and then stumbles over what is left.
    auto twelve = read_both<Train>(R"([1,"",[],0,0,60,[0,0,0],true,"Stopped",false,null,0])");
    ASSERT_FALSE(twelve.value.has_value());
    EXPECT_EQ(twelve.value.error(), "invalid length 12, expected fewer elements in array");
    ASSERT_FALSE(twelve.text.has_value());
    EXPECT_EQ(twelve.text.error().rfind("trailing characters at line 1 column ", 0), 0u) << twelve.text.error();

    // A status object must hold exactly one key. Both routes refuse two, but only the value
    // route's wording is pinned.
    auto two_keys = read_both<Train>(R"({"id":1,"status":{"Stopped":null,"Running":null}})");
    ASSERT_FALSE(two_keys.value.has_value());
    EXPECT_EQ(two_keys.value.error(), "invalid value: map, expected map with a single key");
    EXPECT_FALSE(two_keys.text.has_value());

    auto number = read_both<Train>(R"({"id":1,"status":3})");
    ASSERT_FALSE(number.value.has_value());
    EXPECT_EQ(number.value.error(), "invalid type: integer `3`, expected string or map");
    EXPECT_FALSE(number.text.has_value());
}

// Reading does not judge the content: a length of -5 or 0 and the same locomotive listed twice are
// accepted. The tag may stand anywhere in the object, a stray id on a wagon is ignored, and a
// missing reversed flag means false.
TEST(TrainJson, VehiclesAreReadAsGiven) {
    auto r = vehicles_from_value(*parse_json(
        R"([{"id":3,"type":"Locomotive"},["Locomotive",3,true],{"length_mm":-5,"triggers_sensors":false,)"
        R"("representation":{"type":"Glb","model":"X"},"type":"Wagon","id":12},["Wagon",["Default","red"],0,true],)"
        R"({"type":"Locomotive","id":99}])"));
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::vector<Vehicle> expected = {
        LocomotiveVehicle{LocomotiveID(3), false},
        LocomotiveVehicle{LocomotiveID(3), true},
        Wagon{VehicleRepresentation::with_model("X"), -5.0, false},
        Wagon{VehicleRepresentation::with_color("red"), 0.0, true},
        LocomotiveVehicle{LocomotiveID(99), false},
    };
    EXPECT_EQ(*r, expected);
    // Gives the id and reversed flag of each locomotive in train order. Wagons are skipped and
    // repeats stay, hence 3 appears twice.
    EXPECT_EQ(composition_locomotives(*r),
              (std::vector<std::pair<std::uint32_t, bool>>{{3, false}, {3, true}, {99, false}}));
    EXPECT_TRUE(composition_locomotives({Wagon{}}).empty());
}

// Entities are keyed by ids written as strings, and an entity may itself be in object or array
// form, as "1":[1] shows.
TEST(TrainJson, CollectionFromAProjectValue) {
    auto m = train_manager_from_value(
        *parse_json(R"({"next_id":5,"entities":{"4":{"id":9,"name":"A"},"1":[1]}})"));
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->size(), 2u);
    // The record under key "4" claims id 9. Looking it up by 4 and finding id 4 in it shows that
    // the key overrides the stored id.
    ASSERT_NE(m->get(4), nullptr);
    EXPECT_EQ(m->get(4)->id, 4u);  // the key is the identity
    EXPECT_EQ(train_manager_from_value(*parse_json(R"({"next_id":0,"entities":{"a":{}}})")).error(),
              "invalid value: expected key to be a number in quotes");
    EXPECT_EQ(train_manager_from_value(*parse_json("[3]")).error(),
              "invalid length 1, expected struct EntityManager with 2 elements");
}

// The argument is read from a parsed value, so a repeated key resolves to the last one, here id 3,
// and unrelated keys beside composition are ignored.
TEST(TrainJson, CompositionArgument) {
    auto args_of = [](const char* json) { return *parse_json(json); };
    JsonValue ok = args_of(R"({"composition":[{"type":"Locomotive","id":2,"id":3}],"other":1})");
    auto r = composition_from_argument(CommandArgs("set_train_composition", ok));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (std::vector<Vehicle>{LocomotiveVehicle{LocomotiveID(3), false}}));

    // An empty list is a valid composition, unlike a missing key, which is an error.
    JsonValue empty = args_of(R"({"composition":[]})");
    EXPECT_TRUE(composition_from_argument(CommandArgs("set_train_composition", empty))->empty());

    // Errors are prefixed with the argument and the command's name, so the same fault reads
    // differently for preview and set.
    JsonValue missing = args_of("{}");
    EXPECT_EQ(composition_from_argument(CommandArgs("preview_train_composition", missing)).error(),
              "invalid args `composition` for command `preview_train_composition`: command "
              "preview_train_composition missing required key composition");
    JsonValue not_array = args_of(R"({"composition":{"type":"Wagon"}})");
    EXPECT_EQ(composition_from_argument(CommandArgs("set_train_composition", not_array)).error(),
              "invalid args `composition` for command `set_train_composition`: invalid type: map, expected a sequence");
    // Both representation and triggers_sensors are absent; the error names representation, the
    // first of them in field order.
    JsonValue bad = args_of(R"({"composition":[{"type":"Wagon","length_mm":1}]})");
    EXPECT_EQ(composition_from_argument(CommandArgs("set_train_composition", bad)).error(),
              "invalid args `composition` for command `set_train_composition`: missing field `representation`");
}

// JSON has no notation for infinity or NaN, so such a value could not be written and read back.
// Each step starts from a fresh full_train(), leaving one bad field at a time: the optional cruise
// speed, a wagon's length, the position's abscissa.
TEST(TrainJson, NonFiniteValuesAreCaughtBeforeStoring) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(is_finite(full_train()));
    Train t = full_train();
    t.cruise_speed = inf;
    EXPECT_FALSE(is_finite(t));
    t = full_train();
    t.composition.push_back(Wagon{{}, std::numeric_limits<double>::quiet_NaN(), false});
    EXPECT_FALSE(is_finite(t));
    t = full_train();
    t.position.abscissa = -inf;
    EXPECT_FALSE(is_finite(t));
}

}  // namespace
}  // namespace ferrovanta::train_json_test
