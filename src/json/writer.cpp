/*
 * Appends JSON text to a caller's string, from single numbers and strings up to nested documents.
 * JsonWriter keeps one flag per open container and one for a pending key; values and keys pass
 * through before_value, which decides on comma and indentation from those flags. Callers must pair
 * begin and end calls and follow each key with one value; asserts catch only some slips. String
 * writing and the UTF-8 checks share one sequence decoder, so they agree on which bytes are
 * invalid.
 */
#include "json/writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ferrovanta {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Escape class of each byte: 0 copy as is, 1 needs an escape, 2 starts a
// multi-byte sequence that must be validated.
struct EscapeTable {
    std::uint8_t v[256];
    // Filled in at compile time. 0x7F stays in class 0, since JSON requires escapes only for the
    // quote, the backslash and bytes below 0x20.
    constexpr EscapeTable() : v{} {
        for (int i = 0; i < 0x20; ++i) v[i] = 1;
        v[static_cast<unsigned char>('"')] = 1;
        v[static_cast<unsigned char>('\\')] = 1;
        for (int i = 0x80; i < 0x100; ++i) v[i] = 2;
    }
};
constexpr EscapeTable kEscape;

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the bytes there
// are not a valid sequence; *bad_len receives the length of the maximal
// invalid subpart to replace.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::size_t* bad_len) {
    const unsigned char c = p[0];
    std::size_t need;
    // These bounds apply to the second byte alone; later ones take the full 80..BF. The narrowed
    // cases reject overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    // The caller must ensure p < end, and *bad_len is written only on failure.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else { *bad_len = 1; return 0; }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        // Counts the bytes accepted so far: E2 82 at the end of input gives 2. In E2 41 the
        // mismatch below gives 1, so 41 is read again as a character of its own.
        if (p + i >= end) { *bad_len = i; return 0; }
        const unsigned char b = p[i];
        const unsigned char l = (i == 1) ? lo : 0x80;
        const unsigned char h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) { *bad_len = i; return 0; }
    }
    return need + 1;
}

// Splits the shortest scientific form into digits and the decimal exponent of
// the first digit, then lays it out by the format's rule into one local
// buffer, appended at once.
template <class F>
void append_float(std::string& out, F v, int min_exp, int max_exp) {
    // JSON has no spelling for NaN or the infinities, so they become null, without a sign.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char sci[48];
    // Without a precision argument, to_chars yields the fewest digits that read back to the same
    // value. A double needs at most 24 characters here: sign, 17 digits, point and an exponent
    // such as e-308.
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    // Room for "-0." + up to 6 zeros + 17 digits, or 17 digits + 15 zeros + ".0".
    char buf[64];
    char* o = buf;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[32];
    int n = 0;
    // Collects the digits without the point: 12.5 arrives as 1.25e+01, giving digits 125, n = 3
    // and, from the loop below, exp = 1.
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp = 0;
    if (p < end) {
        ++p;  // 'e'
        bool neg = false;
        if (*p == '-' || *p == '+') neg = (*p++ == '-');
        for (; p < end; ++p) exp = exp * 10 + (*p - '0');
        if (neg) exp = -exp;
    }
    // to_chars gives "0e+00" for zero.
    if (exp >= min_exp && exp <= max_exp) {
        if (exp >= 0) {
            // Number of digits before the point. With digits 125 and exp 1 it is 2, giving 12.5.
            // With digits 15 and exp 3 it is 4, so two zeros are padded and the result is 1500.0;
            // the added .0 keeps a whole number recognisable as a float.
            const int int_len = exp + 1;
            if (n <= int_len) {
                std::memcpy(o, digits, static_cast<std::size_t>(n));
                o += n;
                std::memset(o, '0', static_cast<std::size_t>(int_len - n));
                o += int_len - n;
                *o++ = '.';
                *o++ = '0';
            } else {
                std::memcpy(o, digits, static_cast<std::size_t>(int_len));
                o += int_len;
                *o++ = '.';
                std::memcpy(o, digits + int_len, static_cast<std::size_t>(n - int_len));
                o += n - int_len;
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            // The first digit stands -exp places after the point, so -exp - 1 zeros precede it:
            // digits 125 with exp -3 give 0.00125.
            std::memset(o, '0', static_cast<std::size_t>(-exp - 1));
            o += -exp - 1;
            std::memcpy(o, digits, static_cast<std::size_t>(n));
            o += n;
        }
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<std::size_t>(n - 1));
            o += n - 1;
        }
        *o++ = 'e';
        *o++ = exp < 0 ? '-' : '+';
        // Printing the exponent as an integer drops the zero padding of to_chars, so 1e-07 comes
        // out as 1e-7.
        o = std::to_chars(o, buf + sizeof buf, exp < 0 ? -exp : exp).ptr;
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
}

