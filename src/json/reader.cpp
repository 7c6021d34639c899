#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace ferrovanta {

// ------------------------------------------------------------------ texts

namespace json_error {

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string invalid_length(std::size_t len, std::string_view expected) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, len);
    return "invalid length " + std::string(buf, r.ptr) + ", expected " + std::string(expected);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
    std::string s = "unknown variant `";
    s.append(name);
    s.append("`, expected ");
    auto quoted = [&s](std::string_view n) {
        s.push_back('`');
        s.append(n);
        s.push_back('`');
    };
    if (expected.empty()) {
        s.append("there are no variants");
    } else if (expected.size() == 1) {
        quoted(expected[0]);
    } else if (expected.size() == 2) {
        quoted(expected[0]);
        s.append(" or ");
        quoted(expected[1]);
    } else {
        s.append("one of ");
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i) s.append(", ");
            quoted(expected[i]);
        }
    }
    return s;
}

std::string describe_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s = "string \"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\0': s += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    s += "\\u{";
                    if (c >= 16) s.push_back(hex[c >> 4]);
                    s.push_back(hex[c & 15]);
                    s += "}";
                } else {
                    s.push_back(static_cast<char>(c));
                }
        }
    }
    s += "\"";
    return s;
}

std::string describe_float(double d) { return "floating point `" + format_json_f64(d) + "`"; }

namespace {
template <class I>
std::string describe_integer(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return "integer `" + std::string(buf, r.ptr) + "`";
}
}  // namespace

std::string describe(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case JsonValue::Kind::UInt: return describe_integer(v.as_uint());
        case JsonValue::Kind::Int: return describe_integer(v.as_int());
        case JsonValue::Kind::Float: return describe_float(v.as_float());
        case JsonValue::Kind::String: return describe_string(v.as_string());
        case JsonValue::Kind::Array: return "sequence";
        case JsonValue::Kind::Object: return "map";
    }
    return "null";
}

}  // namespace json_error

std::string JsonError::text() const {
    if (line == 0) return message;
    char num[16];
    std::string s = message;
    s.append(" at line ");
    s.append(num, std::to_chars(num, num + sizeof num, line).ptr);
    s.append(" column ");
    s.append(num, std::to_chars(num, num + sizeof num, column).ptr);
    return s;
}

namespace json_detail {
std::string_view width_name(std::uint64_t max) {
    if (max == 0xFF) return "u8";
    if (max == 0xFFFF) return "u16";
    if (max == 0xFFFFFFFFu) return "u32";
    return "u64";
}
}  // namespace json_detail

// ------------------------------------------------------------------ text operations

