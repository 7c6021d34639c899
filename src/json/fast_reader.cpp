// The fast scanner: the text parsed at once by simdjson (its DOM tape, which
// checks the whole syntax, UTF-8, escapes and number forms), then the readers
// walk the tape with the text route's rules. It only ever accepts what the
// text route accepts, with the same result; every other case is declined and
// read again by the text route (see json/fast_ops.h).

#include <simdjson.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/fast_ops.h"
#include "json/padded_text.h"
#include "json/text_scanner.h"

namespace ferrovanta {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(std::is_trivially_copyable_v<element> && sizeof(element) == 2 * sizeof(std::uint64_t),
              "JsonIn keeps the current element in two words");

element current(const JsonIn& in, const std::uint64_t (&slot)[2]) {
    (void)in;
    element e;
    std::memcpy(static_cast<void*>(&e), slot, sizeof e);
    return e;
}

// By value: the result wrappers of the getters are temporaries, and a range
// over a member of one would dangle.
simdjson::dom::array array_of(element e) { return e.get_array().value_unsafe(); }
simdjson::dom::object object_of(element e) { return e.get_object().value_unsafe(); }

// Word by word: an element built in two registers and copied as one 16-byte
// block is spilled and reloaded whole, which stalls on every member read.
void store(std::uint64_t (&slot)[2], element e) {
    std::uint64_t words[2];
    std::memcpy(words, static_cast<const void*>(&e), sizeof e);
    std::uint64_t first = words[0], second = words[1];
#if defined(__GNUC__)
    __asm__("" : "+r"(first), "+r"(second));  // kept in two registers, not merged into one vector copy
#endif
    slot[0] = first;
    slot[1] = second;
}

// One parser per thread, kept: its buffers grow to the largest text read and
// are reused, which is most of the speed on repeated reads (undo, redo). It
// refuses what nests deeper than the reader's limit, as parse_json does, even
// where the text route would only read past it.
simdjson::dom::parser& thread_parser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        [[maybe_unused]] const auto error = p.allocate(4096, kJsonMaxDepth);  // a failure fails the parse later
        return p;
    }();
    return parser;
}

// Whether "-0" at `at` is a whole number (not "-0.5", "-0e1" or "-01").
bool bare_negative_zero_at(std::string_view text, std::size_t at) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    return next != '.' && next != 'e' && next != 'E' && !(next >= '0' && next <= '9');
}

// The high bit of every byte of `w` equal to `c`, exactly (no borrow between bytes).
inline std::uint64_t bytes_equal(std::uint64_t w, char c) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t v = w ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

bool escaped_digit_at(std::string_view text, std::size_t at) {
    if (text.compare(at, 5, "\\u003") != 0) return false;
    const char next = at + 5 < text.size() ? text[at + 5] : ' ';
    return next >= '0' && next <= '9';
}

// Both questions of JsonFastState answered in one pass over the text, sixty-four
// bytes a step: negative numbers are common in a layout, and a search that
// stops at every '-' costs more than the parse of the text. Only a pair "-0"
// or "\u" is looked at more closely.
void scan_text(JsonFastState& state) {
    const std::string_view text = state.text;
    const std::size_t n = text.size();
    bool negative_zero = false, escaped_digit = false;
    auto look = [&](std::size_t at) {
        if (text[at] == '-') negative_zero = negative_zero || bare_negative_zero_at(text, at);
        else escaped_digit = escaped_digit || escaped_digit_at(text, at);
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i u = _mm_set1_epi8('u');
    auto pairs_at = [&](std::size_t from) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from + 1));
        return _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(here, minus), _mm_cmpeq_epi8(next, zero)),
                            _mm_and_si128(_mm_cmpeq_epi8(here, backslash), _mm_cmpeq_epi8(next, u)));
    };
    // Sixty-four bytes a step: pairs are rare, so a step mostly ends in one test.
    while (at + 65 <= n) {
        const __m128i p0 = pairs_at(at), p1 = pairs_at(at + 16), p2 = pairs_at(at + 32), p3 = pairs_at(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3))) != 0) {
            const std::uint64_t pairs = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(p0))) |
                                        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(p1))) << 16 |
                                        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(p2))) << 32 |
                                        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(p3))) << 48;
            for (std::uint64_t rest = pairs; rest != 0; rest &= rest - 1)
                look(at + static_cast<std::size_t>(std::countr_zero(rest)));
            if (negative_zero && escaped_digit) break;
        }
        at += 64;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 9 <= n && !(negative_zero && escaped_digit); at += 8) {
            std::uint64_t here, next;
            std::memcpy(&here, text.data() + at, 8);
            std::memcpy(&next, text.data() + at + 1, 8);  // byte i follows byte i of `here`
            for (std::uint64_t pairs = (bytes_equal(here, '-') & bytes_equal(next, '0')) |
                                       (bytes_equal(here, '\\') & bytes_equal(next, 'u'));
                 pairs != 0; pairs &= pairs - 1)
                look(at + static_cast<std::size_t>(std::countr_zero(pairs)) / 8);
        }
    }
    for (; at + 1 < n && !(negative_zero && escaped_digit); ++at)
        if ((text[at] == '-' && text[at + 1] == '0') || (text[at] == '\\' && text[at + 1] == 'u')) look(at);
    state.negative_zero = negative_zero ? 1 : 0;
    state.escaped_digit = escaped_digit ? 1 : 0;
}

