#pragma once
// A record's saved fields, described once as a plain table: one row per member
// in the written order, giving the JSON name, the member pointer, how reading
// treats its absence (required, optional, defaulted, older names) and whether
// writing leaves it out when it is empty. The pretty and compact writers, the
// event value (names in byte order), both reading routes and the finiteness
// check all walk this one table (json/record_json.h), so a new saved field is
// one new row and nothing else.
//
//   struct Level {
//       std::uint32_t id = 0;
//       std::string name;
//       double altitude = 0.0;
//   };
//   template <>
//   struct JsonDescription<Level> {
//       static constexpr auto record = json_record("struct Level",
//           json_field("id", &Level::id),
//           json_field("name", &Level::name, JsonFieldKind::Defaulted),
//           json_field("altitude", &Level::altitude, JsonAlias{"height"}));
//   };
//   FV_JSON_RECORD(Level);   // declares json_write, json_read, json_value, json_finite
//
// and in level_json.cpp, which alone instantiates the walkers:
//   FV_JSON_RECORD_CODEC(Level)
//
// Row options, in any order after the member pointer:
//   JsonFieldKind::Optional   may be absent from an object (none); present, maybe null, in an array
//   JsonFieldKind::Defaulted  may be absent anywhere (also at the end of an array): keeps its initial value
//   JsonAlias{"old_name"}     also read under this name (up to three)
//   JsonOmit::WhenEmpty       not written while empty (an empty container, an empty optional,
//                             or a record whose empty() is true); a present optional is written
//                             as its value
//   JsonOmit::WhenZero        not written while 0 (or false)
// A row may also take JsonCodec<C>{} (below) for a member with a JSON form of
// its own. A record that has no array form ends its description with .object_only();
// one that must stay as it was when reading fails, with .read_whole().
// Members of a record are read with json_read, written with json_write and
// turned into event values with to_value (below), so nested records,
// containers, ids, enums with their own json_write/json_read/json_value, and
// scalars all work as member types.

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/field.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

enum class JsonOmit : std::uint8_t {
    Never,
    WhenEmpty,  // an empty container or optional, or a record whose empty() is true
    WhenZero,   // a number equal to 0 (-0 too; a NaN is written) or false
};

struct JsonAlias {
    std::string_view name;
};

// A member written and read through a form of its own rather than its type's
// json_write/json_read (an encoded text, say). C has
//   static void write(JsonWriter&, const M&);
//   static JsonResult<void> read(JsonIn&, M&);   // errors through in.custom_error
//   static JsonValue value(const M&);
// and may have `static bool omit(const M&)`: the row is left out when true.
template <class C>
struct JsonCodec {};

namespace record_detail {
template <class... Options>
struct CodecOf {
    using type = void;
};
template <class C, class... Rest>
struct CodecOf<JsonCodec<C>, Rest...> {
    using type = C;
};
template <class O, class... Rest>
struct CodecOf<O, Rest...> : CodecOf<Rest...> {};
}  // namespace record_detail

// One row of a description. Codec is void for a member in its own form.
template <class T, class M, class Codec = void>
struct JsonMember {
    using record_type = T;
    using member_type = M;
    using codec = Codec;
    JsonField field;
    M T::*member = nullptr;
    JsonOmit omit = JsonOmit::Never;
};

template <class T, class M, class... Options>
constexpr auto json_field(std::string_view name, M T::*member, Options... options) {
    JsonMember<T, M, typename record_detail::CodecOf<Options...>::type> row{JsonField{name}, member};
    [[maybe_unused]] std::size_t aliases = 0;
    [[maybe_unused]] auto apply = [&](auto option) {
        using O = decltype(option);
        if constexpr (std::is_same_v<O, JsonFieldKind>) {
            row.field.kind = option;
        } else if constexpr (std::is_same_v<O, JsonOmit>) {
            row.omit = option;
        } else if constexpr (!std::is_same_v<O, JsonAlias>) {
            // JsonCodec<C>: taken into the row's type above.
        } else {
            row.field.aliases[aliases++] = option.name;
        }
    };
    (apply(options), ...);
    return row;
}

// A whole description: the name readers use in their messages ("struct
// Level"), the rows, and whether the array form [m0, m1, ...] is read.
template <class T, class... Rows>
struct JsonRecord {
    using record_type = T;
    static constexpr std::size_t size = sizeof...(Rows);

    std::string_view expecting;
    std::tuple<Rows...> members;
    bool accepts_array = true;
    // Read into a fresh record whose rows are moved over only when all of it
    // was read: a failure leaves the target as it was, run-time members too.
    bool whole = false;

