// The fast scanner in front of the text route: it reads the common texts
// itself, to exactly what the text route reads, and leaves every doubtful
// text to the text route, whose result and error texts then stand.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/entity_manager.h"
#include "json/padded_text.h"
#include "json/reader.h"

namespace ferrovanta::fast_reader_test {
namespace {

struct Part {
    std::uint32_t id = 0;
    double length = 0;
    float weight = 0;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> marks;
    std::map<std::string, JsonValue> extra;
    std::optional<std::string> label;
    std::uint32_t colour = 7;
    friend bool operator==(const Part&, const Part&) = default;
};

JsonResult<void> json_read(JsonIn& in, Part& p) {
    static constexpr JsonField kFields[] = {
        {"id"},
        {"length", JsonFieldKind::Required, {"len"}},
        {"weight", JsonFieldKind::Defaulted},
        {"offset", JsonFieldKind::Defaulted},
        {"marks", JsonFieldKind::Defaulted},
        {"extra", JsonFieldKind::Defaulted},
        {"label", JsonFieldKind::Optional},
        {"colour", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Part", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return f.read(p.id);
            case 1: return f.read(p.length);
            case 2: return f.read(p.weight);
            case 3: return f.read(p.offset);
            case 4: return f.read(p.marks);
            case 5: return f.read(p.extra);
            case 6: return f.read(p.label);
            default: return f.read(p.colour);
        }
    });
}

using Parts = EntityManager<std::uint32_t, Part>;

// The fast half alone, the text route alone, and the whole read.
struct Reads {
    bool fast_taken = false;
    Parts fast;
    Result<Parts> strict = Err(std::string());
    Result<Parts> whole = Err(std::string());
};

Reads read_parts(const std::string& text) {
    Reads r;
    r.fast_taken = read_json_text_fast(text, [&](JsonIn& in) { return in.read(r.fast); });
    Parts strict;
    auto s = read_json_text_strict(text, [&](JsonIn& in) { return in.read(strict); });
    if (s) r.strict = std::move(strict);
    else r.strict = Err(s.error());
    r.whole = from_json_text<Parts>(text);
    return r;
}

TEST(JsonFastScanner, ReadsCommonRecordsAsTheTextRouteDoes) {
    const char* texts[] = {
        R"({"next_id": 3, "entities": {"1": {"id": 1, "length": 2.5}, "2": [2, 1e3, 0.5, -7, [1, 255], {"a": [1, {"b": null}]}, "x", 9]}})",
        R"({"entities": {"0": {"id": 0, "len": 0, "label": null, "colour": 0, "weight": -1.5e-3, "offset": -9223372036854775808}}, "next_id": 0})",
        "{\"next_id\": 1, \"entities\": {\"7\": {\"id\": 7, \"length\": 1, \"label\": \"Gare \\\"Nord\\\" \\u00e9\\ud83d\\ude00\"}}}",
        R"({"next_id": 1, "junk": [1, {"a": [null, -0, "\u0041"]}], "entities": {}})",
        R"({"next_id": 1, "entities": {"3": [3, 1, 0, 0, [], {"z": 1, "a": 2, "z": 3}, null]}})",
        "[4, {}]",
    };
    for (const char* text : texts) {
        Reads r = read_parts(text);
        ASSERT_TRUE(r.strict.has_value()) << text << ": " << r.strict.error();
        EXPECT_TRUE(r.fast_taken) << text;
        EXPECT_EQ(r.fast, *r.strict) << text;
        ASSERT_TRUE(r.whole.has_value()) << text;
        EXPECT_EQ(*r.whole, *r.strict) << text;
    }
}

// Texts the fast scanner must not read itself: the text route reads them to
// a different value than the tape suggests, or refuses them with an error
// the scanner cannot word. The whole read is the text route's, error or not.
TEST(JsonFastScanner, LeavesDoubtfulTextsToTheTextRoute) {
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const std::string texts[] = {
        R"({"next_id": 1, "next_id": 1, "entities": {}})",                              // repeated member
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": 1, "len": 2}}})",       // name and alias
        R"({"next_id": 1, "entities": {"\u0031": {"id": 1, "length": 1}}})",            // escaped key digit
        R"({"next_id": 1, "entities": {"01": {"id": 1, "length": 1}}})",                // not canonical
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": -0}}})",                // -0 is a float
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": 1, "weight": 1e39}}})", // beyond f32
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": 1, "marks": [256]}}})", // beyond u8
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": 1e-310}}})",            // subnormal
        R"({"next_id": 18446744073709551616, "entities": {}})",                         // beyond u64
        R"({"next_id": 1, "entities": {}, "skipped": 1e400})",                          // skipped, out of range
        R"({"next_id": 1, "entities": {}, "skipped": )" + deep + "}",                   // skipped, deep
        R"({"next_id": 1, "entities": {"1": {"id": 1, "length": 1, "extra": {"a": )" + deep + "}}}}",
        R"({"next_id": 1, "entities": {"1": [1, 1, 0, 0, [], {}, null, 7, 8]}})",       // too long
        R"({"next_id": 1, "entities": {"1": [1]}})",                                    // too short
        "[4, {}] x",
        "[4, {},]",
        "\xff",
    };
    for (const std::string& text : texts) {
        Reads r = read_parts(text);
        EXPECT_FALSE(r.fast_taken) << text;
        ASSERT_EQ(r.whole.has_value(), r.strict.has_value()) << text;
        if (r.strict) EXPECT_EQ(*r.whole, *r.strict) << text;
        else EXPECT_EQ(r.whole.error(), r.strict.error()) << text;
    }
}

TEST(JsonFastScanner, ParsesValuesAsTheTextRouteDoes) {
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const std::string taken[] = {
        R"({"b": [1, -1, 1.0, -0.0, 1e-400, 18446744073709551615, "\u00e9"], "a": {"x": 1, "x": 2}, "": null})",
        "  true ",
        deep,
    };
    for (const std::string& text : taken) {
        auto fast = parse_json_fast(text);
        auto strict = parse_json_strict(text);
        ASSERT_TRUE(strict.has_value()) << text;
        ASSERT_TRUE(fast.has_value()) << text;
        EXPECT_EQ(to_json_text(*fast), to_json_text(*strict)) << text;
    }
    const std::string declined[] = {"-0", "[1e400]", "[" + deep + "]", R"("\udc00")", "[1,]", "", "1 2"};
    for (const std::string& text : declined) {
        EXPECT_FALSE(parse_json_fast(text).has_value()) << text;
        auto whole = parse_json(text);
        auto strict = parse_json_strict(text);
        ASSERT_EQ(whole.has_value(), strict.has_value()) << text;
        if (strict) EXPECT_EQ(to_json_text(*whole), to_json_text(*strict)) << text;
        else EXPECT_EQ(whole.error(), strict.error().text()) << text;
    }
}

// The tape keeps a bare -0 as the integer 0, so the text is searched for one
// (a block of bytes at a time) once an integer 0 is met: found at every place,
// and not mistaken for a fraction or an exponent of -0.
TEST(JsonFastScanner, FindsABareMinusZeroAnywhereInTheText) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
        const std::string space(pad, ' ');
        EXPECT_FALSE(parse_json_fast("[0," + space + "-0]").has_value()) << pad;
        EXPECT_FALSE(parse_json_fast("[0," + space + "-0 , 1]").has_value()) << pad;
        EXPECT_FALSE(parse_json_fast("[-0," + space + "0]").has_value()) << pad;
        EXPECT_TRUE(parse_json_fast("[0," + space + "-0.25, -0e1, -0E2]").has_value()) << pad;
    }
}

