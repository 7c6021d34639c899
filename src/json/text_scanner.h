/*
 * Parsing moves one cursor, p_, over the text of a JsonIn; cursor, depth_ and scratch_ live in
 * that object, and the scanner itself holds no state. A value begins with ws, whose returned
 * character picks the string, number, word or container path. A container goes through enter, then
 * has_next or next_key per item, then end_seq or end_map, and the matching depth_ decrement
 * belongs to whoever closes it. Errors about types, lengths and fields start without a position,
 * and fix gives them the cursor's place, so it has to run after the value was consumed.
 */
#pragma once
// The text route of the reader, for the reader's own files only: the
// scanner over JSON text (JsonTextOps), its error codes and the helpers the
// routes share (field matching, the seen-field set, number kinds). Everything
// here is inline so that the routes keep calling it without a call across
// files on their hot paths.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "json/reader.h"

namespace ferrovanta {

namespace json_text {

// Errors found in the text itself; type, length and field errors are worded by json_error instead.
// A new enumerator needs its case in code_text, or its message comes out empty.
enum class Code : std::uint8_t {
    EofList,
    EofObject,
    EofString,
    EofValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    ExpectedDoubleQuote,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    ControlChar,
    KeyMustBeAString,
    ExpectedNumericKey,
    LoneLeadingSurrogate,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimit,
};

inline const char* code_text(Code c) {
    switch (c) {
        case Code::EofList: return "EOF while parsing a list";
        case Code::EofObject: return "EOF while parsing an object";
        case Code::EofString: return "EOF while parsing a string";
        case Code::EofValue: return "EOF while parsing a value";
        case Code::ExpectedColon: return "expected `:`";
        case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case Code::ExpectedIdent: return "expected ident";
        case Code::ExpectedValue: return "expected value";
        case Code::ExpectedDoubleQuote: return "expected `\"`";
        case Code::InvalidEscape: return "invalid escape";
        case Code::InvalidNumber: return "invalid number";
        case Code::NumberOutOfRange: return "number out of range";
        case Code::ControlChar: return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::KeyMustBeAString: return "key must be a string";
        case Code::ExpectedNumericKey: return "invalid value: expected key to be a number in quotes";
        case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
        case Code::TrailingComma: return "trailing comma";
        case Code::TrailingCharacters: return "trailing characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case Code::RecursionLimit: return "recursion limit exceeded";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

struct Num {
    enum Kind : std::uint8_t { U, I, F } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// Integers are wrapped in a JsonValue so that they are worded like a buffered value, while a float
// goes to describe_float directly.
inline std::string describe_num(const Num& n) {
    if (n.kind == Num::U) return json_error::describe(JsonValue(n.u));
    if (n.kind == Num::I) return json_error::describe(JsonValue(n.i));
    return json_error::describe_float(n.f);
}

// Takes an int so that the end marks, -1 from ws and 0 from peek_or_null, can be passed in and
// simply fail the test.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Characters that end a plain run inside a string: quote, backslash, controls.
struct StrStop {
    // Indexed by unsigned byte, so callers must cast a char first: a negative char would index
    // before the table. Bytes from 0x80 up are not stops, which keeps multi-byte characters inside
    // the plain run.
    bool v[256];
    constexpr StrStop() : v{} {
        for (int i = 0; i < 0x20; ++i) v[i] = true;
        v[static_cast<unsigned char>('"')] = true;
        v[static_cast<unsigned char>('\\')] = true;
    }
};
inline constexpr StrStop kStrStop;

// Gives -1 for a character that is no hex digit; hex4 relies on the negative value to spot it.
inline int hex_val(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends one code point as one to four bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80
// | 2 and 0x80 | 0x2C, that is E2 82 AC. The code point must be at most 0x10FFFF and no surrogate,
// which escape ensures before calling.
inline void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

inline JsonError unpositioned(std::string msg) { return JsonError{std::move(msg), 0, 0}; }

// Index of the field whose name or alias is `key`, or npos.
inline std::size_t match_field(const JsonRecordSpec& record_spec, std::string_view key) {
    // Fields are tried in declaration order, name before aliases, so an alias of an earlier field
    // wins over the same name on a later one.
    for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
        const auto& f = record_spec.fields[i];
        if (f.name == key) return i;
        // Empty alias entries are skipped, otherwise an empty key in the text would match them.
        for (auto a : f.aliases)
            if (!a.empty() && a == key) return i;
    }
    // The same value as npos, which is declared further down.
    return static_cast<std::size_t>(-1);
}

// Exact, case-sensitive comparison; with a repeated name the lower index wins. Callers use the
// index as the variant number, so the order of names matters.
inline std::size_t match_name(std::span<const std::string_view> names, std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return i;
    return static_cast<std::size_t>(-1);
}

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Which fields were met: a bit set that grows past 64 fields.
class SeenSet {
public:
    // Up to 64 fields live in bits_ without an allocation. A non-empty more_ is what later
    // switches both tests to the vector, so n must be the full field count from the start.
    explicit SeenSet(std::size_t n) {
        if (n > 64) more_.assign(n, false);
    }
    // Returns whether the field had been met before, and marks it in the same step, so a duplicate
    // shows as true on the second call.
    bool test_and_set(std::size_t i) {
        if (!more_.empty()) {
            bool was = more_[i];
            more_[i] = true;
            return was;
        }
        // The shift is defined only for i below 64, which holds as long as i is less than the n
        // given to the constructor.
        const std::uint64_t bit = std::uint64_t{1} << i;
        const bool was = (bits_ & bit) != 0;
        bits_ |= bit;
        return was;
    }
    bool test(std::size_t i) const { return more_.empty() ? (bits_ >> i) & 1 : more_[i]; }

private:
    std::uint64_t bits_ = 0;
    std::vector<bool> more_;
};

// The refusal of an array longer than the `taken` elements read from it.
inline std::string too_many_elements(std::size_t len, std::size_t taken, bool tagged_content) {
    // Outside tagged content the message does not name a field count.
    if (!tagged_content) return json_error::invalid_length(len, "fewer elements in array");
    // Room for the 20 digits of the largest 64-bit value. to_chars writes no terminating zero, so
    // the string is built from buf up to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, taken);
    return json_error::invalid_length(len, std::string(buf, r.ptr) + (taken == 1 ? " element in sequence" : " elements in sequence"));
}
// The expectation text for a record given as an array: "point" with two fields becomes "point with
// 2 elements".
inline std::string with_elements(const JsonRecordSpec& record_spec) {
    const std::size_t n = record_spec.fields.size();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(record_spec.expecting) + " with " + std::string(buf, r.ptr) + (n == 1 ? " element" : " elements");
}

// Run after the members were read. It reports the first required field in declaration order that
// was not met, by its main name even where an alias would have been accepted.
inline JsonResult<void> missing_check(const JsonRecordSpec& record_spec, const SeenSet& seen) {
    for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
        if (record_spec.fields[i].kind == JsonFieldKind::Required && !seen.test(i))
            return Err(unpositioned(json_error::missing_field(record_spec.fields[i].name)));
    }
    return {};
}

}  // namespace json_text

using namespace json_text;

// The text route's scanner. Positions follow one rule: an error found at a
// character counts that character as read ("peek" errors), other errors
// report the characters consumed so far; errors raised by the readers
// themselves (types, lengths, fields) take the place where the innermost
// value being read ended.
class JsonTextOps {
public:
    using In = JsonIn;

    static JsonError at(const In& in, Code c, const char* where) {
        return at_msg(in, code_text(c), where);
    }
    static JsonError at_msg(const In& in, std::string msg, const char* where) {
        JsonError e{std::move(msg), 1, 0};
        const char* line_start = in.begin_;
        for (const char* q = in.begin_; q < where; ++q) {
            if (*q == '\n') {
                ++e.line;
                line_start = q + 1;
            }
        }
        // Counts bytes, not characters, from the start of the line.
        e.column = static_cast<std::uint32_t>(where - line_start);
        return e;
    }
    // The place is the number of characters already consumed, so a caller that wants the offending
    // character counted must step past it first.
    static JsonError error(const In& in, Code c) { return at(in, c, in.p_); }
    // Counts the character at the cursor without consuming it; at the end of the text there is
    // none to count, so the place stays at end_.
    static JsonError peek_error(const In& in, Code c) { return at(in, c, in.p_ < in.end_ ? in.p_ + 1 : in.end_); }
    // Places an error at the cursor only if it has no place yet. An error found deeper, such as a
    // bad escape inside a string being described, keeps its more exact position.
    static JsonError fix(const In& in, JsonError e) {
        if (e.line == 0) {
            JsonError p = at_msg(in, std::move(e.message), in.p_);
            return p;
        }
        return e;
    }

    // Skips whitespace and returns the next character without consuming it, or -1 at the end. The
    // cast to unsigned char keeps bytes from 0x80 up from looking like the end mark.
    static int ws(In& in) {
        while (in.p_ < in.end_) {
            const char c = *in.p_;
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++in.p_;
            else return static_cast<unsigned char>(c);
        }
        return -1;
    }
    // Returns 0 at the end, which a zero byte in the text also gives; where the difference
    // matters, callers compare p_ with end_ as well.
    static int peek_or_null(const In& in) { return in.p_ < in.end_ ? static_cast<unsigned char>(*in.p_) : 0; }

    // Matches the remainder of null, true or false after its first letter was consumed. It does
    // not look at what follows the word; that is left to the check for a comma or closing bracket.
    static JsonResult<void> ident(In& in, const char* rest) {
        for (; *rest; ++rest) {
            if (in.p_ == in.end_) return Err(error(in, Code::EofValue));
            // The mismatching character is consumed by the comparison, so the error counts it as
            // read.
            if (*in.p_++ != *rest) return Err(error(in, Code::ExpectedIdent));
        }
        return {};
    }

    // Must be called with the cursor on the opening bracket, which it steps over unseen. A refusal
    // leaves both depth_ and p_ unchanged.
    static JsonResult<void> enter(In& in) {
        if (in.depth_ >= kJsonMaxDepth) return Err(peek_error(in, Code::RecursionLimit));
        ++in.depth_;
        ++in.p_;
        return {};
    }

    // ---- numbers
    static JsonResult<double> to_double(In& in, const char* start, bool positive) {
        double d = 0;
        // The number's extent was already scanned, so p_ is the end of its text and start includes
        // the minus sign.
        auto r = std::from_chars(start, in.p_, d);
        // Out of range covers both directions and does not say which, hence the look at the digits
        // below. The infinity test catches an overflow returned as a value.
        if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && std::isinf(d))) {
            // Overflow is an error; underflow reads as zero.
            if (decimal_magnitude(start, in.p_) > 0) return Err(error(in, Code::NumberOutOfRange));
            // Keeps the sign of a vanished number: "-1e-400" reads as -0.0.
            return positive ? 0.0 : -0.0;
        }
        if (r.ec != std::errc()) return Err(error(in, Code::InvalidNumber));
        return d;
    }