    constexpr JsonRecord object_only() const {
        JsonRecord r = *this;
        r.accepts_array = false;
        return r;
    }
    constexpr JsonRecord read_whole() const {
        JsonRecord r = *this;
        r.whole = true;
        return r;
    }
    // The reading rules of the rows, as the readers take them.
    constexpr std::array<JsonField, size> fields() const {
        return std::apply([](const auto&... row) { return std::array<JsonField, size>{row.field...}; }, members);
    }
};

template <class Row, class... Rows>
constexpr auto json_record(std::string_view expecting, Row first, Rows... rows) {
    using T = typename Row::record_type;
    static_assert((std::is_same_v<T, typename Rows::record_type> && ...), "every row is a member of one record");
    return JsonRecord<T, Row, Rows...>{expecting, std::tuple<Row, Rows...>(first, rows...)};
}

// Specialised beside each described record with `static constexpr auto
// record`, and optionally
//   static JsonResult<void> check(JsonIn& in, const T& record);
// run after a successful read (before a .read_whole() record is taken over):
// rules across rows, reported through in.custom_error.
template <class T>
struct JsonDescription;

template <class T>
concept JsonDescribed = requires { JsonDescription<T>::record; };

// The four functions every described record has, declared beside it and
// defined in its _json.cpp by FV_JSON_RECORD_CODEC.
#define FV_JSON_RECORD(T)                                                         \
    void json_write(::ferrovanta::JsonWriter& w, const T& v);                     \
    ::ferrovanta::JsonResult<void> json_read(::ferrovanta::JsonIn& in, T& v);     \
    ::ferrovanta::JsonValue json_value(const T& v);                               \
    bool json_finite(const T& v)

// ---------------------------------------------------------------- values
// The event value of anything a record may hold: object members in byte
// order, non-finite numbers as null, exactly what the compact text would
// parse back to.

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T, class C, class A>
struct IsVector<std::set<T, C, A>> : std::true_type {};
template <class T, std::size_t N>
struct IsVector<std::array<T, N>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class K>
std::string key_text(const K& key) {
    if constexpr (requires { typename K::rep_type; key.value; }) {
        return std::to_string(key.value);  // integers: no locale involved
    } else if constexpr (std::is_integral_v<K>) {
        return std::to_string(key);
    } else {
        return std::string(key);
    }
}

// A float's value is the double its shortest text reads back as.
inline JsonValue f32_value(float v) {
    if (!std::isfinite(v)) return JsonValue(nullptr);
    const std::string text = format_json_f32(v);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return JsonValue(d);
}

}  // namespace record_detail

template <class T>
JsonValue to_value(const T& v) {
    using namespace record_detail;
    if constexpr (std::is_same_v<T, bool>) {
        return JsonValue(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return JsonValue(static_cast<long long>(v));
    } else if constexpr (std::is_integral_v<T>) {
        return JsonValue(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        return f32_value(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(nullptr);
    } else if constexpr (requires { typename T::rep_type; v.value; }) {
        return JsonValue(static_cast<std::uint64_t>(v.value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return JsonValue(std::string_view(v));
    } else if constexpr (IsOptional<T>::value) {
        return v ? to_value(*v) : JsonValue(nullptr);
    } else if constexpr (IsVector<T>::value) {
        JsonValue::Array out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(to_value(e));
        return JsonValue(std::move(out));
    } else if constexpr (IsPair<T>::value) {
        return JsonValue(JsonValue::Array{to_value(v.first), to_value(v.second)});
    } else if constexpr (IsMap<T>::value) {
        JsonValue::Object out;
        out.reserve(v.size());
        for (const auto& [k, e] : v) out.emplace_back(key_text(k), to_value(e));
        return JsonValue::object(std::move(out));
    } else if constexpr (requires { json_value(v); }) {
        return json_value(v);
    } else {
        // A type with only a writer: its compact text read back.
        return to_json_value(v);
    }
}

// ---------------------------------------------------------------- finiteness
// Whether every number in a value is finite. The writers write a NaN or an
// infinity as null, which no reader takes back for a number, so commands check
// a record with this before they store it: a saved file stays readable. A
// type of its own that holds floating-point numbers and is not described
// gives its own json_finite.

template <class T>
bool all_finite(const T& v) {
    using namespace record_detail;
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v);
    } else if constexpr (IsOptional<T>::value) {
        return !v.has_value() || all_finite(*v);
    } else if constexpr (IsPair<T>::value) {
        return all_finite(v.first) && all_finite(v.second);
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        for (const auto& e : v)
            if (!all_finite(e)) return false;
        return true;
    } else if constexpr (requires { json_finite(v); }) {
        return json_finite(v);
    } else {
        return true;  // integers, ids, texts, enums
    }
}

}  // namespace ferrovanta
