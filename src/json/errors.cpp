// The error texts every reader shares, and how a reading error is shown.

#include <charconv>
#include <cmath>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace ferrovanta {

namespace json_error {

// Builds the wording of JSON reading errors as plain strings and keeps no state between calls. The
// describe functions turn a value into a short phrase for its kind, which fits the "found"
// argument of invalid_type and invalid_value; those join it to what was expected. JsonError::text
// then adds the position to a finished message, and width_name separately turns an integer limit
// into a type name.
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string invalid_length(std::size_t len, std::string_view expected) {
    // A 64-bit length has at most 20 digits, so it fits. to_chars writes no terminating zero,
    // hence the string is cut at r.ptr.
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

// The wording depends on the number of names: two are joined by "or", three or more follow "one
// of" with commas. The name goes in as it stands, without the escaping of describe_string.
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
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative, which would pass the control
    // test below; they are copied unchanged.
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
    // Room for the longest 64-bit value, 20 characters, sign included.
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
    // The buffer can be reused because append has already copied the line's digits.
    s.append(num, std::to_chars(num, num + sizeof num, column).ptr);
    return s;
}

namespace json_detail {
// Only the three exact limits get a narrower name; another limit, such as 1000, gives "u64".
std::string_view width_name(std::uint64_t max) {
    if (max == 0xFF) return "u8";
    if (max == 0xFFFF) return "u16";
    if (max == 0xFFFFFFFFu) return "u32";
    return "u64";
}
}  // namespace json_detail

}  // namespace ferrovanta
