// Tagged records, enumerations with data, fixed-length arrays, text-keyed
// maps and 32-bit floats on both routes.
#include <array>
#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "json/nlohmann_bridge.h"
#include "json/reader.h"

namespace ferrovanta::variants_test {
namespace {

// An address tagged by "type", like a sensor address.
struct Address {
    std::string bus;
    // Holds node or module depending on the bus; second holds pin or port.
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// The tag picks one of two record layouts, and both store into the same two numbers. kBuses and
// kSpecs are indexed by the same variant number, so their orders must match.
JsonResult<void> json_read(JsonIn& in, Address& a) {
    static constexpr std::string_view kBuses[] = {"Zeno", "S88"};
    static constexpr JsonField kZeno[] = {{"node"}, {"pin"}};
    static constexpr JsonField kS88[] = {{"module"}, {"port"}};
    static constexpr JsonRecordSpec kSpecs[] = {{"struct variant Address::Zeno", kZeno},
                                                {"struct variant Address::S88", kS88}};
    return in.read_tagged("type", "internally tagged enum Address", kBuses,
                          [&](JsonIn& content, std::size_t v) -> JsonResult<void> {
                              a.bus = kBuses[v];
                              return content.read_record(kSpecs[v], [&](JsonIn& f, std::size_t i) {
                                  // Row 0 of either layout is first and row 1 is second, whatever
                                  // order the text has.
                                  return f.read(i == 0 ? a.first : a.second);
                              });
                          });
}

struct Holder {
    Address address;
};

JsonResult<void> json_read(JsonIn& in, Holder& h) {
    static constexpr JsonField kFields[] = {{"address"}};
    static constexpr JsonRecordSpec kSpec{"struct Holder", kFields};
    // The table has a single row, so the index needs no look.
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t) { return f.read(h.address); });
}

struct Case {
    const char* json;
    const char* text_error;
    const char* value_error;
};

// Like read_both in the reader tests, but it compares right away and keeps no record. Text that
// the parser refuses is compared with value_error, since the value reader is never reached.
template <class T>
void check_both(const Case& c) {
    auto t = from_json_text<T>(c.json);
    EXPECT_EQ(t ? "" : t.error(), c.text_error) << c.json;
    auto parsed = parse_json(c.json);
    if (!parsed) {
        EXPECT_EQ(parsed.error(), c.value_error) << c.json;
        return;
    }
    auto v = from_json_value<T>(*parsed);
    EXPECT_EQ(v ? "" : v.error(), c.value_error) << c.json;
}

TEST(JsonTagged, TagFirstOrAnywhereAndTheErrorsOfEachRoute) {
    // Errors in the tag are reported where they occur: the unknown RS at column 23, its closing
    // quote. Errors in the content come later, once the tagged object has been taken in: the 300
    // is reported at column 46, which is the outer closing brace. A repeated module or type is an
    // error on the text route, while the value route sees the one that parsing kept.
    const Case cases[] = {
        {R"({"address":{"type":"S88","module":1,"port":2}})", "", ""},
        {R"({"address":{"port":2,"module":1,"type":"S88","extra":[]}})", "", ""},
        {R"({"address":{"module":1,"port":2}})", "missing field `type` at line 1 column 32", "missing field `type`"},
        {R"({"address":{"type":"RS","module":1,"port":2}})",
         "unknown variant `RS`, expected `Zeno` or `S88` at line 1 column 23",
         "unknown variant `RS`, expected `Zeno` or `S88`"},
        {R"({"address":{"type":"S88","module":1}})", "missing field `port` at line 1 column 37",
         "missing field `port`"},
        {R"({"address":{"type":"Zeno","node":300,"pin":1}})",
         "invalid value: integer `300`, expected u8 at line 1 column 46",
         "invalid value: integer `300`, expected u8"},
        {R"({"address":{"type":"S88","module":1,"module":2,"port":3}})",
         "duplicate field `module` at line 1 column 57", ""},
        {R"({"address":{"type":"S88","type":"S88","module":1,"port":3}})",
         "duplicate field `type` at line 1 column 31", ""},
        {R"({"address":5})", "invalid type: integer `5`, expected internally tagged enum Address at line 1 column 12",
         "invalid type: integer `5`, expected internally tagged enum Address"},
        {R"({"address":{"type":5}})", "invalid type: integer `5`, expected variant identifier at line 1 column 20",
         "invalid type: integer `5`, expected variant identifier"},
    };
    for (const auto& c : cases) check_both<Holder>(c);
    // With the tag last, port and module have to be held back until the layout is known. The
    // checks below show that they still land by name, not by arrival.
    auto h = from_json_text<Holder>(R"({"address":{"port":2,"module":1,"type":"S88"}})");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->address.bus, "S88");
    EXPECT_EQ(h->address.first, 1);
    EXPECT_EQ(h->address.second, 2);
}

