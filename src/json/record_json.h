#pragma once
// The walkers of a record description (json/record.h): writing (compact or
// pretty, declaration order, empty rows left out where the row says so),
// reading on both routes (by the rows' reading rules, through
// JsonIn::read_record), the event value and the finiteness check. Included by
// the _json.cpp files only, where FV_JSON_RECORD_CODEC instantiates them once
// per record.

#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "json/record.h"

namespace ferrovanta {

namespace record_detail {

template <class M>
    requires IsOptional<M>::value || requires(const M& m) { m.empty(); }
bool is_empty_value(const M& v) {
    if constexpr (IsOptional<M>::value) return !v.has_value();
    else return v.empty();
}

template <class Row, class T>
bool skipped(const Row& row, const T& record) {
    using Codec = typename Row::codec;
    if constexpr (!std::is_void_v<Codec> && requires { Codec::omit(record.*row.member); }) {
        return Codec::omit(record.*row.member);
    } else if constexpr (requires { is_empty_value(record.*row.member); }) {
        return row.omit == JsonOmit::WhenEmpty && is_empty_value(record.*row.member);
    } else if constexpr (std::is_arithmetic_v<typename Row::member_type>) {
        return row.omit == JsonOmit::WhenZero && record.*row.member == 0;
    } else {
        return false;
    }
}

template <class Row, class M>
void write_member(JsonWriter& w, const M& v) {
    if constexpr (std::is_void_v<typename Row::codec>) json_write(w, v);
    else Row::codec::write(w, v);
}

template <class Row, class M>
JsonResult<void> read_member(JsonIn& in, M& v) {
    if constexpr (std::is_void_v<typename Row::codec>) return in.read(v);
    else return Row::codec::read(in, v);
}

template <class Row, class M>
JsonValue member_value(const M& v) {
    if constexpr (std::is_void_v<typename Row::codec>) return to_value(v);
    else return Row::codec::value(v);
}

template <class T, std::size_t... I>
void write_rows(JsonWriter& w, const T& record, std::index_sequence<I...>) {
    constexpr auto& d = JsonDescription<T>::record;
    auto one = [&](const auto& row) {
        if (skipped(row, record)) return;
        w.key(row.field.name);
        write_member<std::remove_cvref_t<decltype(row)>>(w, record.*row.member);
    };
    (one(std::get<I>(d.members)), ...);
}

template <class T, std::size_t... I>
JsonResult<void> read_row(JsonIn& in, T& record, std::size_t index, std::index_sequence<I...>) {
    constexpr auto& d = JsonDescription<T>::record;
    JsonResult<void> r;
    (void)((index == I ? (r = read_member<std::tuple_element_t<I, std::remove_cvref_t<decltype(d.members)>>>(
                              in, record.*std::get<I>(d.members).member),
                          true)
                       : false) ||
           ...);
    return r;
}

template <class T, std::size_t... I>
JsonValue value_rows(const T& record, std::index_sequence<I...>) {
    constexpr auto& d = JsonDescription<T>::record;
    JsonValue::Object members;
    members.reserve(sizeof...(I));
    auto one = [&](const auto& row) {
        if (skipped(row, record)) return;
        members.emplace_back(std::string(row.field.name),
                             member_value<std::remove_cvref_t<decltype(row)>>(record.*row.member));
    };
    (one(std::get<I>(d.members)), ...);
    return JsonValue::object(std::move(members));
}

template <class T, std::size_t... I>
bool finite_rows(const T& record, std::index_sequence<I...>) {
    constexpr auto& d = JsonDescription<T>::record;
    return (all_finite(record.*std::get<I>(d.members).member) && ...);
}

template <class T>
inline constexpr auto kFields = JsonDescription<T>::record.fields();

template <class T>
inline constexpr JsonRecordSpec kSpec{JsonDescription<T>::record.expecting, kFields<T>,
                                      JsonDescription<T>::record.accepts_array};

template <class T>
using Rows = std::make_index_sequence<std::remove_cvref_t<decltype(JsonDescription<T>::record)>::size>;

}  // namespace record_detail

// The rows alone, into an object the caller opened (records written with
// more keys of their own, variants with their tag).
template <JsonDescribed T>
void write_described_fields(JsonWriter& w, const T& record) {
    record_detail::write_rows(w, record, record_detail::Rows<T>{});
}

template <JsonDescribed T>
void write_described(JsonWriter& w, const T& record) {
    w.begin_object();
    record_detail::write_rows(w, record, record_detail::Rows<T>{});
    w.end_object();
}

template <JsonDescribed T>
JsonResult<void> read_described(JsonIn& in, T& record) {
    constexpr bool kChecked = requires(JsonIn& i, const T& t) { JsonDescription<T>::check(i, t); };
    if constexpr (JsonDescription<T>::record.whole) {
        T fresh{};
        auto r = in.read_record(record_detail::kSpec<T>, [&](JsonIn& field_in, std::size_t index) {
            return record_detail::read_row(field_in, fresh, index, record_detail::Rows<T>{});
        });
        if (!r) return r;
        if constexpr (kChecked) FV_JSON_TRY(JsonDescription<T>::check(in, fresh));
        std::apply([&](const auto&... row) { ((record.*row.member = std::move(fresh.*row.member)), ...); },
                   JsonDescription<T>::record.members);
        return {};
    } else {
        auto r = in.read_record(record_detail::kSpec<T>, [&](JsonIn& field_in, std::size_t index) {
            return record_detail::read_row(field_in, record, index, record_detail::Rows<T>{});
        });
        if constexpr (kChecked) {
            if (r) return JsonDescription<T>::check(in, record);
        }
        return r;
    }
}

template <JsonDescribed T>
JsonValue described_value(const T& record) {
    return record_detail::value_rows(record, record_detail::Rows<T>{});
}

template <JsonDescribed T>
bool described_finite(const T& record) {
    return record_detail::finite_rows(record, record_detail::Rows<T>{});
}

// ---------------------------------------------------------------- tagged variants
// A std::variant of described records, written as one object: the tag member
// ("type") naming the alternative first, then that alternative's rows. Read
// with the tag anywhere among the members (JsonIn::read_tagged), each
// alternative by its own description; `names` holds the tags in the
// variant's order.

template <class Variant>
void write_tagged_described(JsonWriter& w, std::string_view tag, std::span<const std::string_view> names,
                            const Variant& v) {
    w.begin_object();
    w.field_string(tag, names[v.index()]);
    std::visit([&](const auto& alternative) { write_described_fields(w, alternative); }, v);
    w.end_object();
}

template <class Variant>
JsonValue tagged_described_value(std::string_view tag, std::span<const std::string_view> names, const Variant& v) {
    JsonValue out = std::visit([](const auto& alternative) { return described_value(alternative); }, v);
    out.set(tag, JsonValue(names[v.index()]));
    return out;
}

namespace record_detail {
template <class Variant, std::size_t... I>
JsonResult<void> read_alternative(JsonIn& in, std::size_t index, Variant& out, std::index_sequence<I...>) {
    JsonResult<void> r;
    auto one = [&](auto constant) {
        std::variant_alternative_t<decltype(constant)::value, Variant> alternative{};
        r = read_described(in, alternative);
        if (r) out = std::move(alternative);
    };
    (void)((index == I ? (one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    return r;
}
}  // namespace record_detail

// `out` is only replaced when the whole alternative was read.
template <class Variant>
JsonResult<void> read_tagged_described(JsonIn& in, std::string_view tag, std::string_view expecting,
                                       std::span<const std::string_view> names, Variant& out) {
    return in.read_tagged(tag, expecting, names, [&](JsonIn& content, std::size_t index) {
        return record_detail::read_alternative(content, index, out,
                                               std::make_index_sequence<std::variant_size_v<Variant>>{});
    });
}

// Defines the four functions FV_JSON_RECORD declares, from the description.
#define FV_JSON_RECORD_CODEC(T)                                                  \
    FV_JSON_RECORD_WRITE_CODEC(T)                                                \
    ::ferrovanta::JsonResult<void> json_read(::ferrovanta::JsonIn& in, T& v) {  \
        return ::ferrovanta::read_described(in, v);                              \
    }

// All but json_read, for a record whose reading needs a rule of its own
// around the described one (see SceneryPoint).
#define FV_JSON_RECORD_WRITE_CODEC(T)                                                                    \
    void json_write(::ferrovanta::JsonWriter& w, const T& v) { ::ferrovanta::write_described(w, v); }     \
    ::ferrovanta::JsonValue json_value(const T& v) { return ::ferrovanta::described_value(v); }           \
    bool json_finite(const T& v) { return ::ferrovanta::described_finite(v); }

}  // namespace ferrovanta