namespace {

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

const char* code_text(Code c) {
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
    return "";
}

struct Num {
    enum Kind : std::uint8_t { U, I, F } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

std::string describe_num(const Num& n) {
    if (n.kind == Num::U) return json_error::describe(JsonValue(n.u));
    if (n.kind == Num::I) return json_error::describe(JsonValue(n.i));
    return json_error::describe_float(n.f);
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Characters that end a plain run inside a string: quote, backslash, controls.
struct StrStop {
    bool v[256];
    constexpr StrStop() : v{} {
        for (int i = 0; i < 0x20; ++i) v[i] = true;
        v[static_cast<unsigned char>('"')] = true;
        v[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StrStop kStrStop;

int hex_val(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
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

JsonError unpositioned(std::string msg) { return JsonError{std::move(msg), 0, 0}; }

// Index of the field whose name or alias is `key`, or npos.
std::size_t match_field(const JsonRecordSpec& record_spec, std::string_view key) {
    for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
        const auto& f = record_spec.fields[i];
        if (f.name == key) return i;
        for (auto a : f.aliases)
            if (!a.empty() && a == key) return i;
    }
    return static_cast<std::size_t>(-1);
}

std::size_t match_name(std::span<const std::string_view> names, std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return i;
    return static_cast<std::size_t>(-1);
}

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Which fields were met: a bit set that grows past 64 fields.
class SeenSet {
public:
    explicit SeenSet(std::size_t n) {
        if (n > 64) more_.assign(n, false);
    }
    bool test_and_set(std::size_t i) {
        if (!more_.empty()) {
            bool was = more_[i];
            more_[i] = true;
            return was;
        }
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
std::string too_many_elements(std::size_t len, std::size_t taken, bool tagged_content) {
    if (!tagged_content) return json_error::invalid_length(len, "fewer elements in array");
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, taken);
    return json_error::invalid_length(len, std::string(buf, r.ptr) + (taken == 1 ? " element in sequence" : " elements in sequence"));
}
std::string with_elements(const JsonRecordSpec& record_spec) {
    const std::size_t n = record_spec.fields.size();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(record_spec.expecting) + " with " + std::string(buf, r.ptr) + (n == 1 ? " element" : " elements");
}

JsonResult<void> missing_check(const JsonRecordSpec& record_spec, const SeenSet& seen) {
    for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
        if (record_spec.fields[i].kind == JsonFieldKind::Required && !seen.test(i))
            return Err(unpositioned(json_error::missing_field(record_spec.fields[i].name)));
    }
    return {};
}

}  // namespace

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
        e.column = static_cast<std::uint32_t>(where - line_start);
        return e;
    }
    static JsonError error(const In& in, Code c) { return at(in, c, in.p_); }
    static JsonError peek_error(const In& in, Code c) { return at(in, c, in.p_ < in.end_ ? in.p_ + 1 : in.end_); }
    static JsonError fix(const In& in, JsonError e) {
        if (e.line == 0) {
            JsonError p = at_msg(in, std::move(e.message), in.p_);
            return p;
        }
        return e;
    }

    static int ws(In& in) {
        while (in.p_ < in.end_) {
            const char c = *in.p_;
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++in.p_;
            else return static_cast<unsigned char>(c);
        }
        return -1;
    }
    static int peek_or_null(const In& in) { return in.p_ < in.end_ ? static_cast<unsigned char>(*in.p_) : 0; }

    static JsonResult<void> ident(In& in, const char* rest) {
        for (; *rest; ++rest) {
            if (in.p_ == in.end_) return Err(error(in, Code::EofValue));
            if (*in.p_++ != *rest) return Err(error(in, Code::ExpectedIdent));
        }
        return {};
    }

    static JsonResult<void> enter(In& in) {
        if (in.depth_ >= kJsonMaxDepth) return Err(peek_error(in, Code::RecursionLimit));
        ++in.depth_;
        ++in.p_;
        return {};
    }

    // ---- numbers
    static JsonResult<double> to_double(In& in, const char* start, bool positive) {
        double d = 0;
        auto r = std::from_chars(start, in.p_, d);
        if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && std::isinf(d))) {
            // Overflow is an error; underflow reads as zero.
            if (decimal_magnitude(start, in.p_) > 0) return Err(error(in, Code::NumberOutOfRange));
            return positive ? 0.0 : -0.0;
        }
        if (r.ec != std::errc()) return Err(error(in, Code::InvalidNumber));
        return d;
    }

    // The decimal exponent of the first significant digit, plus one (> 0 means
    // at least 1); only used to tell overflow from underflow.
    static long long decimal_magnitude(const char* p, const char* end) {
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
        long long lead = found ? int_digits : 0;
        if (q < end && *q == '.') {
            ++q;
            long long k = 0;
            while (q < end && is_digit(*q)) {
                ++k;
                if (!found && *q != '0') {
                    found = true;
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
                if (exp < 1000000000LL) exp = exp * 10 + (*q - '0');
                ++q;
            }
            if (neg) exp = -exp;
        }
        if (!found) return -1;
        return lead + exp;
    }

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
        if (sig > 9223372036854775808ULL) return Num{Num::F, 0, 0, -static_cast<double>(sig)};
        return Num{Num::I, 0, static_cast<std::int64_t>(0 - sig), 0};
    }

    // At the first digit (after the '-' when negative); `start` is where the
    // number text begins.
    static JsonResult<Num> integer(In& in, bool positive, const char* start) {
        if (in.p_ == in.end_) return Err(error(in, Code::EofValue));
        const char c = *in.p_++;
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
            if (sig > (UINT64_MAX - digit) / 10) {
                // Too long for 64 bits: the whole number is read as a float.
                while (is_digit(peek_or_null(in))) ++in.p_;
                const int t = peek_or_null(in);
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
        if (*in.p_ == '-') {
            ++in.p_;
            return integer(in, false, start);
        }
        return integer(in, true, start);
    }

    // ---- strings: after the opening quote; the view lives until the next call
    static JsonResult<std::string_view> str(In& in) {
        const char* run = in.p_;
        bool copied = false;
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
                in.scratch_.append(run, in.p_);
                copied = true;
                ++in.p_;
                FV_JSON_TRY(escape(in));
                run = in.p_;
                continue;
            }
            ++in.p_;
            return Err(error(in, Code::ControlChar));
        }
    }