    // The decimal exponent of the first significant digit, plus one (> 0 means
    // at least 1); only used to tell overflow from underflow.
    static long long decimal_magnitude(const char* p, const char* end) {
        // Works on the text alone, without computing the value: "1e400" gives 1 + 400 = 401, an
        // overflow, and "1e-400" gives 1 - 400 = -399, an underflow.
        if (*p == '-') ++p;
        long long pos = 0;
        bool found = false;
        long long int_digits = 0;
        const char* q = p;
        while (q < end && is_digit(*q)) {
            if (!found && *q != '0') {
                found = true;
                pos = 0;
            }
            if (found) ++int_digits;
            ++q;
        }
        // With a non-zero integer part this is its digit count without leading zeros, so 123 gives
        // 3.
        long long lead = found ? int_digits : 0;
        if (q < end && *q == '.') {
            ++q;
            long long k = 0;
            while (q < end && is_digit(*q)) {
                ++k;
                if (!found && *q != '0') {
                    found = true;
                    // Zeros after the point count downwards. In 0.001 the first significant digit
                    // is at k = 3, so lead is -2, and with e5 added the sum is 3, matching the
                    // three digits of 100.
                    lead = -(k - 1);
                }
                ++q;
            }
        }
        (void)pos;
        long long exp = 0;
        if (q < end && (*q == 'e' || *q == 'E')) {
            ++q;
            bool neg = false;
            if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
            while (q < end && is_digit(*q)) {
                // Further digits are dropped once exp reaches a billion. That keeps a very long
                // exponent from overflowing the counter, and the sum's sign is settled by then for
                // any text of practical length.
                if (exp < 1000000000LL) exp = exp * 10 + (*q - '0');
                ++q;
            }
            if (neg) exp = -exp;
        }
        // Digits that are all zero count as small, so they can never be reported as an overflow.
        if (!found) return -1;
        return lead + exp;
    }

