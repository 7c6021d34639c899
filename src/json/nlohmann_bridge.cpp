#include "json/nlohmann_bridge.h"

#include "json/reader.h"
#include "json/writer.h"

namespace ferrovanta {

nlohmann::json to_nlohmann(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: return nullptr;
        case JsonValue::Kind::Bool: return v.as_bool();
        case JsonValue::Kind::UInt: return v.as_uint();
        case JsonValue::Kind::Int: return v.as_int();
        case JsonValue::Kind::Float: return v.as_float();
        case JsonValue::Kind::String: return v.as_string();
        case JsonValue::Kind::Array: {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : v.as_array()) a.push_back(to_nlohmann(e));
            return a;
        }
        case JsonValue::Kind::Object: {
            nlohmann::json o = nlohmann::json::object();
            for (const auto& [k, e] : v.as_object()) o[k] = to_nlohmann(e);
            return o;
        }
    }
    return nullptr;
}

JsonValue from_nlohmann(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return JsonValue(j.get<bool>());
        case nlohmann::json::value_t::number_unsigned: return JsonValue(j.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return JsonValue(j.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return JsonValue(j.get<double>());
        case nlohmann::json::value_t::string: return JsonValue(j.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            JsonValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(from_nlohmann(e));
            return JsonValue(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            JsonValue::Object o;
            o.reserve(j.size());
            for (const auto& [k, e] : j.items()) o.emplace_back(k, from_nlohmann(e));
            return JsonValue::object(std::move(o));
        }
        default: return JsonValue();
    }
}

Result<nlohmann::json> parse_json_nlohmann(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return Err(std::move(v).error());
    return to_nlohmann(*v);
}

void write_nlohmann(JsonWriter& w, const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: w.null(); break;
        case nlohmann::json::value_t::boolean: w.boolean(j.get<bool>()); break;
        case nlohmann::json::value_t::number_unsigned: w.u64(j.get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_integer: w.i64(j.get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_float: w.f64(j.get<double>()); break;
        case nlohmann::json::value_t::string: w.string(j.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::binary: w.null(); break;
        case nlohmann::json::value_t::array:
            w.begin_array();
            for (const auto& e : j) write_nlohmann(w, e);
            w.end_array();
            break;
        case nlohmann::json::value_t::object:
            w.begin_object();
            for (const auto& [k, e] : j.items()) {
                w.key(k);
                write_nlohmann(w, e);
            }
            w.end_object();
            break;
    }
}

std::string to_json_text(const nlohmann::json& j) {
    std::string out;
    JsonWriter w(out);
    write_nlohmann(w, j);
    return out;
}

}  // namespace ferrovanta