    static JsonResult<std::uint16_t> hex4(In& in) {
        if (in.end_ - in.p_ < 4) {
            in.p_ = in.end_;
            return Err(error(in, Code::EofString));
        }
        int v = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_val(in.p_[i]);
            if (h < 0) ok = false;
            v = (v << 4) | (h & 15);
        }
        in.p_ += 4;
        if (!ok) return Err(error(in, Code::InvalidEscape));
        return static_cast<std::uint16_t>(v);
    }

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
        push_utf8(in.scratch_, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        return {};
    }

    // ---- describing the value found, for invalid-type errors; reads it.
    // Gives an unpositioned error unless the value itself is malformed.
    static JsonError invalid_type(In& in, std::string_view expect) {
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
                return peek_error(in, Code::ExpectedValue);
        }
    }

    // ---- containers
    // SeqAccess: whether another element follows.
    static JsonResult<bool> has_next(In& in, bool& first) {
        const int c = ws(in);
        if (c < 0) return Err(peek_error(in, Code::EofList));
        if (c == ']') return false;
        if (first) {
            first = false;
            return true;
        }
        if (c == ',') {
            ++in.p_;
            const int d = ws(in);
            if (d == ']') return Err(peek_error(in, Code::TrailingComma));
            if (d < 0) return Err(peek_error(in, Code::EofValue));
            return true;
        }
        return Err(peek_error(in, Code::ExpectedListCommaOrEnd));
    }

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
        --in.depth_;
        auto end = seq ? end_seq(in) : end_map(in);
        if (!visit) return Err(fix(in, std::move(visit).error()));
        if (!end) return end;
        return {};
    }

    // Inside internally tagged content the members were buffered before the
    // variant was read, so an array longer than its record is counted and
    // refused as a buffered sequence, as on the value route.
    static JsonResult<void> rest_of_tagged_content(In& in, bool& first, std::size_t taken) {
        if (!in.tagged_content_) return {};
        auto more = has_next(in, first);
        if (!more) return Err(std::move(more).error());
        std::size_t len = taken;
        while (*more) {
            FV_JSON_TRY(ignore(in));
            ++len;
            more = has_next(in, first);
            if (!more) return Err(std::move(more).error());
        }
        if (len == taken) return {};
        return Err(unpositioned(too_many_elements(len, taken, true)));
    }

    // MapAccess: the next key's first character, or '}' at the end.
    static JsonResult<int> next_key(In& in, bool& first) {
        int c = ws(in);
        if (c == '}') return '}';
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

    static JsonResult<void> ignore_number(In& in) {
        if (*in.p_ == '-') ++in.p_;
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
                accept_comma = false;
            } else {
                if (stack.empty()) return {};
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
            }
            bool done_member = false;
            while (true) {
                const int d = ws(in);
                if (d == ',' && accept_comma) {
                    ++in.p_;
                    break;
                }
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
            stack.push_back(frame);
        }
    }

    // ---- any value into a JsonValue
    static JsonResult<JsonValue> any(In& in) {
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
                    std::string key(*s);
                    FV_JSON_TRY(colon(in));
                    auto v = any(in);
                    if (!v) return v;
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
        return Err(fix(in, invalid_type(in, expect)));
    }

    // Numeric map key, after the opening quote was seen (not read).
    static JsonResult<std::uint64_t> numeric_key(In& in, std::uint64_t max, std::string_view width) {
        ++in.p_;
        const int c = peek_or_null(in);
        if (!(c == '-' || is_digit(c)) || in.p_ == in.end_) return Err(error(in, Code::ExpectedNumericKey));
        auto n = any_number(in);
        if (!n) return Err(std::move(n).error());
        auto v = visit_unsigned(*n, max, width);
        if (!v) return Err(fix(in, std::move(v).error()));
        if (peek_or_null(in) != '"' || in.p_ == in.end_) return Err(peek_error(in, Code::ExpectedDoubleQuote));
        ++in.p_;
        return *v;
    }

    static JsonResult<std::uint64_t> visit_unsigned(const Num& n, std::uint64_t max, std::string_view expect) {
        if (n.kind == Num::U) {
            if (n.u > max) return Err(unpositioned(json_error::invalid_value(describe_num(n), expect)));
            return n.u;
        }
        if (n.kind == Num::I) return Err(unpositioned(json_error::invalid_value(describe_num(n), expect)));
        return Err(unpositioned(json_error::invalid_type(describe_num(n), expect)));
    }
};

namespace {
using T = JsonTextOps;

JsonResult<Num> value_number(const JsonValue& v, std::string_view expect) {
    switch (v.kind()) {
        case JsonValue::Kind::UInt: return Num{Num::U, v.as_uint(), 0, 0};
        case JsonValue::Kind::Int: return Num{Num::I, 0, v.as_int(), 0};
        case JsonValue::Kind::Float: return Num{Num::F, 0, 0, v.as_float()};
        default: return Err(unpositioned(json_error::invalid_type(json_error::describe(v), expect)));
    }
}

double num_to_double(const Num& n) {
    if (n.kind == Num::U) return static_cast<double>(n.u);
    if (n.kind == Num::I) return static_cast<double>(n.i);
    return n.f;
}

}  // namespace