    // Finishes a number whose integer digits were consumed. sig is their value and is used only
    // when no fraction or exponent follows; otherwise the whole text from start is converted again
    // as a float.
    static JsonResult<Num> number_tail(In& in, bool positive, std::uint64_t sig, const char* start) {
        const int c = peek_or_null(in);
        if (c == '.' || c == 'e' || c == 'E') {
            if (c == '.') {
                ++in.p_;
                bool any = false;
                while (is_digit(peek_or_null(in))) {
                    ++in.p_;
                    any = true;
                }
                // At least one digit must follow the point. "1." at the end of the text is an
                // unexpected end, while "1.x" is an invalid number at the x.
                if (!any) {
                    if (in.p_ < in.end_) return Err(peek_error(in, Code::InvalidNumber));
                    return Err(peek_error(in, Code::EofValue));
                }
            }
            const int e = peek_or_null(in);
            if (e == 'e' || e == 'E') {
                ++in.p_;
                const int s = peek_or_null(in);
                if (s == '+' || s == '-') ++in.p_;
                // The end is tested before the cursor is read, as the optional sign may have been
                // the last character.
                if (in.p_ == in.end_) return Err(error(in, Code::EofValue));
                if (!is_digit(*in.p_++)) return Err(error(in, Code::InvalidNumber));
                while (is_digit(peek_or_null(in))) ++in.p_;
            }
            auto d = to_double(in, start, positive);
            if (!d) return Err(std::move(d).error());
            return Num{Num::F, 0, 0, *d};
        }
        if (positive) return Num{Num::U, sig, 0, 0};
        // -0 and values below the i64 range are floats.
        if (sig == 0) return Num{Num::F, 0, 0, -0.0};
        // The literal is 2^63, the magnitude of the smallest 64-bit signed integer. That value
        // itself still passes as an integer; one more becomes a float.
        if (sig > 9223372036854775808ULL) return Num{Num::F, 0, 0, -static_cast<double>(sig)};
        // The subtraction is done unsigned, where it wraps, and then converted. For sig = 2^63 it
        // yields the smallest signed value, which negating a signed number could not do without
        // overflow.
        return Num{Num::I, 0, static_cast<std::int64_t>(0 - sig), 0};
    }

