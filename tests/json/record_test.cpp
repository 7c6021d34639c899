// A record described once: the one table drives both writers, the event
// value, both reading routes and the finiteness check. The record here uses
// every row option, so a walker that forgets one shows up.
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/record_json.h"

namespace ferrovanta {
namespace {

// Written as the number of characters, read back as that many x's.
struct LengthText {
    static void write(JsonWriter& w, const std::string& s) { w.u64(s.size()); }
    // Accepts counts from 1 to 255: read_u8 refuses anything larger, and 0 is turned down here.
    // The string is touched only after both checks have passed.
    static JsonResult<void> read(JsonIn& in, std::string& s) {
        auto n = in.read_u8();
        if (!n) return Err(std::move(n).error());
        if (*n == 0) return Err(in.custom_error("an empty code"));
        s.assign(*n, 'x');
        return {};
    }
    // Has to give the same number as write, since the event value is compared with the compact
    // text read back.
    static JsonValue value(const std::string& s) { return JsonValue(static_cast<std::uint64_t>(s.size())); }
    // Leaving out and defaulting are separate rules: "x" is what is not written, while a text
    // without code gives the member's initial "xx".
    static bool omit(const std::string& s) { return s == "x"; }
};

struct Gauge {
    double width = 0;
    // Needed by the defaulted comparison of Signal, which compares its vector of gauges.
    bool operator==(const Gauge&) const = default;
};

struct Signal {
    std::uint32_t id = 0;
    std::string name;
    std::optional<double> height;         // Optional: absent or null is none
    std::vector<Gauge> gauges;            // Defaulted
    std::map<std::uint32_t, double> offsets;  // Defaulted, left out when empty
    std::string code = "xx";              // through LengthText, left out when "x"
    int run_time_only = 5;                // not described: never written or read
    // Includes run_time_only, so a reader that touched the undescribed member would fail the
    // comparisons.
    bool operator==(const Signal&) const = default;
};

}  // namespace

// The specializations stand outside the unnamed namespace because the language wants them in a
// namespace that encloses the template. The unnamed types stay visible here.
template <>
struct JsonDescription<Gauge> {
    static constexpr auto record = json_record("struct Gauge", json_field("width", &Gauge::width));
};

template <>
struct JsonDescription<Signal> {
    // The rows set the order of writing and the positions of the array form. read_whole makes a
    // read all or nothing, as AFailedReadLeavesAWholeRecordAsItWas shows.
    static constexpr auto record =
        json_record("struct Signal",  //
                    json_field("id", &Signal::id),
                    json_field("name", &Signal::name, JsonAlias{"label"}),
                    json_field("height", &Signal::height, JsonFieldKind::Optional),
                    json_field("gauges", &Signal::gauges, JsonFieldKind::Defaulted),
                    json_field("offsets", &Signal::offsets, JsonFieldKind::Defaulted, JsonOmit::WhenEmpty),
                    json_field("code", &Signal::code, JsonFieldKind::Defaulted, JsonCodec<LengthText>{}))
            .read_whole();
    // Judges the record as a whole once its rows are read. Its message carries no position, even
    // on the text route.
    static JsonResult<void> check(JsonIn& in, const Signal& s) {
        if (s.name.empty()) return Err(in.custom_error("a signal needs a name"));
        return {};
    }
};

namespace {

FV_JSON_RECORD(Gauge);
FV_JSON_RECORD(Signal);
FV_JSON_RECORD_CODEC(Gauge)
FV_JSON_RECORD_CODEC(Signal)

Signal sample() {
    Signal s;
    s.id = 4;
    s.name = "Home";
    s.height = 2.5;
    s.gauges = {{16.5}, {9.0}};
    // The keys 9 and 10 tell the two orders apart: the map writes 9 first, while an event value
    // sorts names by bytes and puts "10" first.
    s.offsets = {{10, 1.0}, {9, -0.5}};
    s.code = "xxx";
    return s;
}

TEST(RecordDescription, WritesInRowOrderWithTheRowsOmissionsInBothStyles) {
    EXPECT_EQ(to_json(sample()),
              R"({"id":4,"name":"Home","height":2.5,"gauges":[{"width":16.5},{"width":9.0}],)"
              R"("offsets":{"9":-0.5,"10":1.0},"code":3})");
    Signal bare;
    bare.code = "x";
    // An empty height and empty gauges are still written; offsets and code are left out by their
    // own rules.
    EXPECT_EQ(to_json(bare), R"({"id":0,"name":"","height":null,"gauges":[]})");
    EXPECT_EQ(to_json(Gauge{1.5}, JsonStyle::Pretty), "{\n  \"width\": 1.5\n}");
}

TEST(RecordDescription, TheEventValueIsTheCompactTextReadBack) {
    Signal bare;
    bare.code = "x";
    // Covers a full record, the defaults, and one with both omissions. A walker that omitted a row
    // in the text but not in the value would differ on the last.
    for (const Signal& s : {sample(), Signal{}, bare}) {
        EXPECT_EQ(to_value(s), parse_json(to_json(s)).value()) << to_json(s);
    }
    Signal odd = sample();
    // NaN must become null in the value just as it does in the text.
    odd.height = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(to_value(odd).find("height")->is_null());
    EXPECT_EQ(to_json_text(to_value(odd)),
              R"({"code":3,"gauges":[{"width":16.5},{"width":9.0}],"height":null,"id":4,"name":"Home",)"
              R"("offsets":{"10":1.0,"9":-0.5}})");
}

TEST(RecordDescription, ReadsBackOnBothRoutesWithTheRowsRules) {
    const Signal s = sample();
    EXPECT_EQ(from_json_text<Signal>(to_json(s)).value(), s);
    EXPECT_EQ(from_json_value<Signal>(parse_json(to_json(s)).value()).value(), s);

    struct Case {
        const char* input;
        const char* text;   // the outcome on the text route: the record written back, or the error
        // nullptr stands for the same outcome as on the text route.
        const char* value;  // on the value route, when it differs
    };
    // Successful reads are compared as the record written back, which makes defaults visible: a
    // missing code comes back as 2. A code of 1 reads as "x" and is therefore not written again.
    // For code 0 the position is column 28, the closing brace, one past the value itself.
    const Case cases[] = {
        {R"({"id":1,"label":"A"})", R"({"id":1,"name":"A","height":null,"gauges":[],"code":2})", nullptr},
        {R"({"id":1,"name":"A","height":null,"code":1})", R"({"id":1,"name":"A","height":null,"gauges":[]})",
         nullptr},
        {R"([1,"A",3.5])", R"({"id":1,"name":"A","height":3.5,"gauges":[],"code":2})", nullptr},
        {R"([1,"A"])", "invalid length 2, expected struct Signal with 6 elements at line 1 column 7",
         "invalid length 2, expected struct Signal with 6 elements"},
        {R"({"name":"A"})", "missing field `id` at line 1 column 12", "missing field `id`"},
        {R"({"id":1,"name":"A","name":"B"})", "duplicate field `name` at line 1 column 25",
         R"({"id":1,"name":"B","height":null,"gauges":[],"code":2})"},
        {R"({"id":1,"name":"A","code":0})", "an empty code at line 1 column 28", "an empty code"},
        {R"({"id":1,"name":""})", "a signal needs a name", nullptr},
        {R"({"id":1,"name":"A","gauges":[{"width":"w"}]})",
         "invalid type: string \"w\", expected f64 at line 1 column 41", "invalid type: string \"w\", expected f64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto text = from_json_text<Signal>(c.input);
        EXPECT_EQ(text ? to_json(*text) : text.error(), c.text);
        auto value = from_json_value<Signal>(parse_json(c.input).value());
        EXPECT_EQ(value ? to_json(*value) : value.error(), c.value ? c.value : c.text);
    }
}

TEST(RecordDescription, AFailedReadLeavesAWholeRecordAsItWas) {
    Signal s = sample();
    // Differs from the initial 5, so a record that was rebuilt from scratch would be noticed.
    s.run_time_only = 9;
    // The failure comes late, when id and name have already been read; neither may reach s.
    auto r = read_json_text(R"({"id":7,"name":"New","gauges":[{"width":true}]})",
                            [&](JsonIn& in) { return json_read(in, s); });
    EXPECT_FALSE(r);
    Signal expected = sample();
    expected.run_time_only = 9;
    EXPECT_EQ(s, expected);

    // A successful read takes the rows over and leaves what is not described.
    ASSERT_TRUE(read_json_text(R"({"id":7,"name":"New"})", [&](JsonIn& in) { return json_read(in, s); }));
    EXPECT_EQ(s.id, 7u);
    // The text names no gauges, so the row takes its default and the two old ones are gone.
    EXPECT_EQ(s.gauges, std::vector<Gauge>{});
    EXPECT_EQ(s.run_time_only, 9);
}

TEST(RecordDescription, FinitenessLooksIntoEveryRow) {
    EXPECT_TRUE(all_finite(sample()));
    const double inf = std::numeric_limits<double>::infinity();
    Signal s = sample();
    s.gauges[1].width = inf;
    EXPECT_FALSE(all_finite(s));
    s = sample();
    // Adds a new entry to the map, so the check has to visit mapped values as well.
    s.offsets[3] = std::nan("");
    EXPECT_FALSE(all_finite(s));
    s = sample();
    s.height = -inf;
    EXPECT_FALSE(all_finite(s));
    // With the infinity gone an empty optional counts as finite.
    s.height.reset();
    EXPECT_TRUE(all_finite(s));
}

TEST(RecordDescription, TheTableCanBeWalkedByAnotherReader) {
    // The checks below run at compile time, so a broken table stops the build. fields() gives a
    // uniform list of names and kinds, while members is a tuple that keeps the type of each member
    // pointer.
    constexpr auto fields = JsonDescription<Signal>::record.fields();
    static_assert(fields.size() == 6);
    static_assert(fields[1].name == "name" && fields[1].aliases[0] == "label");
    static_assert(fields[2].kind == JsonFieldKind::Optional);
    static_assert(std::get<4>(JsonDescription<Signal>::record.members).omit == JsonOmit::WhenEmpty);
    static_assert(std::get<0>(JsonDescription<Signal>::record.members).member == &Signal::id);
    static_assert(JsonDescription<Signal>::record.whole && JsonDescription<Signal>::record.accepts_array);
}

}  // namespace
}  // namespace ferrovanta