// A status: "Running", "Stopped" or {"Derailed": "reason"}.
struct Status {
    // Index into kNames in the reader below; reason is filled for index 2 alone.
    std::size_t variant = 0;
    std::string reason;
};

// read_enum accepts a bare name or an object with one key, and tells the callback through
// has_payload which form it met.
JsonResult<void> json_read(JsonIn& in, Status& s) {
    static constexpr std::string_view kNames[] = {"Running", "Stopped", "Derailed"};
    return in.read_enum(kNames, [&](JsonIn& payload, std::size_t v, bool has_payload) -> JsonResult<void> {
        s.variant = v;
        if (v == 2) {
            // A bare "Derailed" is a known name without its reason. It must be refused before
            // read_string, as there is no payload to read. The message carries no position on
            // either route.
            if (!has_payload)
                return Err(payload.custom_error(json_error::invalid_type("unit variant", "newtype variant")));
            auto r = payload.read_string();
            if (!r) return Err(std::move(r).error());
            s.reason = *r;
            return {};
        }
        // Running and Stopped carry no data: the bare name is enough, and the object form has to
        // hold null.
        return has_payload ? payload.read_unit() : JsonResult<void>{};
    });
}

TEST(JsonEnums, VariantsWithData) {
    const Case cases[] = {
        {R"("Stopped")", "", ""},
        {R"({"Derailed":"too fast"})", "", ""},
        {R"({"Derailed":1})", "invalid type: integer `1`, expected a string at line 1 column 13",
         "invalid type: integer `1`, expected a string"},
        {R"("Derailed")", "invalid type: unit variant, expected newtype variant",
         "invalid type: unit variant, expected newtype variant"},
    };
    for (const auto& c : cases) check_both<Status>(c);
    // Spaces around the object and before the colon are accepted.
    auto s = from_json_text<Status>(R"( {"Derailed" : "too fast"} )");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->variant, 2u);
    EXPECT_EQ(s->reason, "too fast");
}

struct Vec3 {
    std::array<float, 3> v{};
};

// The length 3 has to agree with the size of v, since i indexes the array directly. The text is
// used in messages about a wrong type or too few elements.
JsonResult<void> json_read(JsonIn& in, Vec3& out) {
    return in.read_tuple(3, "an array of length 3", [&](JsonIn& e, std::size_t i) { return e.read(out.v[i]); });
}

TEST(JsonArrays, FixedLengthAndThirtyTwoBitFloats) {
    // Too many elements give different errors: the text route stops at the 4 in column 11, the
    // value route reports the whole length. 1e39 is a fine double but exceeds the largest float,
    // about 3.4e38, and is refused, not turned into infinity. For {} the type is seen before
    // anything is consumed, hence column 0.
    const Case cases[] = {
        {"[1, 2.5, -3]", "", ""},
        {"[1, 2]", "invalid length 2, expected an array of length 3 at line 1 column 6",
         "invalid length 2, expected an array of length 3"},
        {"[1, 2, 3, 4]", "trailing characters at line 1 column 11", "invalid length 4, expected fewer elements in array"},
        {"[1, 2, null]", "invalid type: null, expected f32 at line 1 column 11", "invalid type: null, expected f32"},
        {"[1, 2, 1e39]", "invalid value: floating point `1e+39`, expected f32 at line 1 column 11",
         "invalid value: floating point `1e+39`, expected f32"},
        {"{}", "invalid type: map, expected an array of length 3 at line 1 column 0",
         "invalid type: map, expected an array of length 3"},
    };
    for (const auto& c : cases) check_both<Vec3>(c);
    auto v = from_json_text<Vec3>("[0.1, 16777217, 3.4028235e38]");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->v[0], 0.1f);
    // 16777217 is 2^24 + 1, which a float cannot hold. It is rounded to the even neighbour
    // 16777216 and not refused.
    EXPECT_EQ(v->v[1], 16777216.0f);
    // The largest float is itself still in range.
    EXPECT_EQ(v->v[2], 3.4028235e38f);
}

// A tagged record holding a fixed-length array.
struct Shape {
    Vec3 size;
};