    // At the first digit (after the '-' when negative); `start` is where the
    // number text begins.
    static JsonResult<Num> integer(In& in, bool positive, const char* start) {
        if (in.p_ == in.end_) return Err(error(in, Code::EofValue));
        const char c = *in.p_++;
        // A zero must stand alone before the tail: "0", "0.5" and "0e1" go on, "01" is refused at
        // the second digit.
        if (c == '0') {
            if (is_digit(peek_or_null(in))) return Err(peek_error(in, Code::InvalidNumber));
            return number_tail(in, positive, 0, start);
        }
        if (c < '1' || c > '9') return Err(error(in, Code::InvalidNumber));
        std::uint64_t sig = static_cast<std::uint64_t>(c - '0');
        while (true) {
            const int d = peek_or_null(in);
            if (!is_digit(d)) return number_tail(in, positive, sig, start);
            const std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
            // Tests for overflow before multiplying. With sig 1844674407370955161, a next digit of
            // 5 gives a limit equal to sig, and the result is exactly the 64-bit maximum; a 6
            // lowers the limit by one, and the number becomes a float.
            if (sig > (UINT64_MAX - digit) / 10) {
                // Too long for 64 bits: the whole number is read as a float.
                while (is_digit(peek_or_null(in))) ++in.p_;
                const int t = peek_or_null(in);
                // Passing 0 for sig does no harm here, because a fraction or exponent makes
                // number_tail take the float path, which does not use it.
                if (t == '.' || t == 'e' || t == 'E') return number_tail(in, positive, 0, start);
                auto f = to_double(in, start, positive);
                if (!f) return Err(std::move(f).error());
                return Num{Num::F, 0, 0, *f};
            }
            ++in.p_;
            sig = sig * 10 + digit;
        }
    }

    // At '-' or a digit.
    static JsonResult<Num> any_number(In& in) {
        const char* start = in.p_;
        // Reads the cursor without an end test, so callers must have seen '-' or a digit there.
        if (*in.p_ == '-') {
            ++in.p_;
            return integer(in, false, start);
        }
        return integer(in, true, start);
    }

    // ---- strings: after the opening quote; the view lives until the next call
    static JsonResult<std::string_view> str(In& in) {
        // Start of the stretch not yet copied. As long as no escape appears, nothing is copied and
        // the result is a view straight into the text.
        const char* run = in.p_;
        bool copied = false;
        // This clearing is what ends the life of a view returned earlier from scratch_; a caller
        // that reads on must copy the string first.
        in.scratch_.clear();
        while (true) {
            while (in.p_ < in.end_ && !kStrStop.v[static_cast<unsigned char>(*in.p_)]) ++in.p_;
            if (in.p_ == in.end_) return Err(error(in, Code::EofString));
            const char c = *in.p_;
            if (c == '"') {
                if (!copied) {
                    std::string_view s(run, static_cast<std::size_t>(in.p_ - run));
                    ++in.p_;
                    return s;
                }
                in.scratch_.append(run, in.p_);
                ++in.p_;
                return std::string_view(in.scratch_);
            }
            if (c == '\\') {
                // The plain stretch before the backslash has to go in before escape appends its
                // character, or the two would be swapped. The next stretch starts after the
                // escape.
                in.scratch_.append(run, in.p_);
                copied = true;
                ++in.p_;
                FV_JSON_TRY(escape(in));
                run = in.p_;
                continue;
            }
            // Steps over the control character so that the error counts it as read.
            ++in.p_;
            return Err(error(in, Code::ControlChar));
        }
    }

    // Reads four hex digits as one 16-bit unit: "00e9" gives 0xE9. Pairing surrogates is left to
    // escape.
    static JsonResult<std::uint16_t> hex4(In& in) {
        // With fewer than four characters left the string cannot be complete, so this is an
        // unexpected end whatever those characters are.
        if (in.end_ - in.p_ < 4) {
            in.p_ = in.end_;
            return Err(error(in, Code::EofString));
        }
        int v = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_val(in.p_[i]);
            if (h < 0) ok = false;
            // The mask keeps a failed digit's -1 from spreading over the value; the result is
            // discarded anyway, since ok is false.
            v = (v << 4) | (h & 15);
        }
        in.p_ += 4;
        // Raised after all four characters were passed, so the error's place is the end of the
        // group and not the bad digit.
        if (!ok) return Err(error(in, Code::InvalidEscape));
        return static_cast<std::uint16_t>(v);
    }

