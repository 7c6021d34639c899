#pragma once
// Reading JSON records on the two routes, with the program's error texts.
//
// Text route: JSON text read straight into records (undo/redo snapshots).
//   Members are visited in text order, a member given twice is refused with
//   "duplicate field `x`", an over-long array gives "trailing characters" (or
//   "trailing comma"), and every message ends with " at line L column C".
// Value route: a JsonValue parsed beforehand (project files, command
//   arguments). Members are visited in ascending byte order (a repeated name
//   already kept its last value), an over-long array gives "invalid length N,
//   expected fewer elements in array", and messages carry no position, except
//   errors inside the text of a numeric map key ("… at line 1 column C").
//
// A reader is written once against JsonIn and serves both routes.
//
// Whole texts are first read by a fast scanner (json/fast_reader.cpp) with the
// text route's rules; on anything it does not take as it stands (an error, or
// a case it leaves to the text route: a repeated member, a nesting too deep, a
// number it cannot classify alone), the text route reads the same text again
// and gives its own result and error. A reading function passed to
// read_json_text may therefore run twice: the second run must not depend on
// what the first left behind.
//
// ---------------------------------------------------------------------------
// Worked example: a record with a required, an optional, a defaulted and an
// aliased member, read in object form {"x":1.5,"y":2,"label":null} or in array
// form [1.5, 2, null], and written back.
//
//   struct Marker {
//       double x = 0, y = 0;
//       std::optional<std::string> label;   // null or absent: none
//       std::uint32_t colour = 7;           // absent: stays 7
//   };
//
//   JsonResult<void> json_read(JsonIn& in, Marker& m) {
//       static constexpr JsonField kFields[] = {
//           {"x"},                                         // required
//           {"y", JsonFieldKind::Required, {"ypos"}},      // "ypos" accepted too
//           {"label", JsonFieldKind::Optional},            // may be absent or null
//           {"colour", JsonFieldKind::Defaulted},          // may be absent, also at the end of an array
//       };
//       static constexpr JsonRecordSpec kSpec{"struct Marker", kFields};
//       return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
//           switch (field) {
//               case 0: return in.read(m.x);
//               case 1: return in.read(m.y);
//               case 2: return in.read(m.label);
//               default: return in.read(m.colour);
//           }
//       });
//   }
//
//   void json_write(JsonWriter& w, const Marker& m) {
//       w.begin_object();
//       w.field_f64("x", m.x);
//       w.field_f64("y", m.y);
//       w.key("label"); json_write(w, m.label);   // null when empty
//       w.field_u64("colour", m.colour);
//       w.end_object();
//   }
//
//   // Whole documents:
//   Result<Marker> a = from_json_text<Marker>(snapshot_text);   // text route
//   Result<Marker> b = from_json_value<Marker>(parsed_value);   // value route
//   std::string text = to_json<Marker>(m);                      // compact
//
// The record is default-constructed before reading, so a member that is not
// met keeps its initial value: give defaulted members their default there.
// The callback must read exactly one value for the field it is given. Enums:
// in.read_unit_enum(names) gives the index of the name read; internally tagged
// records: in.read_tagged("type", "internally tagged enum X", names, fn).
// Id-keyed maps: in.read_id_map(...) or json_read on std::map/unordered_map
// keyed by integers or Id types; text-keyed maps: std::map<std::string, T>.
// ---------------------------------------------------------------------------

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "json/field.h"
#include "json/fn_ref.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

// A reading error: the message and, on the text route, where reading stopped.
struct JsonError {
    std::string message;
    std::uint32_t line = 0;  // 0: no position
    std::uint32_t column = 0;

    // The message followed by " at line L column C" when it has a position.
    std::string text() const;
};

template <class T>
using JsonResult = Result<T, JsonError>;

// Early return on error from a JsonResult expression (in functions that
// return a JsonResult).
#define FV_JSON_TRY(...)                                                   \
    do {                                                                   \
        auto&& fv_json_r_ = (__VA_ARGS__);                                 \
        if (!fv_json_r_) return ::ferrovanta::Err(std::move(fv_json_r_).error()); \
    } while (0)

enum class JsonRoute : std::uint8_t { Text, Value };

// What the next value is, without reading it.
enum class JsonPeek : std::uint8_t { Null, Bool, Number, String, Array, Object, Invalid };