JsonResult<void> json_read(JsonIn& in, Shape& s) {
    static constexpr std::string_view kNames[] = {"Box"};
    static constexpr JsonField kFields[] = {{"size"}};
    static constexpr JsonRecordSpec kSpec{"struct variant Shape::Box", kFields};
    return in.read_tagged("type", "internally tagged enum Shape", kNames, [&](JsonIn& c, std::size_t) {
        // The array is read by the same function as a Vec3 on its own, so any difference in the
        // errors comes from the tagged content around it.
        return c.read_record(kSpec, [&](JsonIn& f, std::size_t) { return json_read(f, s.size); });
    });
}

TEST(JsonTagged, OverLongArraysInsideTheContentAreCountedOnBothRoutes) {
    // Inside tagged content the text route counts the whole array too, wherever the tag stands.
    // Both routes then give the same message without a position.
    const Case cases[] = {
        {R"({"type":"Box","size":[1,2,3]})", "", ""},
        {R"({"type":"Box","size":[1,2,3,4,5]})", "invalid length 5, expected 3 elements in sequence",
         "invalid length 5, expected 3 elements in sequence"},
        {R"({"size":[1,2,3,[4]],"type":"Box"})", "invalid length 4, expected 3 elements in sequence",
         "invalid length 4, expected 3 elements in sequence"},
    };
    for (const auto& c : cases) check_both<Shape>(c);
    // Outside tagged content the text route keeps its own refusal.
    EXPECT_EQ(from_json_text<Vec3>("[1,2,3,4]").error(), "trailing characters at line 1 column 8");
}

TEST(JsonMaps, TextKeysAndNestedCollections) {
    // A map is not a record: a repeated key is no error on the text route, and the last value
    // wins.
    auto m = from_json_text<std::map<std::string, std::uint32_t>>(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("b"), 3u);
    EXPECT_EQ(to_json(*m), R"({"a":2,"b":3})");
    auto ids = from_json_text<std::map<std::uint64_t, double>>(R"({"18446744073709551615": 1})");
    ASSERT_TRUE(ids);
    // Keys cover the full unsigned 64-bit range and do not pass through a double, which could not
    // hold this one.
    EXPECT_EQ(ids->begin()->first, 18446744073709551615ull);
    auto bad = from_json_text<std::vector<std::vector<std::uint8_t>>>("[[1], [2, 256]]");
    EXPECT_EQ(bad.error(), "invalid value: integer `256`, expected u8 at line 1 column 13");
}

TEST(JsonSkip, UnknownMembersAreCheckedButNeverRead) {
    // A skipped member still has to be valid JSON. The skipping code words one case differently:
    // for [1,] it expects a value, where the parser speaks of a trailing comma. Both point at
    // column 10.
    const Case cases[] = {
        {R"({"x": {"a": [1, 2.5e3, -0, "s\u00e9", true, null, {}]}, "address": {"type":"Zeno","node":1,"pin":2}})", "", ""},
        {R"({"x": [1,], "address": 1})", "expected value at line 1 column 10", "trailing comma at line 1 column 10"},
        {R"({"x": 01, "address": 1})", "invalid number at line 1 column 8", "invalid number at line 1 column 8"},
        {R"({"x": "\q", "address": 1})", "invalid escape at line 1 column 9", "invalid escape at line 1 column 9"},
        {R"({"x": {"a" 1}, "address": 1})", "expected `:` at line 1 column 12", "expected `:` at line 1 column 12"},
    };
    for (const auto& c : cases) check_both<Holder>(c);
}

TEST(JsonNlohmann, ValuesCrossTheBridgeAndKeepTheNotation) {
    auto j = parse_json_nlohmann(R"({"b":[1,-2,1e16,0.5],"a":{"z":null,"y":"\u00e9"}})");
    ASSERT_TRUE(j);
    // The number 1e16 stays a float and is written as 1e+16, not as an integer, while the escaped
    // letter comes out as plain UTF-8.
    EXPECT_EQ(to_json_text(*j), R"({"a":{"y":"é","z":null},"b":[1,-2,1e+16,0.5]})");
    // Converting back must lose neither number kinds nor members, or the two texts would differ.
    EXPECT_EQ(to_json_text(from_nlohmann(*j)), to_json_text(*j));
    EXPECT_EQ(parse_json_nlohmann("[1,").error(), "EOF while parsing a value at line 1 column 3");
    std::map<std::string, std::optional<double>> record{{"zoom", 1.0}, {"angle", std::nullopt}};
    // An empty optional becomes null and keeps its key; 1.0 keeps its decimal point.
    EXPECT_EQ(to_json_text(to_json_value(record)), R"({"angle":null,"zoom":1.0})");
}

}  // namespace
}  // namespace ferrovanta::variants_test