    // Called with the backslash already consumed; appends the decoded character to scratch_. The
    // single-letter cases return at once and only u falls out of the switch.
    static JsonResult<void> escape(In& in) {
        if (in.p_ == in.end_) return Err(error(in, Code::EofString));
        const char c = *in.p_++;
        switch (c) {
            case '"': in.scratch_.push_back('"'); return {};
            case '\\': in.scratch_.push_back('\\'); return {};
            case '/': in.scratch_.push_back('/'); return {};
            case 'b': in.scratch_.push_back('\b'); return {};
            case 'f': in.scratch_.push_back('\f'); return {};
            case 'n': in.scratch_.push_back('\n'); return {};
            case 'r': in.scratch_.push_back('\r'); return {};
            case 't': in.scratch_.push_back('\t'); return {};
            case 'u': break;
            default: return Err(error(in, Code::InvalidEscape));
        }
        auto n = hex4(in);
        if (!n) return Err(std::move(n).error());
        const std::uint32_t n1 = *n;
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return Err(error(in, Code::LoneLeadingSurrogate));
        if (n1 < 0xD800 || n1 > 0xDBFF) {
            push_utf8(in.scratch_, n1);
            return {};
        }
        if (in.p_ == in.end_) return Err(error(in, Code::EofString));
        if (*in.p_++ != '\\') return Err(error(in, Code::UnexpectedEndOfHexEscape));
        if (in.p_ == in.end_) return Err(error(in, Code::EofString));
        if (*in.p_++ != 'u') return Err(error(in, Code::UnexpectedEndOfHexEscape));
        auto m = hex4(in);
        if (!m) return Err(std::move(m).error());
        const std::uint32_t n2 = *m;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return Err(error(in, Code::LoneLeadingSurrogate));
        // Each half carries ten bits. D83D and DE00 give 0x3D << 10 = 0xF400, joined with 0x200 to
        // 0xF600, and adding 0x10000 makes U+1F600.
        push_utf8(in.scratch_, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        return {};
    }

    // ---- describing the value found, for invalid-type errors; reads it.
    // Gives an unpositioned error unless the value itself is malformed.
    static JsonError invalid_type(In& in, std::string_view expect) {
        // Whitespace must already be skipped. Scalars are consumed here so that fix places the
        // error behind them, while an array or object is named by its bracket alone and left
        // unread.
        const int c = peek_or_null(in);
        switch (c) {
            case 'n': {
                ++in.p_;
                auto r = ident(in, "ull");
                if (!r) return std::move(r).error();
                return unpositioned(json_error::invalid_type("null", expect));
            }
            case 't': {
                ++in.p_;
                auto r = ident(in, "rue");
                if (!r) return std::move(r).error();
                return unpositioned(json_error::invalid_type("boolean `true`", expect));
            }
            case 'f': {
                ++in.p_;
                auto r = ident(in, "alse");
                if (!r) return std::move(r).error();
                return unpositioned(json_error::invalid_type("boolean `false`", expect));
            }
            case '"': {
                ++in.p_;
                auto s = str(in);
                if (!s) return std::move(s).error();
                return unpositioned(json_error::invalid_type(json_error::describe_string(*s), expect));
            }
            case '[': return unpositioned(json_error::invalid_type("sequence", expect));
            case '{': return unpositioned(json_error::invalid_type("map", expect));
            default:
                if (c == '-' || is_digit(c)) {
                    auto n = any_number(in);
                    if (!n) return std::move(n).error();
                    return unpositioned(json_error::invalid_type(describe_num(*n), expect));
                }
                // Also the answer at the end of the text, where peek_or_null gave 0.
                return peek_error(in, Code::ExpectedValue);
        }
    }

    // ---- containers
    // SeqAccess: whether another element follows.
    static JsonResult<bool> has_next(In& in, bool& first) {
        const int c = ws(in);
        if (c < 0) return Err(peek_error(in, Code::EofList));
        // The bracket is left in place for end_seq, so both functions can be called on it.
        if (c == ']') return false;
        // No comma is expected before the first element. For "[,1]" this returns true, and the
        // reader of the element then refuses the comma.
        if (first) {
            first = false;
            return true;
        }
        if (c == ',') {
            ++in.p_;
            const int d = ws(in);
            // A comma promises another element, so "[1,]" is an error and not an end.
            if (d == ']') return Err(peek_error(in, Code::TrailingComma));
            if (d < 0) return Err(peek_error(in, Code::EofValue));
            return true;
        }
        return Err(peek_error(in, Code::ExpectedListCommaOrEnd));
    }

    // Expects the closing bracket. It also runs when a reader took fewer elements than the array
    // holds, and then a comma with more behind it is reported as trailing characters.
    static JsonResult<void> end_seq(In& in) {
        const int c = ws(in);
        if (c == ']') {
            ++in.p_;
            return {};
        }
        if (c == ',') {
            ++in.p_;
            if (ws(in) == ']') return Err(peek_error(in, Code::TrailingComma));
            return Err(peek_error(in, Code::TrailingCharacters));
        }
        if (c < 0) return Err(peek_error(in, Code::EofList));
        return Err(peek_error(in, Code::TrailingCharacters));
    }

    // Consumes the closing brace that next_key saw but left in place.
    static JsonResult<void> end_map(In& in) {
        const int c = ws(in);
        if (c == '}') {
            ++in.p_;
            return {};
        }
        if (c == ',') return Err(peek_error(in, Code::TrailingComma));
        if (c < 0) return Err(peek_error(in, Code::EofObject));
        return Err(peek_error(in, Code::TrailingCharacters));
    }

    // Closes a container after its visit: a failed visit still moves past the
    // closing bracket, and only then takes its position.
    static JsonResult<void> close(In& in, JsonResult<void> visit, bool seq) {
        // The visit argument was evaluated before this call, so depth_ drops once for the matching
        // enter, whether the visit succeeded or not.
        --in.depth_;
        auto end = seq ? end_seq(in) : end_map(in);
        // The visit's error wins over a bad ending, because it was found first. fix must come
        // after the ending was tried, since it reads the cursor that moved.
        if (!visit) return Err(fix(in, std::move(visit).error()));
        if (!end) return end;
        return {};
    }

    // Inside internally tagged content the members were buffered before the
    // variant was read, so an array longer than its record is counted and
    // refused as a buffered sequence, as on the value route.
    static JsonResult<void> rest_of_tagged_content(In& in, bool& first, std::size_t taken) {
        // Elsewhere the surplus stays unread for the closing step to refuse.
        if (!in.tagged_content_) return {};
        auto more = has_next(in, first);
        if (!more) return Err(std::move(more).error());
        // Counts on from the elements already read: with taken = 2 and [1,2,3,4,5], three are
        // skipped and the length reported is 5. The skipped values are still checked for syntax.
        std::size_t len = taken;
        while (*more) {
            FV_JSON_TRY(ignore(in));
            ++len;
            more = has_next(in, first);
            if (!more) return Err(std::move(more).error());
        }
        // No surplus, and has_next has stopped at the closing bracket, which is still there for
        // end_seq.
        if (len == taken) return {};
        return Err(unpositioned(too_many_elements(len, taken, true)));
    }

    // MapAccess: the next key's first character, or '}' at the end.
    static JsonResult<int> next_key(In& in, bool& first) {
        // The caller gets the quote unread and must step over it before calling str. A closing
        // brace is likewise left for end_map.
        int c = ws(in);
        if (c == '}') return '}';
        // A comma before the first key is not accepted: "{,}" goes on to the branch for first and
        // then fails because a comma is no key.
        if (c == ',' && !first) {
            ++in.p_;
            c = ws(in);
        } else if (c < 0) {
            return Err(peek_error(in, Code::EofObject));
        } else if (first) {
            first = false;
        } else {
            return Err(peek_error(in, Code::ExpectedObjectCommaOrEnd));
        }
        if (c == '"') return '"';
        if (c == '}') return Err(peek_error(in, Code::TrailingComma));
        // After a comma a member was due, so the end of the text here is reported as a missing
        // value and not as an open object.
        if (c < 0) return Err(peek_error(in, Code::EofValue));
        return Err(peek_error(in, Code::KeyMustBeAString));
    }

    static JsonResult<void> colon(In& in) {
        const int c = ws(in);
        if (c == ':') {
            ++in.p_;
            return {};
        }
        if (c < 0) return Err(peek_error(in, Code::EofObject));
        return Err(peek_error(in, Code::ExpectedColon));
    }

    // ---- reading past a value (members nobody reads): no depth limit, an
    // explicit stack instead of recursion.
    static JsonResult<void> ignore_str(In& in) {
        // Same stops as str, but nothing is copied, so scratch_ and views into it survive.
        while (true) {
            while (in.p_ < in.end_ && !kStrStop.v[static_cast<unsigned char>(*in.p_)]) ++in.p_;
            if (in.p_ == in.end_) return Err(error(in, Code::EofString));
            const char c = *in.p_;
            if (c == '"') {
                ++in.p_;
                return {};
            }
            if (c == '\\') {
                ++in.p_;
                if (in.p_ == in.end_) return Err(error(in, Code::EofString));
                const char e = *in.p_++;
                switch (e) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                    // Only the four hex digits are checked; surrogates are not paired, as no
                    // character is produced.
                    case 'u': {
                        auto h = hex4(in);
                        if (!h) return Err(std::move(h).error());
                        break;
                    }
                    default: return Err(error(in, Code::InvalidEscape));
                }
                continue;
            }
            return Err(error(in, Code::ControlChar));
        }
    }

