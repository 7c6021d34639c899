/*
 * Converts between JsonValue and nlohmann::json in both directions, and writes an nlohmann tree
 * through JsonWriter. Parsing runs parse_json first and converts the finished tree, so a text
 * exists briefly in both forms. The two converters recurse once per nesting level, while the
 * writer walks the tree with its own stack. to_json_text wraps that writer around a string.
 */
#include "json/nlohmann_bridge.h"

#include <vector>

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
            // Assigning through o[k] means that of two members with the same name the later one
            // wins; the order of the source object is not kept either.
            for (const auto& [k, e] : v.as_object()) o[k] = to_nlohmann(e);
            return o;
        }
    }
    // Each kind returns inside the switch; this return only gives the function a result on the
    // path after it.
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
            // Members arrive in nlohmann's own key order, so that becomes the order of the new
            // object.
            for (const auto& [k, e] : j.items()) o.emplace_back(k, from_nlohmann(e));
            return JsonValue::object(std::move(o));
        }
        // Covers null as well as nlohmann's binary and discarded types, which have no counterpart
        // here.
        default: return JsonValue();
    }
}

Result<nlohmann::json> parse_json_nlohmann(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return Err(std::move(v).error());
    return to_nlohmann(*v);
}

namespace {

void write_nlohmann_scalar(JsonWriter& w, const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: w.boolean(j.get<bool>()); break;
        case nlohmann::json::value_t::number_unsigned: w.u64(j.get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_integer: w.i64(j.get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_float: w.f64(j.get<double>()); break;
        case nlohmann::json::value_t::string: w.string(j.get_ref<const std::string&>()); break;
        // Callers handle arrays and objects first; whatever is neither a container nor listed
        // above is written as null.
        default: w.null(); break;
    }
}

}  // namespace

// An explicit stack rather than recursion, as for the program's own values.
void write_nlohmann(JsonWriter& w, const nlohmann::json& root) {
    // One open container and the next child to write. Both point into the caller's tree, which
    // must stay unchanged during the walk.
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::vector<Frame> stack;
    const nlohmann::json* j = &root;
    // Each turn writes the pending value j, if there is one, then picks the next child of the
    // innermost container or closes it. For [1,{"a":2}] the calls are begin_array, 1,
    // begin_object, key a, 2, end_object, end_array.
    for (;;) {
        if (j) {
            if (j->is_array()) {
                w.begin_array();
                stack.push_back({j, j->cbegin()});
            } else if (j->is_object()) {
                w.begin_object();
                stack.push_back({j, j->cbegin()});
            } else {
                write_nlohmann_scalar(w, *j);
            }
            j = nullptr;
        }
        // An empty stack means the root is complete; a scalar root gets here on the first turn.
        if (stack.empty()) return;
        Frame& top = stack.back();
        if (top.next != top.container->cend()) {
            // key() may be called on object iterators only; nlohmann throws for an array's.
            if (top.container->is_object()) w.key(top.next.key());
            j = &*top.next;
            // Step forward before the next turn, because pushing a nested container may reallocate
            // the stack and leave top dangling. j points into the tree, so it stays valid.
            ++top.next;
            continue;
        }
        if (top.container->is_array()) w.end_array();
        else w.end_object();
        stack.pop_back();
    }
}

std::string to_json_text(const nlohmann::json& j) {
    std::string out;
    JsonWriter w(out);
    write_nlohmann(w, j);
    return out;
}

}  // namespace ferrovanta
