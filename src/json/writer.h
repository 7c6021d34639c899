#pragma once
// Streaming JSON writer: compact (snapshots, replies, events) or pretty (the
// project file, two-space indent), straight into a std::string.
//
// Number notation is the file format's, not the C library's:
//   64-bit floats: shortest digits that read back to the same double; positional
//     when the decimal exponent E of the first digit is in -5..15 (60.0, 0.00001),
//     otherwise d.ddde±E (1e+16, 1.5e-7); 0.0 and -0.0; NaN and infinities as null.
//   32-bit floats: the same with E in -6..12 and the shortest digits for a float.
//   Integers in plain decimal.
// Strings: '"' and '\\' escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex), everything else as UTF-8 bytes. Bytes that are not valid
// UTF-8 are replaced by U+FFFD so a written document is always readable.
//
// Usage:
//   std::string out;
//   JsonWriter w(out);                       // or JsonWriter w(out, JsonStyle::Pretty)
//   w.begin_object();
//   w.key("next_id"); w.u64(3);
//   w.key("name"); w.string("Main line");
//   w.key("length"); w.f64(120.5);
//   w.key("ends"); w.begin_array(); w.u64(1); w.u64(2); w.end_array();
//   w.end_object();
// The writer checks nothing: the caller keeps keys and values paired and the
// containers balanced (asserted in debug builds).

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferrovanta {

enum class JsonStyle : std::uint8_t { Compact, Pretty };

class JsonWriter {
public:
    explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::Compact) : out_(out), style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The member name of the next value (inside an object).
    void key(std::string_view name);

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void f32(float v);
    void string(std::string_view v);
    // An optional value: null when empty.
    template <class Opt, class F>
    void optional(const Opt& v, F&& write) {
        if (v) write(*v); else null();
    }
    // A value already rendered as compact JSON text (copied as is; only valid
    // with the compact style, or for scalars).
    void raw(std::string_view json);

    // Member shorthands: key then value.
    void field_null(std::string_view k) { key(k); null(); }
    void field_bool(std::string_view k, bool v) { key(k); boolean(v); }
    void field_u64(std::string_view k, std::uint64_t v) { key(k); u64(v); }
    void field_i64(std::string_view k, std::int64_t v) { key(k); i64(v); }
    void field_f64(std::string_view k, double v) { key(k); f64(v); }
    void field_f32(std::string_view k, float v) { key(k); f32(v); }
    void field_string(std::string_view k, std::string_view v) { key(k); string(v); }

    // Writes an integer key of an id-keyed map ("12").
    void id_key(std::uint64_t id);

    JsonStyle style() const { return style_; }
    std::string& buffer() { return out_; }

private:
    void before_value();
    void open(char c);
    void close(char c);
    void newline_indent(std::size_t depth);

    std::string& out_;
    JsonStyle style_;
    bool after_key_ = false;
    // One entry per open container: whether it has a member yet.
    std::vector<std::uint8_t> has_members_;
};

// Appends v in the file format's 64-bit notation ("null" when not finite).
void append_json_f64(std::string& out, double v);
// Appends v in the 32-bit notation ("null" when not finite).
void append_json_f32(std::string& out, float v);
// Appends s as a JSON string with quotes (invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view s);
// The 64-bit notation as a string (tests, messages).
std::string format_json_f64(double v);
std::string format_json_f32(float v);

// `json_write_id_field`: the member "id" with an unsigned 32-bit value.
inline void json_write_id_field(JsonWriter& w, std::uint32_t id) { w.field_u64("id", id); }
// `json_write_u16_field`: a member with an unsigned 16-bit value.
inline void json_write_u16_field(JsonWriter& w, std::string_view key, std::uint16_t v) { w.field_u64(key, v); }

// Model values stay finite: a float written as null cannot be read back, so
// record types check with this before storing computed values.
inline bool all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!(v - v == 0)) return false;
    return true;
}