// The same pass looks for an escaped digit ("\u0031"), which the text route
// refuses in a numeric key: found at every place, also after a "-0", and not
// mistaken for another escape.
TEST(JsonFastScanner, FindsAnEscapedKeyDigitAnywhereInTheText) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
        const std::string space(pad, ' ');
        std::map<std::uint32_t, std::string> m;
        auto fast = [&](const std::string& text) {
            return read_json_text_fast(text, [&](JsonIn& in) { return in.read(m); });
        };
        EXPECT_FALSE(fast("{" + space + R"("\u0031": "a"})")) << pad;
        EXPECT_FALSE(fast(R"({"2": "-0",)" + space + R"("\u0031": "a"})")) << pad;
        EXPECT_TRUE(fast(R"({"2": "-0",)" + space + R"("1": "\u0041\u00e9"})")) << pad;
        EXPECT_EQ(m.at(1), "A\xC3\xA9") << pad;
    }
}

// A string whose buffer has room after the text is parsed where it lies, to
// the same records and the same errors as any other text.
TEST(JsonFastScanner, AStringWithRoomReadsAsAnyOtherText) {
    for (const char* text : {"[1, 2, 255]", "[1, 2, 256]", "[1, 2,]", "[1, -0]", "[1] x"}) {
        const std::string kept = padded_json_text(text);
        ASSERT_TRUE(has_json_padding(kept));
        auto in_place = from_json_text<std::vector<std::uint8_t>>(kept);
        auto copied = from_json_text<std::vector<std::uint8_t>>(std::string_view(text));
        ASSERT_EQ(in_place.has_value(), copied.has_value()) << text;
        if (copied) EXPECT_EQ(*in_place, *copied) << text;
        else EXPECT_EQ(in_place.error(), copied.error()) << text;
    }
}