// ------------------------------------------------------------------ JsonIn

JsonIn::JsonIn(std::string_view text)
    : route_(JsonRoute::Text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

JsonIn::JsonIn(const JsonValue& value) : route_(JsonRoute::Value), cur_(&value) {}

JsonError JsonIn::custom_error(std::string message) const { return unpositioned(std::move(message)); }

JsonResult<std::uint64_t> JsonIn::read_unsigned(std::uint64_t max, std::string_view expect) {
    if (is_text()) {
        auto n = T::number(*this, expect);
        if (!n) return Err(std::move(n).error());
        auto v = T::visit_unsigned(*n, max, expect);
        if (!v) return Err(T::fix(*this, std::move(v).error()));
        return *v;
    }
    auto n = value_number(*cur_, expect);
    if (!n) return Err(std::move(n).error());
    return T::visit_unsigned(*n, max, expect);
}

JsonResult<std::uint8_t> JsonIn::read_u8() {
    auto v = read_unsigned(0xFF, "u8");
    if (!v) return Err(std::move(v).error());
    return static_cast<std::uint8_t>(*v);
}
JsonResult<std::uint16_t> JsonIn::read_u16() {
    auto v = read_unsigned(0xFFFF, "u16");
    if (!v) return Err(std::move(v).error());
    return static_cast<std::uint16_t>(*v);
}
JsonResult<std::uint32_t> JsonIn::read_u32() {
    auto v = read_unsigned(0xFFFFFFFFu, "u32");
    if (!v) return Err(std::move(v).error());
    return static_cast<std::uint32_t>(*v);
}
JsonResult<std::uint64_t> JsonIn::read_u64() { return read_unsigned(UINT64_MAX, "u64"); }

JsonResult<std::int64_t> JsonIn::read_i64() {
    auto visit = [](const Num& n) -> JsonResult<std::int64_t> {
        if (n.kind == Num::I) return n.i;
        if (n.kind == Num::U) {
            if (n.u > static_cast<std::uint64_t>(INT64_MAX))
                return Err(unpositioned(json_error::invalid_value(describe_num(n), "i64")));
            return static_cast<std::int64_t>(n.u);
        }
        return Err(unpositioned(json_error::invalid_type(describe_num(n), "i64")));
    };
    if (is_text()) {
        auto n = T::number(*this, "i64");
        if (!n) return Err(std::move(n).error());
        auto v = visit(*n);
        if (!v) return Err(T::fix(*this, std::move(v).error()));
        return *v;
    }
    auto n = value_number(*cur_, "i64");
    if (!n) return Err(std::move(n).error());
    return visit(*n);
}

JsonResult<double> JsonIn::read_f64() {
    auto n = is_text() ? T::number(*this, "f64") : value_number(*cur_, "f64");
    if (!n) return Err(std::move(n).error());
    return num_to_double(*n);
}

JsonResult<float> JsonIn::read_f32() {
    auto n = is_text() ? T::number(*this, "f32") : value_number(*cur_, "f32");
    if (!n) return Err(std::move(n).error());
    float f;
    if (n->kind == Num::U) {
        f = static_cast<float>(n->u);
    } else if (n->kind == Num::I) {
        f = static_cast<float>(n->i);
    } else {
        constexpr double kFloatMax = 3.4028235677973366e+38;  // FLT_MAX and half an ulp: rounds to infinity
        if (std::fabs(n->f) >= kFloatMax) {
            JsonError e = unpositioned(json_error::invalid_value(describe_num(*n), "f32"));
            return Err(is_text() ? T::fix(*this, std::move(e)) : std::move(e));
        }
        f = static_cast<float>(n->f);
    }
    return f;
}

JsonResult<bool> JsonIn::read_bool() {
    if (!is_text()) {
        if (cur_->is_bool()) return cur_->as_bool();
        return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), "a boolean")));
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == 't') {
        ++p_;
        FV_JSON_TRY(T::ident(*this, "rue"));
        return true;
    }
    if (c == 'f') {
        ++p_;
        FV_JSON_TRY(T::ident(*this, "alse"));
        return false;
    }
    return Err(T::fix(*this, T::invalid_type(*this, "a boolean")));
}

JsonResult<std::string> JsonIn::read_string() {
    if (!is_text()) {
        if (cur_->is_string()) return cur_->as_string();
        return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), "a string")));
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == '"') {
        ++p_;
        auto s = T::str(*this);
        if (!s) return Err(std::move(s).error());
        return std::string(*s);
    }
    return Err(T::fix(*this, T::invalid_type(*this, "a string")));
}

JsonResult<bool> JsonIn::read_null() {
    if (!is_text()) return cur_->is_null();
    if (T::ws(*this) == 'n') {
        ++p_;
        FV_JSON_TRY(T::ident(*this, "ull"));
        return true;
    }
    return false;
}