// The error texts shared by every reader.
namespace json_error {
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t len, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);
// How a value is described in invalid-type and invalid-value errors.
std::string describe(const JsonValue& v);
std::string describe_string(std::string_view s);
std::string describe_float(double d);
}  // namespace json_error

class JsonIn {
public:
    // Text route over a whole text. The text must be valid UTF-8 (see
    // read_json_text, which checks it).
    explicit JsonIn(std::string_view text);
    // Value route.
    explicit JsonIn(const JsonValue& value);

    JsonIn(const JsonIn&) = delete;
    JsonIn& operator=(const JsonIn&) = delete;

    JsonRoute route() const { return route_; }
    bool is_text() const { return route_ == JsonRoute::Text; }

    // ---- scalars
    JsonResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expect);
    JsonResult<std::uint8_t> read_u8();
    JsonResult<std::uint16_t> read_u16();
    JsonResult<std::uint32_t> read_u32();
    JsonResult<std::uint64_t> read_u64();
    JsonResult<std::int64_t> read_i64();
    JsonResult<double> read_f64();
    // Any number, converted to the nearest float; beyond the float range an
    // invalid value (an infinity would be written as null and never read back).
    JsonResult<float> read_f32();
    JsonResult<bool> read_bool();
    JsonResult<std::string> read_string();
    // true when the value is null (then read); false leaves the value unread.
    JsonResult<bool> read_null();
    // The unit value null (expectation "unit").
    JsonResult<void> read_unit();
    // Any value, kept as is (objects sorted, last duplicate kept).
    JsonResult<JsonValue> read_value();
    // Reads past one value of any kind.
    JsonResult<void> skip();
    JsonPeek peek();
    // The number of elements (or members) of the array (or object) about to
    // be read when it is known beforehand, else 0: for reserving room.
    std::size_t size_hint() const;

    template <class T>
    JsonResult<void> read(T& out);

    // ---- containers
    using ElementFn = FnRef<JsonResult<void>(JsonIn&, std::size_t)>;
    // A JSON array of any length; `each` reads element i.
    JsonResult<void> read_array(ElementFn each, std::string_view expect = "a sequence");
    // A JSON array of exactly n elements ("an array of length 3").
    JsonResult<void> read_tuple(std::size_t n, std::string_view expect, ElementFn each);
    // An object keyed by decimal integers up to max (width "u32", "u64" ...).
    // A repeated key calls `each` again (the caller's insert keeps the later).
    JsonResult<void> read_id_map(std::uint64_t max, std::string_view width,
                                 FnRef<JsonResult<void>(JsonIn&, std::uint64_t)> each);
    // An object keyed by texts.
    JsonResult<void> read_text_map(FnRef<JsonResult<void>(JsonIn&, std::string_view)> each);
    // A record in object or array form; `field` reads the member with the
    // given index in record_spec.fields.
    JsonResult<void> read_record(const JsonRecordSpec& record_spec, ElementFn field);
    // A plain enumeration: "Name" or {"Name": null}; gives the index in names.
    JsonResult<std::size_t> read_unit_enum(std::span<const std::string_view> names);
    // An externally tagged enumeration with data: "Name" or {"Name": payload}.
    // `each` gets the variant index and whether a payload follows; with a
    // payload it must read it (read_unit() for a data-less variant).
    JsonResult<void> read_enum(std::span<const std::string_view> names,
                               FnRef<JsonResult<void>(JsonIn&, std::size_t, bool)> each);
    // An enumeration tagged internally by the member `tag` ("type"): `each`
    // gets the variant and a reader over the object without the tag (read it
    // with read_record, expectation e.g. "struct variant SensorAddress::S88").
    JsonResult<void> read_tagged(std::string_view tag, std::string_view expecting,
                                 std::span<const std::string_view> names,
                                 FnRef<JsonResult<void>(JsonIn&, std::size_t)> each);

    // Text route: after the top-level value only whitespace may follow
    // ("trailing characters"). Does nothing on the value route.
    JsonResult<void> finish();

    // An error of the caller's own (invalid value of a record...), positioned
    // like the built-in ones.
    JsonError custom_error(std::string message) const;

