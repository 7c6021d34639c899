// Enumerations on both routes: plain names, externally tagged variants
// ("Name" or {"Name": payload}) and internally tagged records (a "type"
// member anywhere among the others, the rest buffered and read as a record).

#include "json/reader.h"

#include "json/fast_ops.h"
#include "json/text_scanner.h"

namespace ferrovanta {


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
    if (fast_) return JsonFastOps::read_enum(*this, names, each);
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
    if (fast_) {
        // As below: an array is read as a value; an object's tag is found
        // first, then the same object is read as the variant's content.
        JsonResult<void> r;
        const JsonPeek kind = JsonFastOps::peek(*this);
        if (kind == JsonPeek::Array) {
            auto v = JsonFastOps::read_value(*this);
            if (!v) return Err(std::move(v).error());
            r = from_value(*v);
        } else if (kind == JsonPeek::Object) {
            auto variant = JsonFastOps::tag_of(*this, tag, names);
            if (!variant) return Err(std::move(variant).error());
            const bool was_content = tagged_content_;
            tagged_content_ = true;
            r = each(*this, *variant);
            tagged_content_ = was_content;
        } else {
            return Err(JsonFastOps::decline(*this));
        }
        if (!r) return Err(JsonFastOps::decline(*this));
        return r;
    }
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

}  // namespace ferrovanta