// A canonical decimal key ("0", "17", never "017", "+1", "1.0"): what the
// text route takes as a numeric key, when no digit in the text is escaped.
bool numeric_key(std::string_view key, std::uint64_t max, std::uint64_t& out) {
    if (key.empty() || key.size() > 20 || (key[0] == '0' && key.size() > 1)) return false;
    std::uint64_t v = 0;
    // Nineteen digits always fit; only a twentieth can overflow, so the
    // common keys go without an overflow test per digit.
    const std::size_t safe = key.size() < 19 ? key.size() : 19;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Ids are long numbers: eight digits at a time.
        for (; i + 8 <= safe; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, key.data() + i, 8);
            if ((((w & 0xF0F0F0F0F0F0F0F0ULL) | (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4))) !=
                0x3333333333333333ULL)
                return false;
            w = (w & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
            w = (w & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
            v = v * 100000000 + static_cast<std::uint32_t>((w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32);
        }
    }
    for (; i < safe; ++i) {
        const unsigned digit = static_cast<unsigned char>(key[i]) - unsigned{'0'};
        if (digit > 9) return false;
        v = v * 10 + digit;
    }
    if (key.size() == 20) {
        const unsigned digit = static_cast<unsigned char>(key[19]) - unsigned{'0'};
        if (digit > 9 || __builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, digit, &v)) return false;
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Whether two member names are equal, without a library call for the short
// names records have: both ends of the names compared a word at a time,
// overlapping in the middle.
inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto load8 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto load4 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8) return ((load8(x) ^ load8(y)) | (load8(x + n - 8) ^ load8(y + n - 8))) == 0;
    if (n >= 4) return ((load4(x) ^ load4(y)) | (load4(x + n - 4) ^ load4(y + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Reads `child` as the current element, then puts the parent back.
template <class F>
auto with_element(JsonIn& in, std::uint64_t (&slot)[2], element child, F&& f) {
    std::uint64_t saved[2] = {slot[0], slot[1]};
    store(slot, child);
    auto r = f();
    slot[0] = saved[0];
    slot[1] = saved[1];
    (void)in;
    return r;
}

}  // namespace

// ------------------------------------------------------------------ scalars

JsonError JsonFastOps::decline(const JsonIn& in) {
    in.fast_->declined = true;
    return JsonError{"declined", 0, 0};
}

namespace {
// The number at the current element as the text route classifies it; false
// when it is not a number or its class cannot be told from the tape.
bool number_of(JsonFastState& state, element e, json_text::Num& out) {
    switch (e.type()) {
        case element_type::INT64: {
            const std::int64_t v = e.get_int64().value_unsafe();
            if (v > 0) {
                out = json_text::Num{json_text::Num::U, static_cast<std::uint64_t>(v), 0, 0};
            } else if (v < 0) {
                out = json_text::Num{json_text::Num::I, 0, v, 0};
            } else {
                if (state.negative_zero < 0) scan_text(state);
                if (state.negative_zero) return false;
                out = json_text::Num{json_text::Num::U, 0, 0, 0};
            }
            return true;
        }
        case element_type::UINT64:
            out = json_text::Num{json_text::Num::U, e.get_uint64().value_unsafe(), 0, 0};
            return true;
        case element_type::DOUBLE: {
            const double d = e.get_double().value_unsafe();
            // Subnormals are left to the text route's own conversion.
            if (d != 0 && std::fabs(d) < DBL_MIN) return false;
            out = json_text::Num{json_text::Num::F, 0, 0, d};
            return true;
        }
        default: return false;
    }
}
}  // namespace

JsonResult<std::uint64_t> JsonFastOps::read_unsigned(JsonIn& in, std::uint64_t max) {
    json_text::Num n{};
    if (!number_of(*in.fast_, current(in, in.fast_el_), n) || n.kind != json_text::Num::U || n.u > max)
        return Err(decline(in));
    return n.u;
}

JsonResult<std::int64_t> JsonFastOps::read_i64(JsonIn& in) {
    json_text::Num n{};
    if (!number_of(*in.fast_, current(in, in.fast_el_), n)) return Err(decline(in));
    if (n.kind == json_text::Num::I) return n.i;
    if (n.kind == json_text::Num::U && n.u <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(n.u);
    return Err(decline(in));
}

JsonResult<void> JsonFastOps::read_f64_into(JsonIn& in, double& out) {
    if (!in.fast_) {
        auto v = in.read_f64();
        if (!v) return Err(std::move(v).error());
        out = *v;
        return {};
    }
    const element e = current(in, in.fast_el_);
    if (e.type() == element_type::DOUBLE) {
        const double d = e.get_double().value_unsafe();
        if (d != 0 && std::fabs(d) < DBL_MIN) return Err(decline(in));
        out = d;
        return {};
    }
    json_text::Num n{};
    if (!number_of(*in.fast_, e, n)) return Err(decline(in));
    out = json_text::num_to_double(n);
    return {};
}

JsonResult<double> JsonFastOps::read_f64(JsonIn& in) {
    const element e = current(in, in.fast_el_);
    // Most floats of a layout are written with a fraction: taken as they stand.
    if (e.type() == element_type::DOUBLE) {
        const double d = e.get_double().value_unsafe();
        if (d != 0 && std::fabs(d) < DBL_MIN) return Err(decline(in));
        return d;
    }
    json_text::Num n{};
    if (!number_of(*in.fast_, e, n)) return Err(decline(in));
    return json_text::num_to_double(n);
}

JsonResult<float> JsonFastOps::read_f32(JsonIn& in) {
    json_text::Num n{};
    if (!number_of(*in.fast_, current(in, in.fast_el_), n)) return Err(decline(in));
    if (n.kind == json_text::Num::U) return static_cast<float>(n.u);
    if (n.kind == json_text::Num::I) return static_cast<float>(n.i);
    constexpr double kFloatMax = 3.4028235677973366e+38;  // as JsonIn::read_f32
    if (std::fabs(n.f) >= kFloatMax) return Err(decline(in));
    return static_cast<float>(n.f);
}

JsonResult<bool> JsonFastOps::read_bool(JsonIn& in) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::BOOL) return Err(decline(in));
    return e.get_bool().value_unsafe();
}

JsonResult<std::string> JsonFastOps::read_string(JsonIn& in) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::STRING) return Err(decline(in));
    return std::string(e.get_string().value_unsafe());
}