JsonResult<void> JsonIn::read_unit() {
    if (!is_text()) {
        if (cur_->is_null()) return {};
        return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), "unit")));
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == 'n') {
        ++p_;
        return T::ident(*this, "ull");
    }
    return Err(T::fix(*this, T::invalid_type(*this, "unit")));
}

JsonResult<JsonValue> JsonIn::read_value() {
    if (!is_text()) return *cur_;
    return T::any(*this);
}

JsonResult<void> JsonIn::skip() {
    if (!is_text()) return {};
    return T::ignore(*this);
}

JsonPeek JsonIn::peek() {
    if (!is_text()) {
        switch (cur_->kind()) {
            case JsonValue::Kind::Null: return JsonPeek::Null;
            case JsonValue::Kind::Bool: return JsonPeek::Bool;
            case JsonValue::Kind::String: return JsonPeek::String;
            case JsonValue::Kind::Array: return JsonPeek::Array;
            case JsonValue::Kind::Object: return JsonPeek::Object;
            default: return JsonPeek::Number;
        }
    }
    const int c = T::ws(*this);
    switch (c) {
        case 'n': return JsonPeek::Null;
        case 't': case 'f': return JsonPeek::Bool;
        case '"': return JsonPeek::String;
        case '[': return JsonPeek::Array;
        case '{': return JsonPeek::Object;
        default: return (c == '-' || is_digit(c)) ? JsonPeek::Number : JsonPeek::Invalid;
    }
}

JsonResult<void> JsonIn::finish() {
    if (!is_text()) return {};
    if (T::ws(*this) >= 0) return Err(T::peek_error(*this, Code::TrailingCharacters));
    return {};
}

// ---- arrays

JsonResult<void> JsonIn::read_array(ElementFn each, std::string_view expect) {
    if (!is_text()) {
        if (!cur_->is_array())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), expect)));
        const JsonValue* self = cur_;
        const auto& items = self->as_array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            cur_ = &items[i];
            auto r = each(*this, i);
            cur_ = self;
            if (!r) return r;
        }
        return {};
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c != '[') return Err(T::fix(*this, T::invalid_type(*this, expect)));
    FV_JSON_TRY(T::enter(*this));
    auto visit = [&]() -> JsonResult<void> {
        bool first = true;
        for (std::size_t i = 0;; ++i) {
            auto more = T::has_next(*this, first);
            if (!more) return Err(std::move(more).error());
            if (!*more) return {};
            FV_JSON_TRY(each(*this, i));
        }
    };
    return T::close(*this, visit(), true);
}

JsonResult<void> JsonIn::read_tuple(std::size_t n, std::string_view expect, ElementFn each) {
    if (!is_text()) {
        if (!cur_->is_array())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), expect)));
        const JsonValue* self = cur_;
        const auto& items = self->as_array();
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= items.size()) return Err(unpositioned(json_error::invalid_length(i, expect)));
            cur_ = &items[i];
            auto r = each(*this, i);
            cur_ = self;
            if (!r) return r;
        }
        if (items.size() > n) return Err(unpositioned(too_many_elements(items.size(), n, tagged_content_)));
        return {};
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c != '[') return Err(T::fix(*this, T::invalid_type(*this, expect)));
    FV_JSON_TRY(T::enter(*this));
    auto visit = [&]() -> JsonResult<void> {
        bool first = true;
        for (std::size_t i = 0; i < n; ++i) {
            auto more = T::has_next(*this, first);
            if (!more) return Err(std::move(more).error());
            if (!*more) return Err(unpositioned(json_error::invalid_length(i, expect)));
            FV_JSON_TRY(each(*this, i));
        }
        return T::rest_of_tagged_content(*this, first, n);
    };
    return T::close(*this, visit(), true);
}

// ---- records

