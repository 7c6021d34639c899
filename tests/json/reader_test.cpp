// Record readers on the two routes: the same reader, the same texts, and the
// route differences (positions, duplicates, over-long arrays, member order).
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/entity_manager.h"
#include "json/reader.h"

namespace ferrovanta::reader_test {
namespace {

// A record with one member of each kind: required, aliased, optional, defaulted.
struct Piece {
    std::uint32_t id = 0;
    double length = 0;
    std::optional<std::string> label;
    // The 7 is what a record without this member keeps, as FieldKindsInObjectAndArrayForm checks.
    std::uint32_t colour = 7;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Handles the object form and the array form with one table. read_record matches the names or
// positions and calls back with the row index; the callback only stores the value.
JsonResult<void> json_read(JsonIn& in, Piece& p) {
    // Row order matters twice: it gives the index used in the switch below and the position of the
    // element in the array form, so [1, 2.5, "x", 4] fills id, length, label and colour.
    static constexpr JsonField kFields[] = {
        {"id"},
        {"length", JsonFieldKind::Required, {"len"}},
        {"label", JsonFieldKind::Optional},
        {"colour", JsonFieldKind::Defaulted},
    };
    // The name goes into messages word for word, as in "expected struct Piece with 4 elements".
    static constexpr JsonRecordSpec kSpec{"struct Piece", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        // The case numbers must follow kFields. A row added after colour would land in the default
        // branch and be read into p.colour unless it gets its own case.
        switch (i) {
            case 0: return f.read(p.id);
            case 1: return f.read(p.length);
            case 2: return f.read(p.label);
            default: return f.read(p.colour);
        }
    });
}

// The order of calls is the order of members in the text. Every member is written, even when it
// holds its default, and an empty label becomes null.
void json_write(JsonWriter& w, const Piece& p) {
    w.begin_object();
    json_write_id_field(w, p.id);
    w.field_f64("length", p.length);
    // The key has to come first: the json_write call after it writes just the value, a string or
    // null.
    w.key("label");
    json_write(w, p.label);
    w.field_u64("colour", p.colour);
    w.end_object();
}

using Pieces = EntityManager<std::uint32_t, Piece>;

// Reads on the text route, and on the value route after parsing: the error
// texts of both, or "" for success.
struct Both {
    std::string text;
    std::string value;
};

// Runs one reader over the same text twice, so that a test can state where the routes agree and
// where they differ.
template <class T>
Both read_both(const std::string& json, T* out = nullptr) {
    Both b;
    auto t = from_json_text<T>(json);
    b.text = t ? "" : t.error();
    auto parsed = parse_json(json);
    // Text that is not valid JSON never reaches the value reader. The parser's own message,
    // position included, then stands as the outcome of the value route.
    if (!parsed) {
        b.value = parsed.error();
        return b;
    }
    auto v = from_json_value<T>(*parsed);
    b.value = v ? "" : v.error();
    // The record handed out comes from the text route. It is copied just when that read succeeded,
    // so after a failure the caller's object keeps its old contents; a parse failure has already
    // returned above.
    if (out && t) *out = *t;
    return b;
}

// An empty error string means that the route must accept the text.
struct Case {
    const char* json;
    const char* text_error;
    const char* value_error;
};

TEST(JsonRecords, EntityManagerErrorsOnBothRoutes) {
    // Text route errors end in a position, value route errors do not, unless the parser itself
    // refused the text. The text route stops at the third element of [3, {}, 0], while the value
    // route knows the whole length and reports 3. A repeated next_id fails on the text route, but
    // parsing has already merged the two before the value route looks. With two bad members the
    // text route reports the first in the text, the value route the first in byte order, so
    // entities before next_id.
    const Case cases[] = {
        {R"({"next_id": 3})", "missing field `entities` at line 1 column 14", "missing field `entities`"},
        {"{}", "missing field `next_id` at line 1 column 2", "missing field `next_id`"},
        {"[3, {}]", "", ""},
        {"[3, {}, 0]", "trailing characters at line 1 column 9",
         "invalid length 3, expected fewer elements in array"},
        {"[3, {}, ]", "trailing comma at line 1 column 9", "trailing comma at line 1 column 9"},
        {"[]", "invalid length 0, expected struct EntityManager with 2 elements at line 1 column 2",
         "invalid length 0, expected struct EntityManager with 2 elements"},
        {"[3]", "invalid length 1, expected struct EntityManager with 2 elements at line 1 column 3",
         "invalid length 1, expected struct EntityManager with 2 elements"},
        {"null", "invalid type: null, expected struct EntityManager at line 1 column 4",
         "invalid type: null, expected struct EntityManager"},
        {"\"x\"", "invalid type: string \"x\", expected struct EntityManager at line 1 column 3",
         "invalid type: string \"x\", expected struct EntityManager"},
        {R"({"next_id": "3", "entities": {}})", "invalid type: string \"3\", expected u32 at line 1 column 15",
         "invalid type: string \"3\", expected u32"},
        {R"({"next_id": -1, "entities": {}})", "invalid value: integer `-1`, expected u32 at line 1 column 14",
         "invalid value: integer `-1`, expected u32"},
        {R"({"next_id": 4294967296, "entities": {}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 22",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"next_id": 5.0, "entities": {}})", "invalid type: floating point `5.0`, expected u32 at line 1 column 15",
         "invalid type: floating point `5.0`, expected u32"},
        {R"({"next_id": 18446744073709551616, "entities": {}})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 32",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
        {R"({"next_id": 1, "junk": [1, {"a": [null, "\u0041"]}], "entities": {}})", "", ""},
        {R"({"next_id":1,"next_id":2,"entities":{}})", "duplicate field `next_id` at line 1 column 22", ""},
        {R"({"entities": 5, "next_id": "x"})", "invalid type: integer `5`, expected a map at line 1 column 14",
         "invalid type: integer `5`, expected a map"},
        {R"({"next_id": "x", "entities": 5})", "invalid type: string \"x\", expected u32 at line 1 column 15",
         "invalid type: integer `5`, expected a map"},
    };
    for (const auto& c : cases) {
        Both b = read_both<Pieces>(c.json);
        EXPECT_EQ(b.text, c.text_error) << c.json;
        EXPECT_EQ(b.value, c.value_error) << c.json;
    }
}

TEST(JsonRecords, EntityKeysMustBePlainDecimalIds) {
    // The prefix is 26 bytes long: key errors on the text route count from there.
    const std::string prefix = R"({"next_id":0,"entities":{")";
    // The columns in the table below are computed from this length, so a changed prefix must stop
    // the test here.
    ASSERT_EQ(prefix.size(), 26u);
    struct KeyCase {
        const char* key;
        const char* text_error;
        const char* value_error;
    };
    // A key is read as a number in its own right. On the value route the column counts within the
    // key: 1.5 fails at column 3 there and at 26 + 3 = 29 in the full text. A key that does not
    // start like a number fails at 26, before any of it is consumed. For 3x the text route misses
    // the closing quote after the 3, whereas the value route finds the key as a whole not to be a
    // number.
    const KeyCase cases[] = {
        {"x", "invalid value: expected key to be a number in quotes at line 1 column 26",
         "invalid value: expected key to be a number in quotes"},
        {" 3", "invalid value: expected key to be a number in quotes at line 1 column 26",
         "invalid value: expected key to be a number in quotes"},
        {"", "invalid value: expected key to be a number in quotes at line 1 column 26",
         "invalid value: expected key to be a number in quotes"},
        {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 29",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 28",
         "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 36",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"05", "invalid number at line 1 column 28", "invalid number at line 1 column 2"},
        {"3x", "expected `\"` at line 1 column 28", "invalid value: expected key to be a number in quotes"},
        {"3 ", "expected `\"` at line 1 column 28", "invalid value: expected key to be a number in quotes"},
    };
    for (const auto& c : cases) {
        // The rest of the text is a valid record, so the key alone can cause the failure.
        const std::string json = prefix + c.key + R"(":{"id":1,"length":2}}})";
        Both b = read_both<Pieces>(json);
        EXPECT_EQ(b.text, c.text_error) << c.key;
        EXPECT_EQ(b.value, c.value_error) << c.key;
    }
}

