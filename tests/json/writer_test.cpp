// Notation and layout of the JSON writer: every byte is part of the file
// format, so the cases compare exact texts.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/nlohmann_bridge.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta::writer_test {
namespace {

struct F64Case {
    double value;
    const char* text;
};

TEST(JsonWriter, Float64Notation) {
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation holds from 1e-5 up to just below 1e16 here: 0.00001 and 9999999999999998.0
    // are written out, while 2e-6 and 1e16 take an exponent. Positive exponents carry a plus sign,
    // as in "1e+16". Whole numbers in plain form keep ".0", so they still read as floating point,
    // and zero keeps its sign. NaN and the infinities become null, since JSON has no number for
    // them.
    const F64Case cases[] = {
        {1e16, "1e+16"},
        {1234.5, "1234.5"},
        {1e-6, "1e-6"},
        {100.0, "100.0"},
        {60.0, "60.0"},
        {1500.0, "1500.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {1.2345e20, "1.2345e+20"},
        {1.5e-7, "1.5e-7"},
        {2e-6, "2e-6"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-1.5, "-1.5"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {0.1 + 0.2, "0.30000000000000004"},
        {21200.0 / 87.0, "243.67816091954023"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-2.5e-300, "-2.5e-300"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_json_f64(c.value), c.text) << c.text;
}

TEST(JsonWriter, Float32NotationUsesShortestFloatDigitsAndItsOwnRange) {
    struct Case {
        float value;
        const char* text;
    };
    // The plain range is narrower than for doubles: 1e12f is written out but 1e13f is not, and at
    // the small end 1e-6f stays plain where the double 1e-6 does not. The digits must come from
    // the float itself: 0.1f widened to double would print as 0.10000000149011612.
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.1f, "1.1"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_json_f32(c.value), c.text) << c.text;
}

TEST(JsonWriter, StringEscaping) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\t\te\xC3\xA9", "\"q\\\"b\\\\t\\te\xC3\xA9\""},
        {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"/ \x7f", "\"/ \x7f\""},
        {"\xF0\x9F\x9A\x82 train", "\"\xF0\x9F\x9A\x82 train\""},
        // Not UTF-8: replaced, so the document stays readable.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// Long texts are scanned eight bytes at a time: a byte that needs a look is
// found at every place in and across those blocks.
TEST(JsonWriter, StringEscapingAtEveryPlaceOfALongText) {
    struct Special {
        std::string in;
        std::string out;
    };
    // The set sits on both sides of the limits: 0x1f is escaped but the space after it is not. The
    // two-byte \xC3\xA9 must pass whole even when its halves fall into different blocks, as at
    // position 7.
    const Special specials[] = {
        {"\"", "\\\""}, {"\\", "\\\\"}, {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\n", "\\n"},
        {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {" ", " "}, {"\x7f", "\x7f"},
    };
    // The 24 letters fill three blocks of eight, and none of them needs escaping.
    const std::string filler = "ABCDEFGHIJKLMNOPQRSTUVWX";
    for (const Special& sp : specials) {
        // The bound is inclusive, so the last round puts the special text after the whole filler,
        // at position 24.
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            std::string out;
            append_json_string(out, filler.substr(0, at) + sp.in + filler.substr(at));
            EXPECT_EQ(out, "\"" + filler.substr(0, at) + sp.out + filler.substr(at) + "\"") << "at " << at;
        }
    }
}

TEST(JsonWriter, LossyUtf8ReplacesEachMaximalInvalidPartOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A truncated but so far correct sequence counts as one part: F0 9F 9A gives a single
    // replacement character. Bytes that cannot belong together are replaced one by one: C0 never
    // starts a sequence, so C0 80 gives two, and F4 90 would pass U+10FFFF, so its four bytes give
    // four.
    const Case cases[] = {
        {"Gare de l'Est \xC3\xA9", "Gare de l'Est \xC3\xA9"},
        {"a\xF0\x9F\x9A", "a\xEF\xBF\xBD"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"x\x80y", "x\xEF\xBF\xBDy"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
    }
    // The bad byte follows eight good ones, and below a three-byte character follows sixteen, so a
    // check that stops after whole blocks would give the wrong answer.
    EXPECT_FALSE(is_valid_utf8("abcdefgh\xFFijklmnop"));
    EXPECT_TRUE(is_valid_utf8("abcdefghijklmnop\xE2\x82\xAC"));
}

// Both layouts are fed from this one call sequence, so their texts differ in white space alone.
// Inside an object a value needs a name first, either through key or id_key or through a field_
// call that writes both. The sample covers empty containers, nested ones and a numeric id used as
// a name.
void write_sample(JsonWriter& w) {
    w.begin_object();
    w.field_u64("a", 1);
    w.key("b");
    w.begin_object();
    w.end_object();
    w.key("c");
    w.begin_array();
    w.end_array();
    w.key("d");
    w.begin_array();
    w.u64(1);
    w.f64(2.0);
    w.end_array();
    w.key("e");
    w.begin_object();
    w.field_null("f");
    w.field_string("g", "x y");
    w.end_object();
    w.id_key(12);
    w.boolean(true);
    w.end_object();
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
    std::string compact;
    JsonWriter c(compact);
    write_sample(c);
    EXPECT_EQ(compact, R"({"a":1,"b":{},"c":[],"d":[1,2.0],"e":{"f":null,"g":"x y"},"12":true})");

    // Pretty indents by two spaces per level, keeps empty containers on one line as {} and [], and
    // ends without a newline.
    std::string pretty;
    JsonWriter p(pretty, JsonStyle::Pretty);
    write_sample(p);
    EXPECT_EQ(pretty,
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": {},\n"
              "  \"c\": [],\n"
              "  \"d\": [\n"
              "    1,\n"
              "    2.0\n"
              "  ],\n"
              "  \"e\": {\n"
              "    \"f\": null,\n"
              "    \"g\": \"x y\"\n"
              "  },\n"
              "  \"12\": true\n"
              "}");
}

TEST(JsonWriter, ContainerHelpersSortIdKeysNumerically) {
    // Sorted as text the ids would come out as 1, 10, 2. The hash map has no order of its own, so
    // the sorting has to happen during writing.
    std::unordered_map<std::uint32_t, double> m{{10, 1.0}, {2, 2.0}, {1, 3.0}};
    EXPECT_EQ(to_json(m), R"({"1":3.0,"2":2.0,"10":1.0})");
    std::map<std::string, std::uint32_t> t{{"b", 1}, {"a", 2}, {"ab", 3}};
    EXPECT_EQ(to_json(t), R"({"a":2,"ab":3,"b":1})");
    std::optional<double> none;
    EXPECT_EQ(to_json(none), "null");
    EXPECT_EQ(to_json(std::vector<float>{0.1f, 2.0f}), "[0.1,2.0]");
}

TEST(JsonValue, ObjectsKeepNamesInByteOrderAndTheLastDuplicate) {
    // The name "b" comes twice and the later 5 wins over 1. Byte order puts "B" (0x42) before "a"
    // (0x61), and the accented name, starting with 0xC3, last.
    JsonValue v = JsonValue::object({{"b", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"B", 4}, {"b", 5}});
    EXPECT_EQ(to_json_text(v), "{\"B\":4,\"a\":2,\"b\":5,\"\xC3\xA9\":3}");
    v.set("aa", JsonValue("x"));
    EXPECT_TRUE(v.erase("B"));
    EXPECT_EQ(to_json_text(v), "{\"a\":2,\"aa\":\"x\",\"b\":5,\"\xC3\xA9\":3}");
    // The kind follows the sign and not the C++ type: both literals are int, yet 3 becomes UInt.
    EXPECT_EQ(JsonValue(-3).kind(), JsonValue::Kind::Int);
    EXPECT_EQ(JsonValue(3).kind(), JsonValue::Kind::UInt);
}

// Values are written with a stack of their own, not the call stack: a value
// nested far deeper than anything the parser lets in still comes out whole.
TEST(JsonWriter, DeepValuesAreWrittenWithoutRecursion) {
    constexpr std::size_t kDepth = 200000;
    nlohmann::json deep = nlohmann::json::array();
    // Counting starts at 1 because the innermost array already exists, giving exactly kDepth
    // levels. Each level is moved into the next, since a copy would walk the whole nest on every
    // turn.
    for (std::size_t i = 1; i < kDepth; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    nlohmann::json top = nlohmann::json::object();
    top["k"] = std::move(deep);
    top["a"] = 1.5;
    EXPECT_EQ(to_json_text(top), R"({"a":1.5,"k":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}");

    // The program's own values: as deep as the parser allows, in both layouts.
    const std::string at_limit = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    auto parsed = parse_json(at_limit);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(to_json_text(*parsed), at_limit);
    std::string pretty;
    JsonWriter w(pretty, JsonStyle::Pretty);
    write_json_value(w, *parsed);
    auto again = parse_json(pretty);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *parsed);
    // One level beyond the limit must be refused, which pins kJsonMaxDepth as the deepest nesting
    // accepted.
    EXPECT_FALSE(parse_json("[" + at_limit + "]"));
}

}  // namespace
}  // namespace ferrovanta::writer_test
