/*
 * One walk over the described fields of a record serves two sinks: TextSink streams members
 * straight to a JsonWriter, and ValueSink collects them in a JsonValue object. write_record and
 * to_value are the entry points. The value side picks a branch by type at compile time and
 * recurses through containers and nested records, while the text side leaves nested values to
 * their json_write overloads.
 */
#pragma once
// Turns the record descriptions of describe.h into JSON: text through the
// JsonWriter (declaration order, compact or pretty) and JsonValue trees for page
// events (member names in byte order, non-finite numbers as null).

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "infra/describe.h"
#include "json/reader.h"

namespace ferrovanta {

namespace describe::detail {

// These traits match the plain type, not a const one. The functions below take const T&, so T is
// deduced without the const and the match works.
template <class T>
struct IsId : std::false_type {};
template <class Tag, class Rep>
struct IsId<Id<Tag, Rep>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
// Comparator and allocator stay free parameters, so a map with its own ordering still counts as a
// map.
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

// JSON member names are strings, so a numeric key is spelled out in decimal: an id with value 12
// becomes "12".
template <class K>
std::string key_text(const K& key) {
    if constexpr (IsId<K>::value) {
        return std::to_string(key.value);  // integers: no locale involved
    } else if constexpr (std::is_integral_v<K>) {
        return std::to_string(key);
    } else {
        return std::string(key);
    }
}

template <class T>
void put(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, Name>) {
        w.string(v.text);
    } else {
        json_write(w, v);
    }
}

struct TextSink {
    JsonWriter& w;
    template <class T>
    void field(std::string_view key, const T& v) {
        w.key(key);
        put(w, v);
    }
};

// Declared ahead because ValueSink::field calls it, while its own record branch needs ValueSink.
template <class T>
JsonValue value_of(const T& v);

struct ValueSink {
    JsonValue& object;
    template <class T>
    void field(std::string_view key, const T& v) {
        object.set(key, value_of(v));
    }
};

template <class T>
JsonValue value_of(const T& v) {
    // bool has to be tested before the integral branch, since it is an integral type too and true
    // would otherwise become the number 1.
    if constexpr (std::is_same_v<T, bool>) {
        return JsonValue(v);
    } else if constexpr (std::is_integral_v<T>) {
        return JsonValue(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        // JSON has no notation for NaN or infinity.
        return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(nullptr);
    } else if constexpr (IsId<T>::value) {
        return JsonValue(static_cast<std::uint64_t>(v.value));
    } else if constexpr (std::is_same_v<T, Name>) {
        return JsonValue(v.text);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return JsonValue(std::string_view(v));
    } else if constexpr (IsOptional<T>::value) {
        // An absent value still yields an element, so a list of optionals keeps its positions.
        return v ? value_of(*v) : JsonValue(nullptr);
    } else if constexpr (IsVector<T>::value) {
        JsonValue out = JsonValue::array();
        for (const auto& e : v) out.push_back(value_of(e));
        return out;
    } else if constexpr (IsPair<T>::value) {
        // A pair becomes a two-element array: a list holding (7, 1) and (8, 0) gives
        // [[7,1],[8,0]].
        return JsonValue(JsonValue::Array{value_of(v.first), value_of(v.second)});
    } else if constexpr (std::is_same_v<T, PathSegment>) {
        return JsonValue(JsonValue::Array{value_of(v.track_id), value_of(v.path_id), value_of(v.from), value_of(v.to)});
    } else if constexpr (IsMap<T>::value) {
        JsonValue out = JsonValue::object();
        for (const auto& [k, e] : v) out.set(key_text(k), value_of(e));
        return out;
    } else {
        // The condition depends on T, so it stops the build only when a type that no branch above
        // accepts is really used.
        static_assert(is_record<T>, "no JSON form for this type");
        JsonValue out = JsonValue::object();
        ValueSink sink{out};
        fields(sink, v);
        return out;
    }
}

}  // namespace describe::detail

// Writes a described record as an object, members in declaration order.
template <class T>
    requires describe::is_record<T>
void write_record(JsonWriter& w, const T& record) {
    w.begin_object();
    // The sink writes members only; the braces come from the calls around it.
    describe::detail::TextSink sink{w};
    describe::fields(sink, record);
    w.end_object();
}

// The event value of a network record, or of a list, id map or optional of them.
template <class T>
JsonValue to_value(const T& v) {
    return describe::detail::value_of(v);
}

}  // namespace ferrovanta