    // Checks the grammar without computing a value, so a number too large for a double, such as
    // 1e999, passes in a member nobody reads.
    static JsonResult<void> ignore_number(In& in) {
        if (*in.p_ == '-') ++in.p_;
        // At the end of the text c becomes 0 and falls to the error branch, which covers a lone
        // minus sign.
        const int c = in.p_ < in.end_ ? static_cast<unsigned char>(*in.p_++) : 0;
        if (c == '0') {
            if (is_digit(peek_or_null(in))) return Err(peek_error(in, Code::InvalidNumber));
        } else if (c >= '1' && c <= '9') {
            while (is_digit(peek_or_null(in))) ++in.p_;
        } else {
            return Err(error(in, Code::InvalidNumber));
        }
        if (peek_or_null(in) == '.') {
            ++in.p_;
            bool any = false;
            while (is_digit(peek_or_null(in))) {
                ++in.p_;
                any = true;
            }
            if (!any) return Err(peek_error(in, Code::InvalidNumber));
        }
        const int e = peek_or_null(in);
        if (e == 'e' || e == 'E') {
            ++in.p_;
            const int s = peek_or_null(in);
            if (s == '+' || s == '-') ++in.p_;
            const int d = in.p_ < in.end_ ? static_cast<unsigned char>(*in.p_++) : 0;
            if (!is_digit(d)) return Err(error(in, Code::InvalidNumber));
            while (is_digit(peek_or_null(in))) ++in.p_;
        }
        return {};
    }