JsonResult<void> JsonIn::read_record(const JsonRecordSpec& record_spec, ElementFn field) {
    const std::size_t n = record_spec.fields.size();
    auto from_array_end = [&](std::size_t i) -> JsonResult<void> {
        for (std::size_t j = i; j < n; ++j) {
            if (record_spec.fields[j].kind != JsonFieldKind::Defaulted)
                return Err(unpositioned(json_error::invalid_length(j, with_elements(record_spec))));
        }
        return {};
    };
    if (!is_text()) {
        const JsonValue* self = cur_;
        if (self->is_array() && record_spec.accepts_array) {
            const auto& items = self->as_array();
            for (std::size_t i = 0; i < n; ++i) {
                if (i >= items.size()) return from_array_end(i);
                cur_ = &items[i];
                auto r = field(*this, i);
                cur_ = self;
                if (!r) return r;
            }
            if (items.size() > n) return Err(unpositioned(too_many_elements(items.size(), n, tagged_content_)));
            return {};
        }
        if (self->is_object()) {
            SeenSet seen(n);
            for (const auto& [name, value] : self->as_object()) {
                const std::size_t i = match_field(record_spec, name);
                if (i == npos) continue;
                if (seen.test_and_set(i)) return Err(unpositioned(json_error::duplicate_field(record_spec.fields[i].name)));
                cur_ = &value;
                auto r = field(*this, i);
                cur_ = self;
                if (!r) return r;
            }
            return missing_check(record_spec, seen);
        }
        return Err(unpositioned(json_error::invalid_type(json_error::describe(*self), record_spec.expecting)));
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == '[' && record_spec.accepts_array) {
        FV_JSON_TRY(T::enter(*this));
        auto visit = [&]() -> JsonResult<void> {
            bool first = true;
            for (std::size_t i = 0; i < n; ++i) {
                auto more = T::has_next(*this, first);
                if (!more) return Err(std::move(more).error());
                if (!*more) return from_array_end(i);
                FV_JSON_TRY(field(*this, i));
            }
            return T::rest_of_tagged_content(*this, first, n);
        };
        return T::close(*this, visit(), true);
    }
    if (c == '{') {
        FV_JSON_TRY(T::enter(*this));
        auto visit = [&]() -> JsonResult<void> {
            SeenSet seen(n);
            bool first = true;
            while (true) {
                auto k = T::next_key(*this, first);
                if (!k) return Err(std::move(k).error());
                if (*k == '}') break;
                ++p_;
                auto name = T::str(*this);
                if (!name) return Err(std::move(name).error());
                const std::size_t i = match_field(record_spec, *name);
                if (i == npos) {
                    FV_JSON_TRY(T::colon(*this));
                    FV_JSON_TRY(T::ignore(*this));
                    continue;
                }
                if (seen.test_and_set(i)) return Err(unpositioned(json_error::duplicate_field(record_spec.fields[i].name)));
                FV_JSON_TRY(T::colon(*this));
                FV_JSON_TRY(field(*this, i));
            }
            return missing_check(record_spec, seen);
        };
        return T::close(*this, visit(), false);
    }
    return Err(T::fix(*this, T::invalid_type(*this, record_spec.expecting)));
}

// ---- maps

JsonResult<void> JsonIn::read_id_map(std::uint64_t max, std::string_view width,
                                     FnRef<JsonResult<void>(JsonIn&, std::uint64_t)> each) {
    if (!is_text()) {
        const JsonValue* self = cur_;
        if (!self->is_object())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*self), "a map")));
        for (const auto& [name, value] : self->as_object()) {
            // The key's text is read like a document of its own: its errors
            // carry positions inside the key.
            JsonIn key{std::string_view(name)};
            const int c = key.p_ < key.end_ ? static_cast<unsigned char>(*key.p_) : 0;
            if (!(c == '-' || is_digit(c)))
                return Err(unpositioned(code_text(Code::ExpectedNumericKey)));
            auto k = key.read_unsigned(max, width);
            if (!k) return Err(std::move(k).error());
            if (key.p_ != key.end_) return Err(unpositioned(code_text(Code::ExpectedNumericKey)));
            cur_ = &value;
            auto r = each(*this, *k);
            cur_ = self;
            if (!r) return r;
        }
        return {};
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c != '{') return Err(T::fix(*this, T::invalid_type(*this, "a map")));
    FV_JSON_TRY(T::enter(*this));
    auto visit = [&]() -> JsonResult<void> {
        bool first = true;
        while (true) {
            auto k = T::next_key(*this, first);
            if (!k) return Err(std::move(k).error());
            if (*k == '}') return {};
            auto key = T::numeric_key(*this, max, width);
            if (!key) return Err(std::move(key).error());
            FV_JSON_TRY(T::colon(*this));
            FV_JSON_TRY(each(*this, *key));
        }
    };
    return T::close(*this, visit(), false);
}

JsonResult<void> JsonIn::read_text_map(FnRef<JsonResult<void>(JsonIn&, std::string_view)> each) {
    if (!is_text()) {
        const JsonValue* self = cur_;
        if (!self->is_object())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*self), "a map")));
        for (const auto& [name, value] : self->as_object()) {
            cur_ = &value;
            auto r = each(*this, name);
            cur_ = self;
            if (!r) return r;
        }
        return {};
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c != '{') return Err(T::fix(*this, T::invalid_type(*this, "a map")));
    FV_JSON_TRY(T::enter(*this));
    auto visit = [&]() -> JsonResult<void> {
        bool first = true;
        std::string key;
        while (true) {
            auto k = T::next_key(*this, first);
            if (!k) return Err(std::move(k).error());
            if (*k == '}') return {};
            ++p_;
            auto s = T::str(*this);
            if (!s) return Err(std::move(s).error());
            key.assign(*s);
            FV_JSON_TRY(T::colon(*this));
            FV_JSON_TRY(each(*this, key));
        }
    };
    return T::close(*this, visit(), false);
}