private:
    friend class JsonTextOps;
    friend class JsonFastOps;
    JsonRoute route_;
    // text route
    const char* begin_ = nullptr;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    int depth_ = 0;
    std::string scratch_;
    // value route
    const JsonValue* cur_ = nullptr;
    bool unpositioned_ = false;  // inside tagged content on the text route
    // Reading the content of an internally tagged record (everything but the
    // tag, buffered): an over-long array there is "invalid length N, expected
    // M elements in sequence" on both routes, not the value route's wording.
    bool tagged_content_ = false;
    // fast scanner (text route rules): its state and the current element
    struct JsonFastState* fast_ = nullptr;
    std::uint64_t fast_el_[2] = {};
};

// The deepest nesting of arrays and objects accepted.
inline constexpr int kJsonMaxDepth = 128;

// Parses a whole text into a value (last duplicate wins, names sorted): the
// first step of the value route. Invalid UTF-8 gives "stream did not contain
// valid UTF-8"; syntax errors end with " at line L column C".
Result<JsonValue> parse_json(std::string_view text);
// Returns the error with its position kept apart (tests, fuzzing).
JsonResult<JsonValue> parse_json_detailed(std::string_view text);

// Whole-document entries; the error is the complete text. read_json_text
// tries the fast scanner first (`fn` may run twice, see above).
Result<void> read_json_text(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);
Result<void> read_json_value(const JsonValue& value, FnRef<JsonResult<void>(JsonIn&)> fn);

// The two halves of read_json_text and parse_json. The fast one gives true
// when it read the whole text; false when it leaves the text to the text
// route (whatever `fn` wrote is then to be thrown away).
bool read_json_text_fast(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);
Result<void> read_json_text_strict(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);
std::optional<JsonValue> parse_json_fast(std::string_view text);
// The fast scanner with the value route's rules: true when `fn` read the text
// as it would have read parse_json's value of it (every member is visited in
// text order, not in name order: `fn` must not depend on the order).
bool read_json_value_fast(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);
JsonResult<JsonValue> parse_json_strict(std::string_view text);

// The room the fast scanner may read past a text's last byte. A text whose
// own allocation has that room is parsed where it lies; any other is first
// copied into a padded buffer (megabytes for a large layout).
inline constexpr std::size_t kJsonTextPadding = 64;
// read_json_text_fast for a text readable up to kJsonTextPadding bytes past
// its end.
bool read_json_text_fast_padded(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);