bool JsonFastOps::read_null(JsonIn& in) { return current(in, in.fast_el_).is_null(); }

JsonResult<void> JsonFastOps::read_unit(JsonIn& in) {
    if (!current(in, in.fast_el_).is_null()) return Err(decline(in));
    return {};
}

// Any value, as the text route builds it: containers count towards the
// nesting limit; objects sorted, the last of a repeated name kept.
JsonResult<JsonValue> JsonFastOps::read_value(JsonIn& in) {
    struct Walk {
        JsonFastState& state;
        bool operator()(element e, int depth, JsonValue& out) {
            switch (e.type()) {
                case element_type::INT64:
                case element_type::UINT64:
                case element_type::DOUBLE: {
                    json_text::Num n{};
                    if (!number_of(state, e, n)) return false;
                    if (n.kind == json_text::Num::U) out = JsonValue(n.u);
                    else if (n.kind == json_text::Num::I) out = JsonValue(n.i);
                    else out = JsonValue(n.f);
                    return true;
                }
                case element_type::ARRAY: {
                    if (depth >= kJsonMaxDepth) return false;
                    const auto items = array_of(e);
                    JsonValue::Array a;
                    a.reserve(items.size());
                    for (element child : items) {
                        a.emplace_back();
                        if (!(*this)(child, depth + 1, a.back())) return false;
                    }
                    out = JsonValue(std::move(a));
                    return true;
                }
                case element_type::OBJECT: {
                    if (depth >= kJsonMaxDepth) return false;
                    const auto members = object_of(e);
                    JsonValue::Object o;
                    o.reserve(members.size());
                    for (auto member : members) {
                        o.emplace_back(std::string(member.key), JsonValue());
                        if (!(*this)(member.value, depth + 1, o.back().second)) return false;
                    }
                    out = JsonValue::object(std::move(o));
                    return true;
                }
                case element_type::STRING: out = JsonValue(e.get_string().value_unsafe()); return true;
                case element_type::BOOL: out = JsonValue(e.get_bool().value_unsafe()); return true;
                default: out = JsonValue(); return true;
            }
        }
    };
    JsonValue out;
    if (!Walk{*in.fast_}(current(in, in.fast_el_), in.depth_, out)) return Err(decline(in));
    return out;
}