// Member names are compared a word at a time: a key that differs from the
// name in any one byte, at any length, is not that member.
TEST(JsonFastScanner, AMemberNameMatchesOnlyInEveryByte) {
    for (std::size_t length = 1; length <= 20; ++length) {
        const std::string name(length, 'n');
        const JsonField fields[] = {{name, JsonFieldKind::Defaulted}};
        const JsonRecordSpec probe{"struct Probe", fields};
        for (std::size_t at = 0; at <= length; ++at) {
            std::string key = name;
            if (at < length) key[at] = 'm';  // at == length: the name itself
            const std::string text = "{\"" + key + "\": 5}";
            std::uint32_t value = 0;
            const bool taken = read_json_text_fast(text, [&](JsonIn& in) {
                return in.read_record(probe, [&](JsonIn& f, std::size_t) { return f.read(value); });
            });
            EXPECT_TRUE(taken) << text;
            EXPECT_EQ(value, at == length ? 5u : 0u) << text;
        }
    }
}

// A reader that parses an embedded text while the fast scanner is in the
// middle of the enclosing one: the rest of the enclosing read is unharmed.
struct Envelope {
    JsonValue inner;
    std::vector<std::uint32_t> after;
};

JsonResult<void> json_read(JsonIn& in, Envelope& e) {
    static constexpr JsonField kFields[] = {{"text"}, {"after"}};
    static constexpr JsonRecordSpec kSpec{"struct Envelope", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        if (i == 1) return f.read(e.after);
        auto text = f.read_string();
        if (!text) return Err(std::move(text).error());
        auto inner = parse_json(*text);
        if (!inner) return Err(f.custom_error(inner.error()));
        e.inner = std::move(*inner);
        return {};
    });
}

TEST(JsonFastScanner, AReadInsideAReadLeavesTheOuterOneWhole) {
    const std::string text = R"({"text": "{\"b\": [7, 8, 9], \"a\": {}}", "after": [1, 2, 3, 4]})";
    Envelope e;
    EXPECT_TRUE(read_json_text_fast(text, [&](JsonIn& in) { return in.read(e); }));
    EXPECT_EQ(to_json_text(e.inner), R"({"a":{},"b":[7,8,9]})");
    EXPECT_EQ(e.after, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace ferrovanta::fast_reader_test