    static JsonResult<void> ignore(In& in) {
        // One bracket for each container that is open around the value being read. For "[1]" the
        // bracket is pushed, 1 is read, the bracket is popped, and the close with an empty stack
        // ends the walk.
        std::vector<char> stack;
        while (true) {
            const int c = ws(in);
            if (c < 0) return Err(peek_error(in, Code::EofValue));
            char frame = 0;
            switch (c) {
                case 'n': ++in.p_; FV_JSON_TRY(ident(in, "ull")); break;
                case 't': ++in.p_; FV_JSON_TRY(ident(in, "rue")); break;
                case 'f': ++in.p_; FV_JSON_TRY(ident(in, "alse")); break;
                case '"': ++in.p_; FV_JSON_TRY(ignore_str(in)); break;
                case '[':
                case '{':
                    ++in.p_;
                    frame = static_cast<char>(c);
                    break;
                default:
                    if (c == '-' || is_digit(c)) {
                        FV_JSON_TRY(ignore_number(in));
                        break;
                    }
                    return Err(peek_error(in, Code::ExpectedValue));
            }
            bool accept_comma;
            if (frame) {
                // Right after an opening bracket a comma is not allowed, but an immediate close
                // is, which covers the empty array and object.
                accept_comma = false;
            } else {
                // A scalar with nothing around it was the whole value.
                if (stack.empty()) return {};
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
            }
            bool done_member = false;
            // Each turn closes one container, so a run such as "]]}" is taken here without reading
            // a new value. A comma, or the first item of a fresh container, leaves the loop.
            while (true) {
                const int d = ws(in);
                if (d == ',' && accept_comma) {
                    ++in.p_;
                    break;
                }
                // The bracket must match the innermost container; "[1}" is not a close and falls
                // to the error for a missing comma or bracket.
                const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
                if (!closes) {
                    if (d < 0) return Err(peek_error(in, frame == '[' ? Code::EofList : Code::EofObject));
                    if (accept_comma)
                        return Err(peek_error(in, frame == '[' ? Code::ExpectedListCommaOrEnd
                                                               : Code::ExpectedObjectCommaOrEnd));
                    break;
                }
                ++in.p_;
                if (stack.empty()) {
                    done_member = true;
                    break;
                }
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
            }
            if (done_member) return {};
            // In an object the next value needs its key and colon first, both after the opening
            // brace and after a comma.
            if (frame == '{') {
                const int k = ws(in);
                if (k < 0) return Err(peek_error(in, Code::EofObject));
                if (k != '"') return Err(peek_error(in, Code::KeyMustBeAString));
                ++in.p_;
                FV_JSON_TRY(ignore_str(in));
                const int col = ws(in);
                if (col < 0) return Err(peek_error(in, Code::EofObject));
                if (col != ':') return Err(peek_error(in, Code::ExpectedColon));
                ++in.p_;
            }
            // Puts the container back while its next value is read, as it was popped to look at
            // what followed the previous one.
            stack.push_back(frame);
        }
    }

