/*
 * Pins the JSON form of a locomotive and its parts: the exact text written, what the readers
 * accept, which defaults fill gaps and how refusals are worded. Tests that read a whole record
 * hand one string to read_both, which returns a text result and a value result, and check both;
 * refusals worded alike on both routes sit in a table of parameterised cases. The routes differ on
 * repeated keys and on arrays that are too long, so those inputs have expectations per route. The
 * collection, the single-field writers and the finiteness check are tested separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rolling/locomotive.h"
#include "support/read_both_routes.h"

namespace ferrovanta::locomotive_json_test {
namespace {

using test::expect_refused_on_both;
using test::read_both;

Locomotive full_locomotive() {
    Locomotive l;
    l.id = LocomotiveID(4);
    l.name = "BR 218 \"Rot\"";
    l.address = 65535;
    l.functions = {{0, "Licht", FunctionType::Toggle, "Lightbulb", true},
                   {2, "", FunctionType::Momentary, std::nullopt, false}};
    // Function 7 is active without an entry in functions; the round trip has to keep it.
    l.active_functions = {0, 7};
    l.max_speed = 180.0;
    l.scale = Scale::N;
    l.speed_steps = 28;
    // The steps are out of order, and the table must come back as 20 then 10: it is a list whose
    // order is data, unlike the set of active functions.
    l.calibration_table = {{20, 100.5}, {10, 50.0}};
    l.representation = VehicleRepresentation::with_model("EAD-X");
    l.length_mm = 125.0;
    l.decoder_reversed = true;
    l.grade_sensitivity = 0.0;
    return l;
}

// Whole numbers held as doubles are expected with a fraction, 180.0 and not 180, and an absent
// icon as an explicit null. A deliberate change of key order or number format in the writer has to
// be repeated here.
constexpr const char* kFullCompact =
    R"({"id":4,"name":"BR 218 \"Rot\"","address":65535,)"
    R"("functions":[{"f_num":0,"label":"Licht","func_type":"Toggle","icon":"Lightbulb","show_number":true},)"
    R"({"f_num":2,"label":"","func_type":"Momentary","icon":null,"show_number":false}],)"
    R"("active_functions":[0,7],"max_speed":180.0,"scale":"N","speed_steps":28,)"
    R"("calibration_table":[{"dcc_step":20,"mm_s":100.5},{"dcc_step":10,"mm_s":50.0}],)"
    R"("representation":{"type":"Glb","model":"EAD-X"},"length_mm":125.0,"decoder_reversed":true,)"
    R"("grade_sensitivity":0.0})";

TEST(LocomotiveJson, WritesEveryKeyInDeclarationOrder) {
    EXPECT_EQ(to_json(full_locomotive()), kFullCompact);
}

TEST(LocomotiveJson, RoundTripsOnBothRoutesCompactAndPretty) {
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        const std::string text = to_json(full_locomotive(), style);
        auto r = read_both<Locomotive>(text);
        // The ASSERT leaves the test before the dereferences below, since a result that holds an
        // error has no record to compare.
        ASSERT_TRUE(r.text.has_value()) << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << r.value.error();
        EXPECT_EQ(*r.text, full_locomotive());
        EXPECT_EQ(*r.value, full_locomotive());
        // Equal records would not reveal a change in spacing or number format, so the rewritten
        // text is compared with the first one too.
        EXPECT_EQ(to_json(*r.value, style), text);
    }
}

TEST(LocomotiveJson, MissingKeysTakeTheirDefaultsWhateverTheScale) {
    // The same defaults are expected with scale N and Z as without them: a reader must not derive
    // the length or the speed steps from the scale.
    for (const char* scale : {"", R"(,"scale":"N")", R"(,"scale":"Z")"}) {
        const std::string json = std::string(R"({"id":1,"name":"A","address":3,"max_speed":100)") + scale + "}";
        auto r = read_both<Locomotive>(json);
        ASSERT_TRUE(r.text.has_value()) << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << r.value.error();
        EXPECT_EQ(*r.text, *r.value);
        const Locomotive& l = *r.value;
        EXPECT_TRUE(l.functions.empty());
        EXPECT_TRUE(l.active_functions.empty());
        EXPECT_EQ(l.speed_steps, 128);
        EXPECT_TRUE(l.calibration_table.empty());
        EXPECT_EQ(l.representation, VehicleRepresentation::with_color("#6b7280"));
        // The literal is compared exactly and fixes the number itself. The positional test uses
        // kDefaultLocomotiveLengthMm, so a changed constant passes there and fails here.
        EXPECT_EQ(l.length_mm, 229.88505747126436);
        EXPECT_FALSE(l.decoder_reversed);
        EXPECT_EQ(l.grade_sensitivity, 5.0);
        // The JSON holds the integer 100, which a field of type double accepts. The reverse does
        // not hold: 3.0 is refused for the address.
        EXPECT_EQ(l.max_speed, 100.0);
    }
    EXPECT_EQ(read_both<Locomotive>(R"({"id":1,"name":"A","address":3,"max_speed":1})").value->scale, Scale::HO);
}

// An array gives the fields in declaration order. The six values up to max_speed must be present,
// even functions and active_functions, which an object may leave out; the seven after them fall
// back to their defaults.
TEST(LocomotiveJson, PositionalFormNeedsTheFirstSixValues) {
    auto r = read_both<Locomotive>(R"([1,"A",3,[],[5],90.5])");
    ASSERT_TRUE(r.text.has_value()) << r.text.error();
    ASSERT_TRUE(r.value.has_value()) << r.value.error();
    EXPECT_EQ(r.value->active_functions, (std::set<std::uint8_t>{5}));
    EXPECT_EQ(r.value->max_speed, 90.5);
    EXPECT_EQ(r.value->length_mm, kDefaultLocomotiveLengthMm);

    // Five values end just before max_speed. The message names the length found and the full count
    // of 13 fields, not the minimum of six.
    expect_refused_on_both<Locomotive>(R"([1,"A",3,[],[]])",
                                       "invalid length 5, expected struct Locomotive with 13 elements");

    // Thirteen valid values followed by one more. The value route has the whole array and reports
    // its length of 14, while the text route stops at the unexpected extra element and reports
    // trailing characters.
    const std::string fourteen =
        R"([1,"A",3,[],[],90,"HO",128,[],{"type":"Default","color":"red"},100,false,5,0])";
    auto too_long = read_both<Locomotive>(fourteen);
    ASSERT_FALSE(too_long.value.has_value());
    EXPECT_EQ(too_long.value.error(), "invalid length 14, expected fewer elements in array");
    ASSERT_FALSE(too_long.text.has_value());
    // rfind with start 0 can match at the front alone, so this tests for a prefix and leaves the
    // column number open.
    EXPECT_EQ(too_long.text.error().rfind("trailing characters at line 1 column ", 0), 0u) << too_long.text.error();
}

TEST(LocomotiveJson, ValuesStoredAsGiven) {
    // The readers check no relation between fields, nor the speed-step mode.
    auto r = read_both<Locomotive>(
        R"({"id":1,"name":"","address":0,"max_speed":0,"speed_steps":7,)"
        R"("functions":[{"f_num":1,"label":"a","func_type":"Toggle"},{"f_num":1,"label":"b","func_type":"Toggle"}],)"
        R"("active_functions":[2,1,2,9],"calibration_table":[{"dcc_step":3,"mm_s":10},{"dcc_step":3,"mm_s":10}],)"
        R"("speed":12,"position":{"anything":[1,2]},"status":null})");
    ASSERT_TRUE(r.text.has_value()) << r.text.error();
    ASSERT_TRUE(r.value.has_value()) << r.value.error();
    // The JSON also carries speed, position and status, which are no fields of the record. Both
    // readers skip such keys whatever they contain, be it a number, a nested object or null.
    EXPECT_EQ(*r.text, *r.value);
    EXPECT_EQ(r.value->speed_steps, 7);
    EXPECT_EQ(r.value->functions.size(), 2u);
    // Active functions form a set: [2,1,2,9] loses the repeated 2 and comes out sorted as 1, 2, 9.
    EXPECT_EQ(r.value->active_functions, (std::set<std::uint8_t>{1, 2, 9}));
    // The calibration table is a list, so two identical entries both stay, as do the two functions
    // numbered 1 above.
    EXPECT_EQ(r.value->calibration_table.size(), 2u);
    EXPECT_EQ(read_both<Locomotive>(R"({"id":1,"name":"","address":0,"max_speed":0,"speed_steps":0})")
                  .text->speed_steps,
              0);
}

TEST(LocomotiveJson, FunctionIconAndShowNumber) {
    // Three spellings of one function: an explicit null icon, a missing icon with the keys in
    // another order, and an array. The array may drop show_number, which becomes true, but not the
    // icon: with three values it is refused, as the FunctionArrayTooShort case shows.
    for (const char* json : {R"({"f_num":3,"label":"Horn","func_type":"Momentary","icon":null})",
                             R"({"label":"Horn","func_type":"Momentary","f_num":3})", R"([3,"Horn","Momentary",null])"}) {
        auto r = read_both<LocoFunction>(json);
        ASSERT_TRUE(r.text.has_value()) << json << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << json << r.value.error();
        EXPECT_EQ(*r.value, (LocoFunction{3, "Horn", FunctionType::Momentary, std::nullopt, true})) << json;
        // Whatever the spelling read, writing gives one form, with the keys in fixed order and
        // both optional fields spelled out.
        EXPECT_EQ(to_json(*r.text), R"({"f_num":3,"label":"Horn","func_type":"Momentary","icon":null,"show_number":true})");
    }
    // An enum value may also come as an object with its name as the one key and null as the
    // content. The icon is free text and is not checked against a list.
    EXPECT_EQ(read_both<LocoFunction>(R"({"f_num":3,"label":"","func_type":{"Toggle":null},"icon":"Nope"})").value->icon,
              "Nope");
}

TEST(LocomotiveJson, RepresentationForms) {
    struct Case {
        const char* json;
        VehicleRepresentation expected;
    };
    // The type decides which other key is read. It may stand after that key, and keys that belong
    // to the other type or to none are skipped: a Default with both color and model keeps the
    // color. In an array the type comes first, then its one value. Neither model names nor colors
    // are checked for existence or format.
    const std::vector<Case> cases = {
        {R"({"type":"Default","color":"#ff0000"})", VehicleRepresentation::with_color("#ff0000")},
        {R"({"model":"141-R","type":"Glb"})", VehicleRepresentation::with_model("141-R")},
        {R"({"type":"Default","color":"blue","model":"BB67000","extra":1})", VehicleRepresentation::with_color("blue")},
        {R"(["Glb","unknown-model"])", VehicleRepresentation::with_model("unknown-model")},
        {R"({"type":"Default","color":""})", VehicleRepresentation::with_color("")},
    };
    for (const Case& c : cases) {
        auto r = read_both<VehicleRepresentation>(c.json);
        ASSERT_TRUE(r.text.has_value()) << c.json << r.text.error();
        ASSERT_TRUE(r.value.has_value()) << c.json << r.value.error();
        EXPECT_EQ(*r.text, c.expected) << c.json;
        EXPECT_EQ(*r.value, c.expected) << c.json;
    }
    EXPECT_EQ(to_json(VehicleRepresentation{}), R"({"type":"Default","color":"#6b7280"})");
    // Calls the value reader directly, without read_both between, as a caller holding parsed JSON
    // would.
    auto v = vehicle_representation_from_value(*parse_json(R"({"type":"Glb","model":"BB67000"})"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, VehicleRepresentation::with_model("BB67000"));
}

// Names are matched with their case, so "ho" is unknown. In the object form the content must be
// null; {"HO":1} fails on the 1 although the name is right.
TEST(LocomotiveJson, ScaleReadsTheNameOrTheOneKeyObject) {
    EXPECT_EQ(*scale_from_value(*parse_json(R"("Z")")), Scale::Z);
    EXPECT_EQ(*scale_from_value(*parse_json(R"({"HO":null})")), Scale::HO);
    EXPECT_EQ(scale_from_value(*parse_json(R"("ho")")).error(), "unknown variant `ho`, expected one of `HO`, `N`, `Z`");
    EXPECT_EQ(scale_from_value(*parse_json(R"({"HO":1})")).error(), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(scale_from_value(*parse_json("3")).error(), "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(to_json(Scale::Z), R"("Z")");
}

// One input and the message expected from both routes. The name becomes part of the test's name,
// so it must be unique in the table and made of letters, digits and underscores.
struct Refusal {
    const char* name;
    const char* json;
    const char* message;
};

// GoogleTest finds this overload through the namespace of Refusal. Without it a failing case would
// be printed as raw bytes instead of its name.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class LocomotiveRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(LocomotiveRefusal, OnBothRoutes) { expect_refused_on_both<Locomotive>(GetParam().json, GetParam().message); }

// Builds a record that is valid but for the part passed in, so the message can come from that part
// alone. Adjacent literals are joined by the compiler, hence the argument must be a string
// literal, starting with its own comma.
#define LOCO(extra) R"({"id":1,"name":"A","address":3,"max_speed":1)" extra "}"

// The numeric cases sit at or beyond the edge of the type, such as 65536 for u16, 256 for u8 and
// 4294967296 for u32. With id and max_speed both missing, the message names id, the earlier field.
// A default replaces a missing key but not a null, so a null length_mm is refused. For ["Glb"] the
// type has been taken off before counting, which is why the message says length 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocomotiveRefusal,
    ::testing::Values(
        Refusal{"MissingMaxSpeed", R"({"id":1,"name":"A","address":3})", "missing field `max_speed`"},
        Refusal{"MissingIdIsNamedFirst", R"({"name":"A","address":3})", "missing field `id`"},
        Refusal{"AddressTooLarge", R"({"id":1,"name":"A","address":65536,"max_speed":1})",
                "invalid value: integer `65536`, expected u16"},
        Refusal{"AddressNegative", R"({"id":1,"name":"A","address":-1,"max_speed":1})",
                "invalid value: integer `-1`, expected u16"},
        Refusal{"AddressWithFraction", R"({"id":1,"name":"A","address":3.0,"max_speed":1})",
                "invalid type: floating point `3.0`, expected u16"},
        Refusal{"AddressNull", R"({"id":1,"name":"A","address":null,"max_speed":1})",
                "invalid type: null, expected u16"},
        Refusal{"MaxSpeedNull", R"({"id":1,"name":"A","address":3,"max_speed":null})",
                "invalid type: null, expected f64"},
        Refusal{"MaxSpeedText", R"({"id":1,"name":"A","address":3,"max_speed":"fast"})",
                "invalid type: string \"fast\", expected f64"},
        Refusal{"NameNotText", R"({"id":1,"name":7,"address":3,"max_speed":1})",
                "invalid type: integer `7`, expected a string"},
        Refusal{"IdTooLarge", R"({"id":4294967296,"name":"A","address":3,"max_speed":1})",
                "invalid value: integer `4294967296`, expected u32"},
        Refusal{"FunctionNumberTooLarge", LOCO(R"(,"functions":[{"f_num":256,"label":"","func_type":"Toggle"}])"),
                "invalid value: integer `256`, expected u8"},
        Refusal{"FunctionWithoutType", LOCO(R"(,"functions":[{"f_num":1,"label":""}])"),
                "missing field `func_type`"},
        Refusal{"FunctionTypeLowerCase", LOCO(R"(,"functions":[{"f_num":1,"label":"","func_type":"toggle"}])"),
                "unknown variant `toggle`, expected `Toggle` or `Momentary`"},
        Refusal{"FunctionArrayTooShort", LOCO(R"(,"functions":[[1,"a","Toggle"]])"),
                "invalid length 3, expected struct LocoFunction with 5 elements"},
        Refusal{"ActiveFunctionTooLarge", LOCO(R"(,"active_functions":[1,300])"),
                "invalid value: integer `300`, expected u8"},
        Refusal{"ActiveFunctionsNotAnArray", LOCO(R"(,"active_functions":{})"),
                "invalid type: map, expected a sequence"},
        Refusal{"CalibrationStepTooLarge", LOCO(R"(,"calibration_table":[{"dcc_step":256,"mm_s":1}])"),
                "invalid value: integer `256`, expected u8"},
        Refusal{"CalibrationWithoutSpeed", LOCO(R"(,"calibration_table":[{"dcc_step":2}])"),
                "missing field `mm_s`"},
        Refusal{"CalibrationArrayTooShort", LOCO(R"(,"calibration_table":[[2]])"),
                "invalid length 1, expected struct CalibrationEntry with 2 elements"},
        Refusal{"ScaleLowerCase", LOCO(R"(,"scale":"n")"), "unknown variant `n`, expected one of `HO`, `N`, `Z`"},
        Refusal{"SpeedStepsTooLarge", LOCO(R"(,"speed_steps":70000)"),
                "invalid value: integer `70000`, expected u16"},
        Refusal{"LengthNull", LOCO(R"(,"length_mm":null)"), "invalid type: null, expected f64"},
        Refusal{"ReversedNotBool", LOCO(R"(,"decoder_reversed":1)"), "invalid type: integer `1`, expected a boolean"},
        Refusal{"GlbWithoutModel", LOCO(R"(,"representation":{"type":"Glb"})"), "missing field `model`"},
        Refusal{"RepresentationWithoutType", LOCO(R"(,"representation":{"color":"red"})"), "missing field `type`"},
        Refusal{"RepresentationTypeLowerCase", LOCO(R"(,"representation":{"type":"default","color":"red"})"),
                "unknown variant `default`, expected `Default` or `Glb`"},
        Refusal{"RepresentationAsText", LOCO(R"(,"representation":"Default")"),
                "invalid type: string \"Default\", expected internally tagged enum VehicleRepresentation"},
        Refusal{"RepresentationNull", LOCO(R"(,"representation":null)"),
                "invalid type: null, expected internally tagged enum VehicleRepresentation"},
        Refusal{"RepresentationColorNotText", LOCO(R"(,"representation":{"type":"Default","color":5})"),
                "invalid type: integer `5`, expected a string"},
        Refusal{"RepresentationArrayWithoutField", LOCO(R"(,"representation":["Glb"])"),
                "invalid length 0, expected struct variant VehicleRepresentation::Glb with 1 element"},
        Refusal{"NotARecord", "true", "invalid type: boolean `true`, expected struct Locomotive"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return i.param.name; });

#undef LOCO

// The text route meets the second name while reading and refuses it. On the value route the later
// entry has already replaced the earlier one, so the record is valid and is called Second.
TEST(LocomotiveJson, RepeatedKeyIsRefusedInSnapshotsAndTakenLastInFiles) {
    const char* json = R"({"id":1,"name":"First","address":3,"max_speed":1,"name":"Second"})";
    auto r = read_both<Locomotive>(json);
    ASSERT_FALSE(r.text.has_value());
    EXPECT_EQ(r.text.error().rfind("duplicate field `name` at line 1 column ", 0), 0u) << r.text.error();
    ASSERT_TRUE(r.value.has_value());
    EXPECT_EQ(r.value->name, "Second");
}

TEST(LocomotiveJson, CollectionKeepsKeysAndRefusesBadOnes) {
    // The key is the record's identity: a hand-edited "id" that differs from it gives way.
    auto m = locomotive_manager_from_value(*parse_json(
        R"({"next_id":10,"entities":{"7":{"id":9,"name":"A","address":3,"max_speed":1},)"
        R"("2":{"id":2,"name":"B","address":4,"max_speed":1}},"extra":[]})"));
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->next_id(), 10u);
    ASSERT_NE(m->get(LocomotiveID(7)), nullptr);
    EXPECT_EQ(m->get(LocomotiveID(7))->id, LocomotiveID(7));
    const std::string written = to_json(*m);
    // Entities are written in ascending key order, 2 before 7, although the input lists 7 first.
    EXPECT_EQ(written.rfind(R"({"next_id":10,"entities":{"2":{"id":2,)", 0), 0u) << written;
    // The key also wins in what is written: the record that came with id 9 leaves with id 7.
    EXPECT_NE(written.find(R"(},"7":{"id":7,"name":"A")"), std::string::npos) << written;

    // The key is judged before the record behind it; the empty object would otherwise be refused
    // for a missing field.
    EXPECT_EQ(locomotive_manager_from_value(*parse_json(R"({"next_id":0,"entities":{"x":{}}})")).error(),
              "invalid value: expected key to be a number in quotes");
    EXPECT_EQ(locomotive_manager_from_value(*parse_json(R"({"next_id":0})")).error(), "missing field `entities`");
    EXPECT_EQ(locomotive_manager_from_value(*parse_json("null")).error(),
              "invalid type: null, expected struct EntityManager");
    // An error inside an entity comes out unchanged, without the key it belongs to.
    EXPECT_EQ(locomotive_manager_from_value(*parse_json(R"({"next_id":0,"entities":{"1":{"id":1}}})")).error(),
              "missing field `name`");
}

TEST(LocomotiveJson, FieldWritersAppendTheirKey) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    // The four writers from here on emit their key and then the value, so they need an open
    // object.
    write_loco_functions_json(w, {});
    write_active_functions_json(w, {3, 1});
    write_calibration_table_json(w, {});
    write_representation_json(w, VehicleRepresentation{});
    // write_scale_json writes the bare value, so the caller has to supply the key first.
    w.key("scale");
    write_scale_json(w, Scale::HO);
    w.end_object();
    EXPECT_EQ(out, R"({"functions":[],"active_functions":[1,3],"calibration_table":[],)"
                   R"("representation":{"type":"Default","color":"#6b7280"},"scale":"HO"})");
}

TEST(LocomotiveJson, NonFiniteValuesAreCaughtBeforeStoring) {
    Locomotive l = full_locomotive();
    EXPECT_TRUE(is_finite(l));
    // The check must reach into the calibration table; one infinite entry among good ones is
    // enough to fail.
    l.calibration_table[1].mm_s = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(is_finite(l));
    // Starts again from the sample, so that the NaN below is the one bad value and the infinity
    // cannot hide a missed check.
    l = full_locomotive();
    l.max_speed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(is_finite(l));
    // The writer does not fail on NaN but puts null, which the readers refuse for max_speed. A
    // record stored that way could not be read back, so is_finite has to be asked beforehand.
    EXPECT_NE(to_json(l).find(R"("max_speed":null)"), std::string::npos);
}

}  // namespace
}  // namespace ferrovanta::locomotive_json_test