JsonPeek JsonFastOps::peek(const JsonIn& in) {
    switch (current(in, in.fast_el_).type()) {
        case element_type::NULL_VALUE: return JsonPeek::Null;
        case element_type::BOOL: return JsonPeek::Bool;
        case element_type::STRING: return JsonPeek::String;
        case element_type::ARRAY: return JsonPeek::Array;
        case element_type::OBJECT: return JsonPeek::Object;
        default: return JsonPeek::Number;
    }
}

std::size_t JsonFastOps::size_hint(const JsonIn& in) {
    const element e = current(in, in.fast_el_);
    switch (e.type()) {
        case element_type::ARRAY: return array_of(e).size();
        case element_type::OBJECT: return object_of(e).size();
        default: return 0;
    }
}

// ------------------------------------------------------------------ containers

namespace {
// Enters a container as the text route does: refused at the nesting limit.
struct NestingLevel {
    JsonIn& in;
    int& depth;
    bool ok;
    NestingLevel(JsonIn& i, int& d) : in(i), depth(d), ok(d < kJsonMaxDepth) {
        if (ok) ++depth;
    }
    ~NestingLevel() {
        if (ok) --depth;
    }
};
}  // namespace

JsonResult<void> JsonFastOps::read_array(JsonIn& in, ElementFn each) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::ARRAY) return Err(decline(in));
    NestingLevel level(in, in.depth_);
    if (!level.ok) return Err(decline(in));
    std::size_t i = 0;
    for (element child : array_of(e)) {
        auto r = with_element(in, in.fast_el_, child, [&] { return each(in, i); });
        if (!r) {
            decline(in);
            return r;
        }
        ++i;
    }
    return {};
}

JsonResult<void> JsonFastOps::read_tuple(JsonIn& in, std::size_t n, ElementFn each) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::ARRAY) return Err(decline(in));
    const auto items = array_of(e);
    if (items.size() != n) return Err(decline(in));
    NestingLevel level(in, in.depth_);
    if (!level.ok) return Err(decline(in));
    std::size_t i = 0;
    for (element child : items) {
        auto r = with_element(in, in.fast_el_, child, [&] { return each(in, i); });
        if (!r) {
            decline(in);
            return r;
        }
        ++i;
    }
    return {};
}

namespace {
// Whether a field before `index` is also read under `key` (match_field would
// give that one).
bool alias_before(const JsonRecordSpec& record_spec, std::size_t index, std::string_view key) {
    for (std::size_t j = 0; j < index; ++j)
        for (const auto a : record_spec.fields[j].aliases)
            if (!a.empty() && a == key) return true;
    return false;
}
}  // namespace

