// The text parser: syntax error texts with their positions, number kinds and
// the nesting limit.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace ferrovanta::parser_test {
namespace {

// Feeds short texts to parse_json and checks either the error text or the parsed value. Failing
// inputs are compared with the whole message, position included, so a change in wording or in
// column counting shows up here. Accepted inputs are checked through the value's kind, its typed
// accessors, or the text that to_json_text writes back. The tests share no state; the nesting test
// builds its inputs to sit exactly on and just past the limit.
struct ErrorCase {
    std::string text;
    std::string error;
};

TEST(JsonParse, SyntaxErrorTexts) {
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\"a\":1}x", "trailing characters at line 1 column 8"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"NaN", "expected value at line 1 column 1"},
        {"[1] // note", "trailing characters at line 1 column 5"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"\"\xFF\"", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        // ASSERT leaves the test at the first text that parses, since r.error() below needs a
        // failed result.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(JsonParse, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        JsonValue::Kind kind;
    };
    // The notation decides the kind, not the value: 3 is UInt, while 3.0 and 3e0 are Float. Minus
    // zero is Float because an integer cannot hold its sign. Integers one past the 64-bit limits
    // on either side become Float instead of failing.
    const Case cases[] = {
        {"3", JsonValue::Kind::UInt},
        {"3.0", JsonValue::Kind::Float},
        {"3e0", JsonValue::Kind::Float},
        {"-3", JsonValue::Kind::Int},
        {"-0", JsonValue::Kind::Float},
        {"18446744073709551615", JsonValue::Kind::UInt},
        {"18446744073709551616", JsonValue::Kind::Float},
        {"-9223372036854775808", JsonValue::Kind::Int},
        {"-9223372036854775809", JsonValue::Kind::Float},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->kind(), c.kind) << c.text;
    }
    EXPECT_EQ(parse_json("18446744073709551615")->as_uint(), 18446744073709551615ull);
    EXPECT_EQ(parse_json("-9223372036854775808")->as_int(), INT64_MIN);
    // Underflow rounds to zero, whereas overflow such as 1e400 is an error.
    EXPECT_EQ(parse_json("1e-400")->as_float(), 0.0);
    // 0.0 == -0.0 holds, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(parse_json("-0")->as_float()));
    EXPECT_EQ(parse_json("0.1")->as_float(), 0.1);
    // Exact comparison: the parser must round to the nearest double, not merely come close.
    EXPECT_EQ(parse_json("243.67816091954023")->as_float(), 21200.0 / 87.0);
}

TEST(JsonParse, StringsDecodeEscapes) {
    auto r = parse_json(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\uD83D\uDE82", "\u0000"])");
    ASSERT_TRUE(r) << r.error();
    const auto& a = r->as_array();
    EXPECT_EQ(a[0].as_string(), "a\"\\/\b\f\n\r\t");
    // The surrogate pair D83D DE82 joins into U+1F682, four UTF-8 bytes; U+00E9 before it takes
    // two.
    EXPECT_EQ(a[1].as_string(), "\xC3\xA9\xF0\x9F\x9A\x82");
    // Built with an explicit length, because the literal "\0" would convert to an empty string.
    EXPECT_EQ(a[2].as_string(), std::string(1, '\0'));
}

TEST(JsonParse, DuplicateNamesKeepTheLastValueInByteOrder) {
    auto r = parse_json(R"({"b":1,"a":{"y":1,"x":2},"b":3})");
    ASSERT_TRUE(r);
    EXPECT_EQ(to_json_text(*r), R"({"a":{"x":2,"y":1},"b":3})");
}

TEST(JsonParse, NestingIsLimitedTo128Levels) {
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json(ok));
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    auto r = parse_json(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
    std::string mixed;
    for (int i = 0; i < 200; ++i) mixed += "{\"a\":";
    // An opening such as {"a": takes 5 bytes, so 128 levels fill 640 and the 129th brace is column
    // 641. The text is never closed, so the limit has to be reported before the missing end.
    EXPECT_EQ(parse_json(mixed).error(), "recursion limit exceeded at line 1 column 641");
}

}  // namespace
}  // namespace ferrovanta::parser_test