    // ---- any value into a JsonValue
    static JsonResult<JsonValue> any(In& in) {
        // Recursion is bounded by enter, which refuses a container once depth_ has reached
        // kJsonMaxDepth.
        const int c = ws(in);
        if (c < 0) return Err(peek_error(in, Code::EofValue));
        switch (c) {
            case 'n': ++in.p_; FV_JSON_TRY(ident(in, "ull")); return JsonValue();
            case 't': ++in.p_; FV_JSON_TRY(ident(in, "rue")); return JsonValue(true);
            case 'f': ++in.p_; FV_JSON_TRY(ident(in, "alse")); return JsonValue(false);
            case '"': {
                ++in.p_;
                auto s = str(in);
                if (!s) return Err(std::move(s).error());
                return JsonValue(std::string(*s));
            }
            case '[': {
                FV_JSON_TRY(enter(in));
                JsonValue::Array items;
                bool first = true;
                while (true) {
                    auto more = has_next(in, first);
                    if (!more) return Err(std::move(more).error());
                    if (!*more) break;
                    auto v = any(in);
                    if (!v) return v;
                    items.push_back(std::move(*v));
                }
                // Undoes the enter above once the elements are read; end_seq then consumes the
                // bracket has_next stopped at.
                --in.depth_;
                FV_JSON_TRY(end_seq(in));
                return JsonValue(std::move(items));
            }
            case '{': {
                FV_JSON_TRY(enter(in));
                JsonValue::Object members;
                bool first = true;
                while (true) {
                    auto k = next_key(in, first);
                    if (!k) return Err(std::move(k).error());
                    if (*k == '}') break;
                    ++in.p_;
                    auto s = str(in);
                    if (!s) return Err(std::move(s).error());
                    // The copy is needed before going on: the view may point into scratch_, and a
                    // string in the member's value would overwrite it.
                    std::string key(*s);
                    FV_JSON_TRY(colon(in));
                    auto v = any(in);
                    if (!v) return v;
                    // Members are handed over in text order, with repeated keys left in; no check
                    // for duplicates is made in this loop.
                    members.emplace_back(std::move(key), std::move(*v));
                }
                --in.depth_;
                FV_JSON_TRY(end_map(in));
                return JsonValue::object(std::move(members));
            }
            default:
                if (c == '-' || is_digit(c)) {
                    auto n = any_number(in);
                    if (!n) return Err(std::move(n).error());
                    // The three kinds stay distinct in the value, so 1 is kept as an integer and
                    // 1.0 as a float.
                    if (n->kind == Num::U) return JsonValue(n->u);
                    if (n->kind == Num::I) return JsonValue(n->i);
                    return JsonValue(n->f);
                }
                return Err(peek_error(in, Code::ExpectedValue));
        }
    }

    // deserialize_number: the value must be a number; gives it unvisited.
    static JsonResult<Num> number(In& in, std::string_view expect) {
        const int c = ws(in);
        if (c < 0) return Err(peek_error(in, Code::EofValue));
        if (c == '-' || is_digit(c)) return any_number(in);
        // invalid_type consumes the value before fix looks at the cursor, which places the error
        // at the end of a wrong scalar.
        return Err(fix(in, invalid_type(in, expect)));
    }

    // Numeric map key, after the opening quote was seen (not read).
    static JsonResult<std::uint64_t> numeric_key(In& in, std::uint64_t max, std::string_view width) {
        // Steps over the opening quote. No whitespace is skipped inside the quotes, so " 1" as a
        // key is refused.
        ++in.p_;
        const int c = peek_or_null(in);
        // any_number reads the cursor without an end test, so its first character is checked here.
        if (!(c == '-' || is_digit(c)) || in.p_ == in.end_) return Err(error(in, Code::ExpectedNumericKey));
        auto n = any_number(in);
        if (!n) return Err(std::move(n).error());
        auto v = visit_unsigned(*n, max, width);
        if (!v) return Err(fix(in, std::move(v).error()));
        // The number must fill the whole key: "12x" parses 12 and is then refused at the x.
        if (peek_or_null(in) != '"' || in.p_ == in.end_) return Err(peek_error(in, Code::ExpectedDoubleQuote));
        ++in.p_;
        return *v;
    }

    // Accepts an integer from 0 to max. Too large or negative is a wrong value, while a float is a
    // wrong type, even 1.0, -0 or an integer past 64 bits, since those were all read as floats.
    static JsonResult<std::uint64_t> visit_unsigned(const Num& n, std::uint64_t max, std::string_view expect) {
        if (n.kind == Num::U) {
            if (n.u > max) return Err(unpositioned(json_error::invalid_value(describe_num(n), expect)));
            return n.u;
        }
        if (n.kind == Num::I) return Err(unpositioned(json_error::invalid_value(describe_num(n), expect)));
        return Err(unpositioned(json_error::invalid_type(describe_num(n), expect)));
    }
};

namespace json_text {
using T = JsonTextOps;

// The counterpart of number for a value already in memory. Its error has no position, as there is
// no text to point into.
inline JsonResult<Num> value_number(const JsonValue& v, std::string_view expect) {
    switch (v.kind()) {
        case JsonValue::Kind::UInt: return Num{Num::U, v.as_uint(), 0, 0};
        case JsonValue::Kind::Int: return Num{Num::I, 0, v.as_int(), 0};
        case JsonValue::Kind::Float: return Num{Num::F, 0, 0, v.as_float()};
        default: return Err(unpositioned(json_error::invalid_type(json_error::describe(v), expect)));
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992 under the usual
// rounding.
inline double num_to_double(const Num& n) {
    if (n.kind == Num::U) return static_cast<double>(n.u);
    if (n.kind == Num::I) return static_cast<double>(n.i);
    return n.f;
}

}  // namespace json_text


}  // namespace ferrovanta