JsonResult<void> JsonFastOps::read_record(JsonIn& in, const JsonRecordSpec& record_spec, ElementFn field) {
    const element e = current(in, in.fast_el_);
    const std::size_t n = record_spec.fields.size();
    const auto type = e.type();
    if (type == element_type::ARRAY && record_spec.accepts_array) {
        NestingLevel level(in, in.depth_);
        if (!level.ok) return Err(decline(in));
        std::size_t i = 0;
        for (element child : array_of(e)) {
            if (i >= n) return Err(decline(in));
            auto r = with_element(in, in.fast_el_, child, [&] { return field(in, i); });
            if (!r) {
                decline(in);
                return r;
            }
            ++i;
        }
        for (; i < n; ++i)
            if (record_spec.fields[i].kind != JsonFieldKind::Defaulted) return Err(decline(in));
        return {};
    }
    if (type != element_type::OBJECT) return Err(decline(in));
    NestingLevel level(in, in.depth_);
    if (!level.ok) return Err(decline(in));
    // Records have few fields: which were met, and which must be, are bits
    // of a word; the set is for longer ones.
    const bool wide = n > 64;
    json_text::SeenSet seen(wide ? n : 0);
    std::uint64_t seen_bits = 0, required = 0;
    // Older names are rare; without any, the member written next is the one.
    std::size_t alias_sizes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const JsonField& f = record_spec.fields[i];
        alias_sizes |= f.aliases[0].size() | f.aliases[1].size() | f.aliases[2].size();
        if (!wide) required |= static_cast<std::uint64_t>(f.kind == JsonFieldKind::Required) << i;
    }
    const bool aliased = alias_sizes != 0;
    std::size_t expected = 0;  // members mostly come in the order they are written
    for (auto member : object_of(e)) {
        std::size_t i = expected < n && same_name(record_spec.fields[expected].name, member.key) &&
                                !(aliased && alias_before(record_spec, expected, member.key))
                            ? expected
                            : json_text::match_field(record_spec, member.key);
        if (i == json_text::npos) continue;
        expected = i + 1;
        if (wide) {
            if (seen.test_and_set(i)) return Err(decline(in));
        } else {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (seen_bits & bit) return Err(decline(in));
            seen_bits |= bit;
        }
        auto r = with_element(in, in.fast_el_, member.value, [&] { return field(in, i); });
        if (!r) {
            decline(in);
            return r;
        }
    }
    if (!wide) {
        if ((required & ~seen_bits) != 0) return Err(decline(in));
        return {};
    }
    for (std::size_t i = 0; i < n; ++i)
        if (record_spec.fields[i].kind == JsonFieldKind::Required && !seen.test(i)) return Err(decline(in));
    return {};
}

JsonResult<void> JsonFastOps::read_id_map(JsonIn& in, std::uint64_t max,
                                          FnRef<JsonResult<void>(JsonIn&, std::uint64_t)> each) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::OBJECT) return Err(decline(in));
    NestingLevel level(in, in.depth_);
    if (!level.ok) return Err(decline(in));
    const auto members = object_of(e);
    if (members.begin() == members.end()) return {};
    JsonFastState& state = *in.fast_;
    if (!state.value_rules) {
        if (state.escaped_digit < 0) scan_text(state);
        if (state.escaped_digit) return Err(decline(in));
    }
    for (auto member : members) {
        std::uint64_t key = 0;
        if (!numeric_key(member.key, max, key)) return Err(decline(in));
        auto r = with_element(in, in.fast_el_, member.value, [&] { return each(in, key); });
        if (!r) {
            decline(in);
            return r;
        }
    }
    return {};
}

JsonResult<void> JsonFastOps::read_text_map(JsonIn& in, FnRef<JsonResult<void>(JsonIn&, std::string_view)> each) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::OBJECT) return Err(decline(in));
    NestingLevel level(in, in.depth_);
    if (!level.ok) return Err(decline(in));
    for (auto member : object_of(e)) {
        auto r = with_element(in, in.fast_el_, member.value, [&] { return each(in, member.key); });
        if (!r) {
            decline(in);
            return r;
        }
    }
    return {};
}

