#pragma once
// Whether every number of a network record is finite. The writers write a NaN or
// an infinity as null, which no reader takes back for a number, so commands
// check a record with this before they store it: a saved file stays readable.

#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "infra/describe.h"

namespace ferrovanta {

namespace describe::detail {

template <class T>
bool finite(const T& v);

struct FiniteSink {
    bool ok = true;
    template <class T>
    void field(std::string_view, const T& v) {
        ok = ok && finite(v);
    }
};

template <class T>
bool finite(const T& v) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v);
    } else if constexpr (requires { v.has_value(); *v; }) {
        return !v.has_value() || finite(*v);
    } else if constexpr (requires { v.first; v.second; }) {
        return finite(v.first) && finite(v.second);
    } else if constexpr (requires { v.begin(); v.end(); } && !std::is_convertible_v<const T&, std::string_view>) {
        for (const auto& e : v)
            if (!finite(e)) return false;
        return true;
    } else if constexpr (is_record<T>) {
        FiniteSink sink;
        fields(sink, v);
        return sink.ok;
    } else {
        return true;  // integers, ids, texts, names
    }
}

}  // namespace describe::detail

template <class T>
bool all_finite(const T& record) {
    return describe::detail::finite(record);
}

}  // namespace ferrovanta
