#pragma once
// A parsed JSON value (the "value route"): null, boolean, unsigned or negative
// integer, float, string, array, or object. Numbers keep their kind as
// written: 3 is an unsigned integer, -3 a negative integer, 3.0 and -0 floats.
// Objects hold each name once, in ascending byte order of the names (a name
// written twice keeps its last value), so walks and writes come out sorted.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ferrovanta {

class JsonWriter;

class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;  // sorted by name, names unique

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    JsonValue(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
    JsonValue(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
    JsonValue(std::uint32_t u) : v_(static_cast<std::uint64_t>(u)) {}
    JsonValue(std::uint16_t u) : v_(static_cast<std::uint64_t>(u)) {}
    JsonValue(std::uint8_t u) : v_(static_cast<std::uint64_t>(u)) {}
    // Non-negative values are stored as unsigned, as the parser would.
    JsonValue(long i) : JsonValue(static_cast<long long>(i)) {}
    JsonValue(long long i);
    JsonValue(int i) : JsonValue(static_cast<long long>(i)) {}
    JsonValue(double d) : v_(d) {}
    JsonValue(const char* s) : v_(std::string(s)) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(std::string_view s) : v_(std::string(s)) {}
    JsonValue(Array a) : v_(std::move(a)) {}

    static JsonValue array() { return JsonValue(Array{}); }
    static JsonValue object() { JsonValue v; v.v_ = Object{}; return v; }
    // Takes members in any order; a repeated name keeps its last value.
    static JsonValue object(Object members);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors: only for the matching kind.
    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    double as_float() const { return std::get<double>(v_); }
    // Any number as a double.
    double as_number() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Object member lookup (nullptr when absent or not an object).
    const JsonValue* find(std::string_view name) const;
    JsonValue* find(std::string_view name);
    // Sets a member, keeping the order; turns a null into an object first.
    JsonValue& set(std::string_view name, JsonValue value);
    // Removes a member; returns whether it was there.
    bool erase(std::string_view name);
    // Appends to an array; turns a null into an array first.
    JsonValue& push_back(JsonValue value);

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

// Writes the value with the writer's layout; objects come out in name order.
void write_json_value(JsonWriter& w, const JsonValue& v);
// Compact text of a value.
std::string to_json_text(const JsonValue& v);

}  // namespace ferrovanta