// Replaces invalid UTF-8 by U+FFFD (one per maximal invalid subpart), for text
// shown to the user or written as JSON; valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// For text checked as it arrives: the length of the longest start of `bytes`
// made of whole valid sequences. `invalid` tells whether what follows can
// never be valid, whatever comes next; otherwise it is a sequence that the
// end of `bytes` cut (valid only if its last bytes follow).
std::size_t utf8_whole_prefix(std::string_view bytes, bool& invalid);

// ---------------------------------------------------------------- json_write
// One overload per value form; records add their own `json_write` beside
// their type. Containers of records find them by argument-dependent lookup.
inline void json_write(JsonWriter& w, bool v) { w.boolean(v); }
inline void json_write(JsonWriter& w, std::uint8_t v) { w.u64(v); }
inline void json_write(JsonWriter& w, std::uint16_t v) { w.u64(v); }
inline void json_write(JsonWriter& w, std::uint32_t v) { w.u64(v); }
inline void json_write(JsonWriter& w, std::uint64_t v) { w.u64(v); }
inline void json_write(JsonWriter& w, std::int64_t v) { w.i64(v); }
inline void json_write(JsonWriter& w, double v) { w.f64(v); }
inline void json_write(JsonWriter& w, float v) { w.f32(v); }
inline void json_write(JsonWriter& w, std::string_view v) { w.string(v); }
inline void json_write(JsonWriter& w, const std::string& v) { w.string(v); }
inline void json_write(JsonWriter& w, const char* v) { w.string(v); }

template <class T>
    requires requires(T t) { typename T::rep_type; t.value; }
void json_write(JsonWriter& w, const T& id) {
    w.u64(id.value);
}

template <class T>
void json_write(JsonWriter& w, const std::optional<T>& v) {
    if (v) json_write(w, *v);
    else w.null();
}

template <class T>
void json_write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) json_write(w, e);
    w.end_array();
}

// Fixed-size arrays.
template <class T, std::size_t N>
void json_write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) json_write(w, e);
    w.end_array();
}

// Sets: arrays in ascending order.
template <class T, class C, class A>
void json_write(JsonWriter& w, const std::set<T, C, A>& v) {
    w.begin_array();
    for (const auto& e : v) json_write(w, e);
    w.end_array();
}

namespace json_detail {
template <class K>
std::uint64_t key_number(const K& k) {
    if constexpr (requires { k.value; }) return k.value;
    else return static_cast<std::uint64_t>(k);
}
}  // namespace json_detail

// Id-keyed maps: decimal keys in ascending numeric order.
template <class K, class V, class C, class A>
    requires(!std::is_same_v<K, std::string>)
void json_write(JsonWriter& w, const std::map<K, V, C, A>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
        w.id_key(json_detail::key_number(k));
        json_write(w, v);
    }
    w.end_object();
}

template <class K, class V, class H, class E, class A>
void json_write(JsonWriter& w, const std::unordered_map<K, V, H, E, A>& m) {
    std::vector<std::pair<std::uint64_t, const V*>> sorted;
    sorted.reserve(m.size());
    for (const auto& [k, v] : m) sorted.emplace_back(json_detail::key_number(k), &v);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    w.begin_object();
    for (const auto& [k, v] : sorted) {
        w.id_key(k);
        json_write(w, *v);
    }
    w.end_object();
}

// Text-keyed maps: ascending byte order.
template <class V, class C, class A>
void json_write(JsonWriter& w, const std::map<std::string, V, C, A>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
        w.key(k);
        json_write(w, v);
    }
    w.end_object();
}

// The compact text of anything with a json_write.
template <class T>
std::string to_json(const T& v, JsonStyle style = JsonStyle::Compact) {
    std::string out;
    out.reserve(128);
    JsonWriter w(out, style);
    json_write(w, v);
    return out;
}

}  // namespace ferrovanta