template <class I>
void append_int(std::string& out, I v) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion always
    // fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

// The limits are the decimal exponents written without an e: 1e15 gives 1000000000000000.0 and
// 1e16 gives 1e+16, while 0.00001 stays as it is and 0.000001 becomes 1e-6.
void append_json_f64(std::string& out, double v) { append_float(out, v, -5, 15); }
// Formats the float itself rather than a widened copy: 0.1f gives 0.1, whereas converting it to
// double first would give 0.10000000149011612.
void append_json_f32(std::string& out, float v) { append_float(out, v, -6, 12); }

std::string format_json_f64(double v) {
    std::string s;
    append_json_f64(s, v);
    return s;
}

std::string format_json_f32(float v) {
    std::string s;
    append_json_f32(s, v);
    return s;
}

namespace {

// Whether none of eight bytes needs a look: no control, quote, backslash or
// byte of a multi-byte sequence (long texts such as Base64 are mostly that).
inline bool plain_ascii8(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Subtracting 1 from a zero byte borrows and sets its high bit, while ~v masks out bytes whose
    // high bit was already set. A borrow can also mark a neighbouring byte, but only when a real
    // zero exists, so the yes or no answer holds.
    auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    if ((w & kHigh) != 0) return false;
    if (((w - kOnes * 0x20) & ~w & kHigh) != 0) return false;  // a byte below 0x20
    // XOR with a repeated character turns each matching byte into zero, which has_zero then
    // detects. Byte order does not matter, as only the whole word is judged.
    return !has_zero(w ^ (kOnes * '"')) && !has_zero(w ^ (kOnes * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    // Bytes from run up to p are accepted but not yet copied. They go out in one append when
    // something must be replaced or escaped, and run then restarts after the bytes consumed.
    const auto* run = p;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t w;
            // memcpy reads the eight bytes whatever their alignment. If the word is not plain, the
            // code below handles one character and the loop tries eight bytes again from there.
            std::memcpy(&w, p, 8);
            if (plain_ascii8(w)) {
                p += 8;
                continue;
            }
        }
        const std::uint8_t cls = kEscape.v[*p];
        if (cls == 0) {
            ++p;
            continue;
        }
        if (cls == 2) {
            std::size_t bad = 0;
            const std::size_t len = utf8_sequence(p, end, &bad);
            if (len != 0) {
                // Valid multi-byte text stays in the run and is copied unescaped.
                p += len;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            // The UTF-8 bytes of U+FFFD stand in for the whole bad stretch, so 61 FF 62 becomes a,
            // U+FFFD, b.
            out += "\xEF\xBF\xBD";
            p += bad;
            run = p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        const unsigned char c = *p++;
        run = p;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, 6);
            }
        }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.push_back('"');
}

// Returns the length of the leading part made of whole, valid sequences, and uses invalid to
// separate broken input from input that merely stops mid-character. This lets a caller hold back a
// cut tail until more bytes arrive.
std::size_t utf8_whole_prefix(std::string_view bytes, bool& invalid) {
    invalid = false;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* p = begin;
    const auto* end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(p, end, &bad);
        if (len == 0) {
            // A good lead byte whose sequence the end cut may still be whole
            // once the next bytes are there.
            const bool lead = *p >= 0xC2 && *p <= 0xF4;
            // The bad part must reach the end to count as cut: 41 E2 82 returns 1 with invalid
            // false, while 41 E2 28 returns 1 with invalid true. The lead test is needed because a
            // final FF also has bad equal to the bytes left.
            invalid = !(lead && bad == static_cast<std::size_t>(end - p));
            break;
        }
        p += len;
    }
    return static_cast<std::size_t>(p - begin);
}