TEST(JsonRecords, EntitiesRoundTripInAscendingIdOrder) {
    Pieces m;
    m.set_next_id(13);
    // Inserted with the larger id first, so the order of the output cannot come from the order of
    // insertion. Ids sort as numbers: 3 precedes 12, although the text "12" sorts before "3".
    m.insert_entity(12, Piece{12, 1.5, "a", 1});
    m.insert_entity(3, Piece{3, 2.0, std::nullopt, 7});
    const std::string text = to_json(m);
    EXPECT_EQ(text,
              R"({"next_id":13,"entities":{"3":{"id":3,"length":2.0,"label":null,"colour":7},)"
              R"("12":{"id":12,"length":1.5,"label":"a","colour":1}}})");
    Pieces back;
    // Checks the text route and fills back from it; the comparison below then covers the contents.
    EXPECT_EQ(read_both<Pieces>(text, &back).text, "");
    EXPECT_EQ(back, m);
    EXPECT_EQ(to_json(Pieces{}), R"({"next_id":0,"entities":{}})");
}

TEST(JsonRecords, KeyIsTheIdentityAndTheCounterIsKept) {
    Pieces m;
    // The key says 4 and the record says 9, and next_id is below the key in use. Both routes
    // accept this.
    Both b = read_both<Pieces>(R"({"next_id":2,"entities":{"4":{"id":9,"length":1}}})", &m);
    EXPECT_EQ(b.text, "");
    EXPECT_EQ(b.value, "");
    EXPECT_EQ(m.next_id(), 2u);
    ASSERT_NE(m.get(4), nullptr);
    // The key wins: the 9 inside the record is replaced by 4.
    EXPECT_EQ(m.get(4)->id, 4u);
    // A creation after such a file never replaces the record at key 4.
    auto a = m.add_entity(Piece{});
    auto b2 = m.add_entity(Piece{});
    auto c = m.add_entity(Piece{});
    ASSERT_TRUE(a && b2 && c);
    // The counter starts at 2 and gives out 2 and 3, steps over 4 because it is taken, and gives
    // out 5. That leaves it at 6.
    EXPECT_EQ(*a, 2u);
    EXPECT_EQ(*b2, 3u);
    EXPECT_EQ(*c, 5u);
    // add_entity writes the new id into the record; the Piece passed in had id 0.
    EXPECT_EQ(m.get(5)->id, 5u);
    EXPECT_EQ(m.next_id(), 6u);
    EXPECT_EQ(m.get(4)->length, 1.0);
}