// ---- enumerations

JsonResult<std::size_t> JsonIn::read_unit_enum(std::span<const std::string_view> names) {
    std::size_t found = npos;
    auto r = read_enum(names, [&](JsonIn& in, std::size_t i, bool payload) -> JsonResult<void> {
        found = i;
        if (payload) return in.read_unit();
        return {};
    });
    if (!r) return Err(std::move(r).error());
    return found;
}

JsonResult<void> JsonIn::read_enum(std::span<const std::string_view> names,
                                   FnRef<JsonResult<void>(JsonIn&, std::size_t, bool)> each) {
    if (!is_text()) {
        const JsonValue* self = cur_;
        std::string_view name;
        const JsonValue* payload = nullptr;
        if (self->is_string()) {
            name = self->as_string();
        } else if (self->is_object()) {
            const auto& o = self->as_object();
            if (o.size() != 1)
                return Err(unpositioned(json_error::invalid_value("map", "map with a single key")));
            name = o[0].first;
            payload = &o[0].second;
        } else {
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*self), "string or map")));
        }
        const std::size_t i = match_name(names, name);
        if (i == npos) return Err(unpositioned(json_error::unknown_variant(name, names)));
        if (payload) cur_ = payload;
        auto r = each(*this, i, payload != nullptr);
        cur_ = self;
        return r;
    }
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == '"') {
        ++p_;
        auto s = T::str(*this);
        if (!s) return Err(std::move(s).error());
        const std::size_t i = match_name(names, *s);
        if (i == npos) return Err(T::fix(*this, unpositioned(json_error::unknown_variant(*s, names))));
        return each(*this, i, false);
    }
    if (c != '{') return Err(T::peek_error(*this, Code::ExpectedValue));
    FV_JSON_TRY(T::enter(*this));
    const int k = T::ws(*this);
    if (k < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (k != '"') return Err(T::fix(*this, T::invalid_type(*this, "variant identifier")));
    ++p_;
    auto s = T::str(*this);
    if (!s) return Err(std::move(s).error());
    const std::size_t i = match_name(names, *s);
    if (i == npos) return Err(T::fix(*this, unpositioned(json_error::unknown_variant(*s, names))));
    FV_JSON_TRY(T::colon(*this));
    FV_JSON_TRY(each(*this, i, true));
    --depth_;
    const int e = T::ws(*this);
    if (e == '}') {
        ++p_;
        return {};
    }
    if (e < 0) return Err(T::error(*this, Code::EofObject));
    return Err(T::error(*this, Code::ExpectedValue));
}