bool is_valid_utf8(std::string_view bytes) {
    bool invalid = false;
    // A cut tail leaves invalid false but makes the prefix shorter than the input, so it counts as
    // not valid here.
    return utf8_whole_prefix(bytes, invalid) == bytes.size() && !invalid;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Only an estimate: a replacement takes three bytes and may stand for a single one, so the
    // string can still grow past it.
    out.reserve(bytes.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(p, end, &bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            p += bad;
        } else {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        }
    }
    return out;
}

// ------------------------------------------------------------------ writer

void JsonWriter::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

// After a key, the comma and indentation were already written by the key itself, so only the flag
// is cleared. At top level nothing is written, so successive root values get no separator. Inside
// a container the flag makes every entry but the first start with a comma: in [1,2], 1 sets it and
// 2 sees it.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_members_.empty()) return;
    if (has_members_.back()) out_.push_back(',');
    has_members_.back() = 1;
    if (style_ == JsonStyle::Pretty) newline_indent(has_members_.size());
}

void JsonWriter::open(char c) {
    // Must run before the push, so that the comma and indentation are decided by the parent and
    // not by the container being opened.
    before_value();
    out_.push_back(c);
    has_members_.push_back(0);
}

void JsonWriter::close(char c) {
    assert(!has_members_.empty() && !after_key_);
    const bool had = has_members_.back() != 0;
    // Popped before indenting, so the closing bracket lines up with the parent's level. An empty
    // container gets no line break and stays [] or {} in the pretty style too.
    has_members_.pop_back();
    if (had && style_ == JsonStyle::Pretty) newline_indent(has_members_.size());
    out_.push_back(c);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    assert(!after_key_);
    before_value();
    // Keys are nearly always short plain ASCII: one append.
    if (name.size() <= 60) {
        // Sized for the longest name accepted above: 60 bytes plus two quotes, a colon and a space
        // make 64.
        char buf[64];
        char* o = buf;
        *o++ = '"';
        bool plain = true;
        for (char c : name) {
            if (kEscape.v[static_cast<unsigned char>(c)] != 0) {
                // Nothing has reached out_ from the buffer yet, so the general path below can
                // start again from the first byte.
                plain = false;
                break;
            }
            *o++ = c;
        }
        if (plain) {
            *o++ = '"';
            *o++ = ':';
            if (style_ == JsonStyle::Pretty) *o++ = ' ';
            out_.append(buf, static_cast<std::size_t>(o - buf));
            after_key_ = true;
            return;
        }
    }
    append_json_string(out_, name);
    if (style_ == JsonStyle::Pretty) out_ += ": ";
    else out_.push_back(':');
    after_key_ = true;
}

// JSON names must be strings, so the number is quoted: 7 becomes "7": with no escaping needed for
// digits.
void JsonWriter::id_key(std::uint64_t id) {
    assert(!after_key_);
    before_value();
    out_.push_back('"');
    append_int(out_, id);
    out_ += style_ == JsonStyle::Pretty ? "\": " : "\":";
    after_key_ = true;
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t v) {
    before_value();
    append_int(out_, v);
}

void JsonWriter::i64(std::int64_t v) {
    before_value();
    append_int(out_, v);
}

void JsonWriter::f64(double v) {
    before_value();
    append_json_f64(out_, v);
}

void JsonWriter::f32(float v) {
    before_value();
    append_json_f32(out_, v);
}

void JsonWriter::string(std::string_view v) {
    before_value();
    append_json_string(out_, v);
}

// The text is appended unchecked and is not re-indented, so it must be exactly one complete JSON
// value for the output to stay well formed.
void JsonWriter::raw(std::string_view json) {
    before_value();
    out_ += json;
}

}  // namespace ferrovanta