TEST(JsonRecords, CreationFailsCleanlyAtTheEndOfTheIdRange) {
    // Starts the counter two below 2^32, which leaves exactly one id to give out.
    Pieces m(0xFFFFFFFEu);
    auto last = m.add_entity(Piece{});
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, 0xFFFFFFFEu);
    // The counter now stands at 0xFFFFFFFF, and that value is not given out: there is no higher
    // one to move on to, and wrapping to 0 would start reusing ids. The refusal leaves both the
    // size and the counter as they were.
    auto none = m.add_entity(Piece{});
    EXPECT_FALSE(none);
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.next_id(), 0xFFFFFFFFu);
    // Removal never lowers the counter.
    EXPECT_TRUE(m.remove_entity(0xFFFFFFFEu));
    EXPECT_EQ(m.next_id(), 0xFFFFFFFFu);
    // A second removal of the same id finds nothing and says so by returning false.
    EXPECT_FALSE(m.remove_entity(0xFFFFFFFEu));
}

TEST(JsonRecords, NamedRouteEntriesAndFieldNames) {
    auto v = parse_json(R"({"entities":{"2":{"id":2,"length":1}},"next_id":3})");
    ASSERT_TRUE(v);
    // This entry point takes the record reader as an argument; here the callback simply forwards
    // to json_read above.
    auto m = entity_manager_from_project_value<std::uint32_t, Piece>(*v, [](JsonIn& in, Piece& p) {
        return json_read(in, p);
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->next_id(), 3u);
    EXPECT_EQ(m->size(), 1u);
    // A default JsonValue is null, which is enough to reach the type error.
    auto bad = entity_manager_from_project_value<std::uint32_t, Piece>(JsonValue(), [](JsonIn& in, Piece& p) {
        return json_read(in, p);
    });
    EXPECT_EQ(bad.error(), "invalid type: null, expected struct EntityManager");
    EXPECT_EQ(read_entity_manager_field("next_id"), EntityManagerField::NextId);
    EXPECT_EQ(read_entity_manager_field("entities"), EntityManagerField::Entities);
    // Names are matched with their case. Any other spelling is an unknown member, which is skipped
    // and not an error.
    EXPECT_EQ(read_entity_manager_field("Entities"), EntityManagerField::Skip);
    // Very large and subnormal values still count as finite; a single NaN or infinity in the list
    // makes the answer false.
    EXPECT_TRUE(all_finite({0.0, -1e308, 5e-324}));
    EXPECT_FALSE(all_finite({1.0, std::nan("")}));
    EXPECT_FALSE(all_finite({HUGE_VAL}));
}

TEST(JsonRecords, FieldKindsInObjectAndArrayForm) {
    // An alias and the main name are one field, so length together with len is a duplicate on both
    // routes; the parser cannot merge them, as the names differ. In the array form a trailing
    // Defaulted element may be missing, but an Optional one needs its place, if only as null: [1,
    // 2.5, null] passes and [1, 2.5] does not. In the last row the text route stops at the second
    // id before it looks at x, while the value route fails in the parser.
    const Case cases[] = {
        {R"({"id":1,"len":2.5})", "", ""},
        {R"({"id":1,"length":2.5,"len":3})", "duplicate field `length` at line 1 column 26",
         "duplicate field `length`"},
        {R"({"id":1})", "missing field `length` at line 1 column 8", "missing field `length`"},
        {R"({"length":1})", "missing field `id` at line 1 column 12", "missing field `id`"},
        {"[1, 2.5, null]", "", ""},
        {"[1, 2.5, \"x\", 4]", "", ""},
        {"[1, 2.5]", "invalid length 2, expected struct Piece with 4 elements at line 1 column 8",
         "invalid length 2, expected struct Piece with 4 elements"},
        {R"({"id":1,"length":null})", "invalid type: null, expected f64 at line 1 column 21",
         "invalid type: null, expected f64"},
        {R"({"id":1,"length":2,"label":5})", "invalid type: integer `5`, expected a string at line 1 column 28",
         "invalid type: integer `5`, expected a string"},
        // Text order on the text route, byte order on the value route.
        {R"({"length":"2","id":true})", "invalid type: string \"2\", expected f64 at line 1 column 13",
         "invalid type: boolean `true`, expected u32"},
        {R"({"id":1,"length":2,"id":x})", "duplicate field `id` at line 1 column 23", "expected value at line 1 column 25"},
    };
    for (const auto& c : cases) {
        Both b = read_both<Piece>(c.json);
        EXPECT_EQ(b.text, c.text_error) << c.json;
        EXPECT_EQ(b.value, c.value_error) << c.json;
    }
    Piece p;
    read_both<Piece>(R"({"id":1,"len":2.5})", &p);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(p, (Piece{1, 2.5, std::nullopt, 7}));
    // Reuses p: the result replaces the whole record, so nothing of the earlier read is left over.
    read_both<Piece>(R"([1, 2.5, "x", 4])", &p);
    EXPECT_EQ(p, (Piece{1, 2.5, "x", 4}));
}

TEST(JsonRecords, NonFiniteFloatsAreWrittenAsNullWhichDoesNotReadBack) {
    // JSON has no notation for NaN, so the writer puts null. A required number refuses null, so
    // such a record is written without an error and fails when it is read.
    const std::string text = to_json(Piece{1, std::nan(""), std::nullopt, 7});
    EXPECT_EQ(text, R"({"id":1,"length":null,"label":null,"colour":7})");
    auto r = from_json_text<Piece>(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid type: null, expected f64 at line 1 column 21");
}

TEST(JsonRecords, PositionsCountLinesOfPrettyText) {
    const std::string text = "{\n  \"next_id\": 0,\n  \"entities\": {\n    \"1\": {\n      \"id\": 1\n    }\n  }\n}";
    auto r = from_json_text<Pieces>(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `length` at line 6 column 5");
}

TEST(JsonEnums, NamesAndOneKeyObjects) {
    static constexpr std::string_view kKinds[] = {"Binary", "Discrete", "Mapping"};
    // Yields the index into kKinds. A bare name and an object with that name as its one key and
    // null as its value are equivalent.
    auto read = [](JsonIn& in) -> JsonResult<std::size_t> { return in.read_unit_enum(kKinds); };
    struct EnumCase {
        const char* json;
        const char* text_error;
        const char* value_error;
    };
    // Names are case-sensitive. For an object with two keys the text route reads the first pair
    // and then fails where it needs the closing brace; column 15 is the end of the null. The value
    // route sees the number of keys up front and names the real condition, a single key.
    const EnumCase cases[] = {
        {"\"Mapping\"", "", ""},
        {R"({"Discrete": null})", "", ""},
        {"\"Toggle\"", "unknown variant `Toggle`, expected one of `Binary`, `Discrete`, `Mapping` at line 1 column 8",
         "unknown variant `Toggle`, expected one of `Binary`, `Discrete`, `Mapping`"},
        {"\"binary\"", "unknown variant `binary`, expected one of `Binary`, `Discrete`, `Mapping` at line 1 column 8",
         "unknown variant `binary`, expected one of `Binary`, `Discrete`, `Mapping`"},
        {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
        {R"({"Binary": 1})", "invalid type: integer `1`, expected unit at line 1 column 12",
         "invalid type: integer `1`, expected unit"},
        {R"({"Binary": null, "Mapping": null})", "expected value at line 1 column 15",
         "invalid value: map, expected map with a single key"},
        {"{}", "expected value at line 1 column 2",
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        // The wrapper drops the index and keeps success or error, so these rows check acceptance
        // and messages, not which variant was chosen.
        auto t = read_json_text(c.json, [&](JsonIn& in) -> JsonResult<void> {
            auto r = read(in);
            if (!r) return Err(std::move(r).error());
            return {};
        });
        EXPECT_EQ(t ? "" : t.error(), c.text_error) << c.json;
        auto v = parse_json(c.json);
        // Every text in this table has to be valid JSON, unlike the tables that go through
        // read_both.
        ASSERT_TRUE(v);
        auto vr = read_json_value(*v, [&](JsonIn& in) -> JsonResult<void> {
            auto r = read(in);
            if (!r) return Err(std::move(r).error());
            return {};
        });
        EXPECT_EQ(vr ? "" : vr.error(), c.value_error) << c.json;
    }
    static constexpr std::string_view kTwo[] = {"Normal", "Simulation"};
    // The wording depends on the number of names: three or more are listed after "one of", two are
    // joined with "or", and one stands alone.
    EXPECT_EQ(json_error::unknown_variant("Run", kTwo), "unknown variant `Run`, expected `Normal` or `Simulation`");
    EXPECT_EQ(json_error::unknown_variant("Run", std::span(kTwo).first(1)), "unknown variant `Run`, expected `Normal`");
}

}  // namespace
}  // namespace ferrovanta::reader_test