JsonResult<void> JsonIn::read_tagged(std::string_view tag, std::string_view expecting,
                                     std::span<const std::string_view> names,
                                     FnRef<JsonResult<void>(JsonIn&, std::size_t)> each) {
    // The variant's members are read from the object as a value: what is read
    // after the tag is known is the object without it.
    auto from_value = [&](const JsonValue& v) -> JsonResult<void> {
        if (v.is_object()) {
            const JsonValue* t = v.find(tag);
            if (!t) return Err(unpositioned(json_error::missing_field(tag)));
            if (!t->is_string())
                return Err(unpositioned(json_error::invalid_type(json_error::describe(*t), "variant identifier")));
            const std::size_t i = match_name(names, t->as_string());
            if (i == npos) return Err(unpositioned(json_error::unknown_variant(t->as_string(), names)));
            JsonIn content(v);
            content.tagged_content_ = true;
            return each(content, i);
        }
        if (v.is_array()) {
            const auto& items = v.as_array();
            if (items.empty()) return Err(unpositioned(json_error::missing_field(tag)));
            if (!items[0].is_string())
                return Err(unpositioned(
                    json_error::invalid_type(json_error::describe(items[0]), "variant identifier")));
            const std::size_t i = match_name(names, items[0].as_string());
            if (i == npos) return Err(unpositioned(json_error::unknown_variant(items[0].as_string(), names)));
            JsonValue rest(JsonValue::Array(items.begin() + 1, items.end()));
            JsonIn content(rest);
            content.tagged_content_ = true;
            return each(content, i);
        }
        return Err(unpositioned(json_error::invalid_type(json_error::describe(v), expecting)));
    };
    if (!is_text()) return from_value(*cur_);
    const int c = T::ws(*this);
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c != '{' && c != '[') return Err(T::fix(*this, T::invalid_type(*this, expecting)));
    // Errors found once the tag is known come from the buffered members in
    // the original reader; positions inside them mean nothing to the reader of
    // the whole text, so the enclosing value places them.
    auto strip = [](JsonResult<void> r) -> JsonResult<void> {
        if (r) return r;
        JsonError e = std::move(r).error();
        e.line = 0;
        e.column = 0;
        return Err(std::move(e));
    };
    if (c == '[') {
        auto v = T::any(*this);
        if (!v) return Err(std::move(v).error());
        return strip(from_value(*v));
    }
    // First pass: find the tag (refusing it twice) and check the syntax of
    // the whole object; then read the members again for the variant, in text
    // order and with duplicates refused, the tag being an unknown member.
    const char* start = p_;
    FV_JSON_TRY(T::enter(*this));
    std::size_t variant = npos;
    auto scan = [&]() -> JsonResult<void> {
        bool first = true;
        while (true) {
            auto k = T::next_key(*this, first);
            if (!k) return Err(std::move(k).error());
            if (*k == '}') break;
            ++p_;
            auto name = T::str(*this);
            if (!name) return Err(std::move(name).error());
            const bool is_tag = *name == tag;
            if (is_tag && variant != npos) return Err(unpositioned(json_error::duplicate_field(tag)));
            FV_JSON_TRY(T::colon(*this));
            if (!is_tag) {
                FV_JSON_TRY(T::ignore(*this));
                continue;
            }
            const int q = T::ws(*this);
            if (q < 0) return Err(T::peek_error(*this, Code::EofValue));
            if (q != '"') return Err(T::fix(*this, T::invalid_type(*this, "variant identifier")));
            ++p_;
            auto id = T::str(*this);
            if (!id) return Err(std::move(id).error());
            variant = match_name(names, *id);
            if (variant == npos) return Err(T::fix(*this, unpositioned(json_error::unknown_variant(*id, names))));
        }
        if (variant == npos) return Err(unpositioned(json_error::missing_field(tag)));
        return {};
    };
    FV_JSON_TRY(T::close(*this, scan(), false));
    const char* after = p_;
    const int depth = depth_;
    p_ = start;
    const bool was_content = tagged_content_;
    tagged_content_ = true;
    auto r = strip(each(*this, variant));
    tagged_content_ = was_content;
    p_ = after;
    depth_ = depth;
    return r;
}

// ------------------------------------------------------------------ entries

JsonResult<JsonValue> parse_json_detailed(std::string_view text) {
    if (!is_valid_utf8(text)) return Err(JsonError{"stream did not contain valid UTF-8", 0, 0});
    JsonIn in(text);
    auto v = in.read_value();
    if (!v) return v;
    FV_JSON_TRY(in.finish());
    return v;
}

Result<JsonValue> parse_json(std::string_view text) {
    auto v = parse_json_detailed(text);
    if (!v) return Err(v.error().text());
    return std::move(*v);
}

Result<void> read_json_text(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    if (!is_valid_utf8(text)) return Err(std::string("stream did not contain valid UTF-8"));
    JsonIn in(text);
    auto r = fn(in);
    if (!r) return Err(r.error().text());
    auto f = in.finish();
    if (!f) return Err(f.error().text());
    return {};
}

Result<void> read_json_value(const JsonValue& value, FnRef<JsonResult<void>(JsonIn&)> fn) {
    JsonIn in(value);
    auto r = fn(in);
    if (!r) return Err(r.error().text());
    return {};
}

// ------------------------------------------------------------------ json_read

JsonResult<void> json_read(JsonIn& in, bool& out) {
    auto v = in.read_bool();
    if (!v) return Err(std::move(v).error());
    out = *v;
    return {};
}

#define FV_JSON_READ_SCALAR(type, method)                \
    JsonResult<void> json_read(JsonIn& in, type& out) {  \
        auto v = in.method();                            \
        if (!v) return Err(std::move(v).error());        \
        out = std::move(*v);                             \
        return {};                                       \
    }
FV_JSON_READ_SCALAR(std::uint8_t, read_u8)
FV_JSON_READ_SCALAR(std::uint16_t, read_u16)
FV_JSON_READ_SCALAR(std::uint32_t, read_u32)
FV_JSON_READ_SCALAR(std::uint64_t, read_u64)
FV_JSON_READ_SCALAR(std::int64_t, read_i64)
FV_JSON_READ_SCALAR(double, read_f64)
FV_JSON_READ_SCALAR(float, read_f32)
FV_JSON_READ_SCALAR(std::string, read_string)
FV_JSON_READ_SCALAR(JsonValue, read_value)
#undef FV_JSON_READ_SCALAR

}  // namespace ferrovanta