template <class T>
Result<T> from_json_text(std::string_view text) {
    {
        T out{};
        if (read_json_text_fast(text, [&](JsonIn& in) { return in.read(out); })) return out;
    }
    T out{};
    auto r = read_json_text_strict(text, [&](JsonIn& in) { return in.read(out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

// A whole string (most are written with room to spare): read in place when
// its buffer has the room.
template <class T, class S>
    requires std::is_same_v<S, std::string>
Result<T> from_json_text(const S& text) {
    if (text.capacity() - text.size() < kJsonTextPadding) return from_json_text<T>(std::string_view(text));
    {
        T out{};
        if (read_json_text_fast_padded(text, [&](JsonIn& in) { return in.read(out); })) return out;
    }
    T out{};
    auto r = read_json_text_strict(text, [&](JsonIn& in) { return in.read(out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

template <class T>
Result<T> from_json_value(const JsonValue& value) {
    T out{};
    auto r = read_json_value(value, [&](JsonIn& in) { return in.read(out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

// A record's JSON form as a value (objects in ascending name order), as the
// page's events carry it: the compact text read back.
template <class T>
JsonValue to_json_value(const T& v) {
    auto parsed = parse_json(to_json(v));
    return parsed ? std::move(*parsed) : JsonValue();
}

// ---------------------------------------------------------------- json_read

JsonResult<void> json_read(JsonIn& in, bool& out);
JsonResult<void> json_read(JsonIn& in, std::uint8_t& out);
JsonResult<void> json_read(JsonIn& in, std::uint16_t& out);
JsonResult<void> json_read(JsonIn& in, std::uint32_t& out);
JsonResult<void> json_read(JsonIn& in, std::uint64_t& out);
JsonResult<void> json_read(JsonIn& in, std::int64_t& out);
JsonResult<void> json_read(JsonIn& in, double& out);
JsonResult<void> json_read(JsonIn& in, float& out);
JsonResult<void> json_read(JsonIn& in, std::string& out);
JsonResult<void> json_read(JsonIn& in, JsonValue& out);

// Named ids (Id<Tag, Rep> of infra/ids.h) and anything with a `value` member
// of an unsigned integer type and an explicit constructor from it.
template <class T>
    requires requires(T t) { typename T::rep_type; t.value; }
JsonResult<void> json_read(JsonIn& in, T& out) {
    using Rep = typename T::rep_type;
    Rep v{};
    FV_JSON_TRY(json_read(in, v));
    out = T(v);
    return {};
}

template <class T>
JsonResult<void> json_read(JsonIn& in, std::optional<T>& out) {
    auto n = in.read_null();
    if (!n) return Err(std::move(n).error());
    if (*n) {
        out.reset();
        return {};
    }
    T v{};
    FV_JSON_TRY(json_read(in, v));
    out = std::move(v);
    return {};
}

template <class T>
JsonResult<void> json_read(JsonIn& in, std::vector<T>& out) {
    out.clear();
    out.reserve(in.size_hint());
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        T v{};
        FV_JSON_TRY(json_read(e, v));
        out.push_back(std::move(v));
        return {};
    });
}

// Fixed-size arrays: exactly N elements ("an array of length N"); on failure
// `out` is left as it was.
template <class T, std::size_t N>
JsonResult<void> json_read(JsonIn& in, std::array<T, N>& out) {
    std::array<T, N> v{};
    const std::string expect = "an array of length " + std::to_string(N);
    FV_JSON_TRY(in.read_tuple(N, expect, [&](JsonIn& e, std::size_t i) { return json_read(e, v[i]); }));
    out = v;
    return {};
}

// Sets from arrays; a repeated element counts once.
template <class T, class C, class A>
JsonResult<void> json_read(JsonIn& in, std::set<T, C, A>& out) {
    out.clear();
    return in.read_array([&](JsonIn& e, std::size_t) -> JsonResult<void> {
        T v{};
        FV_JSON_TRY(json_read(e, v));
        out.insert(std::move(v));
        return {};
    });
}

namespace json_detail {
template <class K>
struct IdKey;
template <class K>
    requires std::is_unsigned_v<K>
struct IdKey<K> {
    static constexpr std::uint64_t max = std::numeric_limits<K>::max();
    static K make(std::uint64_t v) { return static_cast<K>(v); }
};
template <class K>
    requires requires { typename K::rep_type; }
struct IdKey<K> {
    static constexpr std::uint64_t max = std::numeric_limits<typename K::rep_type>::max();
    static K make(std::uint64_t v) { return K(static_cast<typename K::rep_type>(v)); }
};
std::string_view width_name(std::uint64_t max);
}  // namespace json_detail

// Maps keyed by ids: objects with decimal keys.
template <class Map>
    requires requires { typename json_detail::IdKey<typename Map::key_type>; typename Map::mapped_type; }
JsonResult<void> read_id_keyed_map(JsonIn& in, Map& out) {
    using K = typename Map::key_type;
    out.clear();
    return in.read_id_map(json_detail::IdKey<K>::max, json_detail::width_name(json_detail::IdKey<K>::max),
                          [&](JsonIn& e, std::uint64_t key) -> JsonResult<void> {
                              typename Map::mapped_type v{};
                              FV_JSON_TRY(json_read(e, v));
                              out.insert_or_assign(json_detail::IdKey<K>::make(key), std::move(v));
                              return {};
                          });
}

template <class K, class V, class C, class A>
    requires(!std::is_same_v<K, std::string>)
JsonResult<void> json_read(JsonIn& in, std::map<K, V, C, A>& out) {
    return read_id_keyed_map(in, out);
}
template <class K, class V, class H, class E, class A>
JsonResult<void> json_read(JsonIn& in, std::unordered_map<K, V, H, E, A>& out) {
    out.clear();
    out.reserve(in.size_hint());
    return read_id_keyed_map(in, out);
}
// Text-keyed maps.
template <class V, class C, class A>
JsonResult<void> json_read(JsonIn& in, std::map<std::string, V, C, A>& out) {
    out.clear();
    return in.read_text_map([&](JsonIn& e, std::string_view key) -> JsonResult<void> {
        V v{};
        FV_JSON_TRY(json_read(e, v));
        out.insert_or_assign(std::string(key), std::move(v));
        return {};
    });
}

template <class T>
JsonResult<void> JsonIn::read(T& out) {
    return json_read(*this, out);
}

}  // namespace ferrovanta