JsonResult<void> JsonFastOps::read_enum(JsonIn& in, std::span<const std::string_view> names,
                                        FnRef<JsonResult<void>(JsonIn&, std::size_t, bool)> each) {
    const element e = current(in, in.fast_el_);
    JsonResult<void> r;
    if (e.type() == element_type::STRING) {
        const std::size_t i = json_text::match_name(names, e.get_string().value_unsafe());
        if (i == json_text::npos) return Err(decline(in));
        r = each(in, i, false);
    } else if (e.type() == element_type::OBJECT) {
        NestingLevel level(in, in.depth_);
        if (!level.ok) return Err(decline(in));
        const auto members = object_of(e);
        if (members.size() != 1) return Err(decline(in));
        const auto member = *members.begin();
        const std::size_t i = json_text::match_name(names, member.key);
        if (i == json_text::npos) return Err(decline(in));
        r = with_element(in, in.fast_el_, member.value, [&] { return each(in, i, true); });
    } else {
        return Err(decline(in));
    }
    if (!r) decline(in);
    return r;
}

JsonResult<std::size_t> JsonFastOps::tag_of(JsonIn& in, std::string_view tag, std::span<const std::string_view> names) {
    const element e = current(in, in.fast_el_);
    if (e.type() != element_type::OBJECT || in.depth_ >= kJsonMaxDepth) return Err(decline(in));
    std::size_t variant = json_text::npos;
    for (auto member : object_of(e)) {
        if (member.key != tag) continue;
        if (variant != json_text::npos || member.value.type() != element_type::STRING) return Err(decline(in));
        variant = json_text::match_name(names, member.value.get_string().value_unsafe());
        if (variant == json_text::npos) return Err(decline(in));
    }
    if (variant == json_text::npos) return Err(decline(in));
    return variant;
}

// ------------------------------------------------------------------ entries

namespace {
// The thread's parser holds the tape of the read in progress: a read started
// from inside another (a reader parsing an embedded text) goes the strict way.
thread_local bool parser_busy = false;

struct Busy {
    Busy() { parser_busy = true; }
    ~Busy() { parser_busy = false; }
};

static_assert(kJsonTextPadding >= simdjson::SIMDJSON_PADDING);

// Parses the text for a fast read; false when the parser refuses it. A text
// without room after its end is first copied into the parser's padded buffer.
bool parse_whole(std::string_view text, element& root, bool padded = false) {
    // The parser would read past a byte-order mark; the reader refuses it.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    auto parsed = thread_parser().parse(text.data(), text.size(), !padded);
    if (parsed.error()) return false;
    root = parsed.value_unsafe();
    return true;
}
}  // namespace

bool JsonFastOps::run(std::string_view text, JsonRoute rules, FnRef<JsonResult<void>(JsonIn&)> fn, bool padded) {
    if (parser_busy) return false;
    Busy busy;
    element root;
    if (!parse_whole(text, root, padded)) return false;
    JsonFastState state{text};
    state.value_rules = rules == JsonRoute::Value;
    JsonIn in(text);
    in.route_ = rules;
    in.fast_ = &state;
    store(in.fast_el_, root);
    auto r = fn(in);
    return r && !state.declined;
}

std::optional<JsonValue> JsonFastOps::parse(std::string_view text) {
    if (parser_busy) return std::nullopt;
    Busy busy;
    element root;
    if (!parse_whole(text, root)) return std::nullopt;
    JsonFastState state{text};
    JsonIn in(text);
    in.fast_ = &state;
    store(in.fast_el_, root);
    auto v = read_value(in);
    if (!v || state.declined) return std::nullopt;
    return std::move(*v);
}

bool read_json_text_fast(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    return JsonFastOps::run(text, JsonRoute::Text, fn);
}

bool read_json_value_fast(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    return JsonFastOps::run(text, JsonRoute::Value, fn);
}

bool read_json_value_fast_padded(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    return JsonFastOps::run(text, JsonRoute::Value, fn, true);
}

bool read_json_text_fast_padded(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    return JsonFastOps::run(text, JsonRoute::Text, fn, true);
}

std::optional<JsonValue> parse_json_fast(std::string_view text) { return JsonFastOps::parse(text); }

}  // namespace ferrovanta
