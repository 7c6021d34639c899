/*
 * Builds, searches and writes JSON values. Object members sit in a vector sorted by name, which
 * find, set and erase search by halving, so an unordered member list has to pass through
 * object(Object) to be sorted and merged first. Writing walks the tree depth-first with its own
 * stack and drives a JsonWriter, which supplies the commas and layout; to_json_text runs that walk
 * into a local string.
 */
#include "json/value.h"

#include <algorithm>

#include "json/writer.h"

namespace ferrovanta {

namespace {

bool name_less(const JsonValue::Member& m, std::string_view name) { return std::string_view(m.first) < name; }

}  // namespace

// The sign picks the stored type: 5 is held as uint64_t, -5 as int64_t. Equality compares the
// variants, so a 5 kept as signed would differ from a 5 built from an unsigned.
JsonValue::JsonValue(long long i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i);
    else v_ = static_cast<std::int64_t>(i);
}

JsonValue JsonValue::object(Object members) {
    // Stable sort keeps text order among equal names, so the last one wins.
    if (!std::is_sorted(members.begin(), members.end(),
                        [](const Member& a, const Member& b) { return a.first < b.first; })) {
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.first < b.first; });
    }
    Object out;
    out.reserve(members.size());
    // Equal names are adjacent by now, so looking at the last kept member is enough: a=1, a=2, b=3
    // becomes a=2, b=3.
    for (auto& m : members) {
        if (!out.empty() && out.back().first == m.first) out.back().second = std::move(m.second);
        else out.push_back(std::move(m));
    }
    JsonValue v;
    v.v_ = std::move(out);
    return v;
}

// Integers beyond 2^53 may be rounded by the conversion. A non-number gives 0.0, which only kind()
// or is_number() tells apart from a real zero.
double JsonValue::as_number() const {
    switch (kind()) {
        case Kind::UInt: return static_cast<double>(as_uint());
        case Kind::Int: return static_cast<double>(as_int());
        case Kind::Float: return as_float();
        default: return 0.0;
    }
}

const JsonValue* JsonValue::find(std::string_view name) const {
    if (!is_object()) return nullptr;
    const auto& o = as_object();
    auto it = std::lower_bound(o.begin(), o.end(), name, name_less);
    // lower_bound returns the first name not less than the wanted one: with a and c stored,
    // searching for b lands on c, hence the equality test.
    if (it != o.end() && it->first == name) return &it->second;
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view name) {
    return const_cast<JsonValue*>(static_cast<const JsonValue&>(*this).find(name));
}

// Works on null or an object; for other kinds as_object() throws std::bad_variant_access. The
// returned reference points into the member vector, so a later insertion or removal can invalidate
// it.
JsonValue& JsonValue::set(std::string_view name, JsonValue value) {
    if (is_null()) v_ = Object{};
    auto& o = as_object();
    auto it = std::lower_bound(o.begin(), o.end(), name, name_less);
    if (it != o.end() && it->first == name) {
        it->second = std::move(value);
        return it->second;
    }
    // Inserting at the lower_bound position keeps the names sorted, which the binary searches
    // depend on.
    it = o.insert(it, Member(std::string(name), std::move(value)));
    return it->second;
}

bool JsonValue::erase(std::string_view name) {
    if (!is_object()) return false;
    auto& o = as_object();
    auto it = std::lower_bound(o.begin(), o.end(), name, name_less);
    if (it == o.end() || it->first != name) return false;
    o.erase(it);
    return true;
}

JsonValue& JsonValue::push_back(JsonValue value) {
    if (is_null()) v_ = Array{};
    auto& a = as_array();
    a.push_back(std::move(value));
    return a.back();
}

namespace {

void write_scalar(JsonWriter& w, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: w.null(); break;
        case JsonValue::Kind::Bool: w.boolean(v.as_bool()); break;
        case JsonValue::Kind::UInt: w.u64(v.as_uint()); break;
        case JsonValue::Kind::Int: w.i64(v.as_int()); break;
        case JsonValue::Kind::Float: w.f64(v.as_float()); break;
        case JsonValue::Kind::String: w.string(v.as_string()); break;
        // write_json_value opens containers itself and passes only scalars here.
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object: break;
    }
}

}  // namespace

// An explicit stack rather than recursion: however deep a value is, writing it
// never runs out of call stack.
void write_json_value(JsonWriter& w, const JsonValue& root) {
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const JsonValue* v = &root;
    // v is the value to write next, or null when the top frame should resume. For [1,[2]] the walk
    // opens the array, writes 1, returns to the frame, opens the inner array, writes 2, then
    // closes both as their frames run out.
    for (;;) {
        if (v) {
            if (v->is_array()) {
                w.begin_array();
                stack.push_back({v, 0});
            } else if (v->is_object()) {
                w.begin_object();
                stack.push_back({v, 0});
            } else {
                write_scalar(w, *v);
            }
            v = nullptr;
        }
        // A scalar root pushes no frame, so the walk ends here right after writing it.
        if (stack.empty()) return;
        Frame& top = stack.back();
        if (top.container->is_array()) {
            const auto& a = top.container->as_array();
            if (top.next < a.size()) {
                // The index moves on before descending, because opening a nested container pushes
                // a frame and may relocate the stack, leaving top dangling.
                v = &a[top.next++];
                continue;
            }
            w.end_array();
        } else {
            const auto& o = top.container->as_object();
            if (top.next < o.size()) {
                const auto& [k, e] = o[top.next++];
                w.key(k);
                v = &e;
                continue;
            }
            w.end_object();
        }
        stack.pop_back();
    }
}

std::string to_json_text(const JsonValue& v) {
    std::string out;
    JsonWriter w(out);
    write_json_value(w, v);
    return out;
}

}  // namespace ferrovanta
