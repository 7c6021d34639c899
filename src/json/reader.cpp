// JsonIn on both routes: scalars, arrays, records and maps, the
// whole-document entries and the json_read of scalars. The text scanner is
// json/text_scanner.h; enumerations and tagged records are json/tagged.cpp;
// the error texts are json/errors.cpp.

#include "json/reader.h"

#include "json/fast_ops.h"
#include "json/text_scanner.h"

namespace ferrovanta {

// ------------------------------------------------------------------ JsonIn

JsonIn::JsonIn(std::string_view text)
    : route_(JsonRoute::Text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

// Keeps only a pointer, so the value must outlive this reader. Nested reads move cur_ to a child
// and put it back afterwards.
JsonIn::JsonIn(const JsonValue& value) : route_(JsonRoute::Value), cur_(&value) {}

// The message comes back without a position. On the fast route the failure is also handed to
// JsonFastOps::decline, so that route learns of an error raised by a caller's own callback.
JsonError JsonIn::custom_error(std::string message) const {
    if (fast_) JsonFastOps::decline(*this);
    return unpositioned(std::move(message));
}

// Shared body of the unsigned reads: take a number, then check it against max, so 300 is turned
// down when max is 255. The expect text names the wanted type in errors. Only the text route
// passes a range error through T::fix, as a value in memory has no place in a text.
JsonResult<std::uint64_t> JsonIn::read_unsigned(std::uint64_t max, std::string_view expect) {
    if (fast_) return JsonFastOps::read_unsigned(*this, max);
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
    // The cast loses nothing, since read_unsigned has already held the number to 0xFF; the u16 and
    // u32 reads rely on their own limits in the same way.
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
    if (fast_) return JsonFastOps::read_i64(*this);
    // Shared by both routes, so it returns errors without a position and the text route completes
    // them. An unsigned 5 becomes 5; an unsigned 9223372036854775808, one above INT64_MAX, is an
    // invalid value; a floating-point number is an invalid type, even when it is whole.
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
    if (fast_) return JsonFastOps::read_f64(*this);
    auto n = is_text() ? T::number(*this, "f64") : value_number(*cur_, "f64");
    if (!n) return Err(std::move(n).error());
    return num_to_double(*n);
}

JsonResult<float> JsonIn::read_f32() {
    if (fast_) return JsonFastOps::read_f32(*this);
    auto n = is_text() ? T::number(*this, "f32") : value_number(*cur_, "f32");
    if (!n) return Err(std::move(n).error());
    float f;
    // Integers go straight to float and are rounded once; going through double could round twice.
    // They need no range check: the largest uint64, about 1.8e19, is far below the float limit.
    if (n->kind == Num::U) {
        f = static_cast<float>(n->u);
    } else if (n->kind == Num::I) {
        f = static_cast<float>(n->i);
    } else {
        constexpr double kFloatMax = 3.4028235677973366e+38;  // FLT_MAX and half an ulp: rounds to infinity
        // The comparison includes the limit itself, because a tie at that point rounds to
        // infinity. So 3.5e38 and -3.5e38 are errors, while a double just above FLT_MAX but under
        // the limit still rounds down to FLT_MAX. A NaN held in a value fails the comparison and
        // passes through.
        if (std::fabs(n->f) >= kFloatMax) {
            JsonError e = unpositioned(json_error::invalid_value(describe_num(*n), "f32"));
            return Err(is_text() ? T::fix(*this, std::move(e)) : std::move(e));
        }
        f = static_cast<float>(n->f);
    }
    return f;
}

JsonResult<bool> JsonIn::read_bool() {
    if (fast_) return JsonFastOps::read_bool(*this);
    if (!is_text()) {
        if (cur_->is_bool()) return cur_->as_bool();
        return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), "a boolean")));
    }
    const int c = T::ws(*this);
    // A negative c stands for the end of the text, which is reported as such and not as a wrong
    // type. The other text reads below make the same distinction.
    if (c < 0) return Err(T::peek_error(*this, Code::EofValue));
    if (c == 't') {
        // The first letter decides the literal and is consumed here, so only the remaining letters
        // are left to check. From then on a misspelling such as "trux" is an error in the literal,
        // not a type mismatch.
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
    if (fast_) return JsonFastOps::read_string(*this);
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
        // Returns a string of its own, so the caller's result does not depend on the scanner's
        // state or on the text.
        return std::string(*s);
    }
    return Err(T::fix(*this, T::invalid_type(*this, "a string")));
}

// Tests for null ahead of another read: true means the null was consumed, false means the value is
// still there to be read. The end of the text also gives false, which leaves the error to the read
// that follows. Once an n is seen the text route is committed, so "nul" is an error and not false.
JsonResult<bool> JsonIn::read_null() {
    if (fast_) return JsonFastOps::read_null(*this);
    if (!is_text()) return cur_->is_null();
    if (T::ws(*this) == 'n') {
        ++p_;
        FV_JSON_TRY(T::ident(*this, "ull"));
        return true;
    }
    return false;
}

// Unlike read_null, a value other than null is an error here.
JsonResult<void> JsonIn::read_unit() {
    if (fast_) return JsonFastOps::read_unit(*this);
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
    if (fast_) return JsonFastOps::read_value(*this);
    if (!is_text()) return *cur_;
    return T::any(*this);
}

JsonResult<void> JsonIn::skip() {
    // There is nothing to move past on the value route, where the container loops set cur_
    // themselves. On the text route the value has to be consumed, or the enclosing loop would meet
    // it where it looks for a separator.
    if (!is_text() || fast_) return {};
    return T::ignore(*this);
}

// Tells the kind of the next value without consuming it. On the text route only the first byte is
// judged, so Number for "-x" does not promise that the read will succeed.
JsonPeek JsonIn::peek() {
    if (fast_) return JsonFastOps::peek(*this);
    if (!is_text()) {
        switch (cur_->kind()) {
            case JsonValue::Kind::Null: return JsonPeek::Null;
            case JsonValue::Kind::Bool: return JsonPeek::Bool;
            case JsonValue::Kind::String: return JsonPeek::String;
            case JsonValue::Kind::Array: return JsonPeek::Array;
            case JsonValue::Kind::Object: return JsonPeek::Object;
            // The three number kinds, UInt, Int and Float, share one answer.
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
        // The end of the text and bytes that cannot start a value, such as a closing bracket, give
        // Invalid; the read that follows words the error.
        default: return (c == '-' || is_digit(c)) ? JsonPeek::Number : JsonPeek::Invalid;
    }
}

// A hint for reserving room, not a count to rely on: the strict text route cannot know the size
// ahead and gives 0, the same as an empty container or a scalar.
std::size_t JsonIn::size_hint() const {
    if (fast_) return JsonFastOps::size_hint(*this);
    if (route_ == JsonRoute::Value) {
        if (cur_->is_array()) return cur_->as_array().size();
        if (cur_->is_object()) return cur_->as_object().size();
    }
    return 0;
}

// Call once the whole document has been read. On the strict text route, "[1] x" fails with
// TrailingCharacters, while blanks after the value are accepted. The other routes return success
// at once.
JsonResult<void> JsonIn::finish() {
    if (!is_text() || fast_) return {};
    if (T::ws(*this) >= 0) return Err(T::peek_error(*this, Code::TrailingCharacters));
    return {};
}

// ---- arrays

JsonResult<void> JsonIn::read_array(ElementFn each, std::string_view expect) {
    if (fast_) return JsonFastOps::read_array(*this, each);
    if (!is_text()) {
        if (!cur_->is_array())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*cur_), expect)));
        // The callback reads through this same object, so cur_ points at the element while it
        // runs. It is put back before the result is looked at, so a failed callback also leaves
        // the reader on the array.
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
    // Wrapped in a lambda so that every way out of the loop, a normal end as well as an error,
    // hands its result to T::close. Returning directly would skip the close that pairs with
    // T::enter. The callback must consume exactly one value per call, or the next has_next starts
    // in the wrong place.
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

// Reads an array of exactly n elements. With n = 3, [1,2] fails at i = 2 with invalid_length(2),
// after the callback has already run for elements 0 and 1; a fourth element is an error too.
// Callers must therefore not treat partly filled output as complete.
JsonResult<void> JsonIn::read_tuple(std::size_t n, std::string_view expect, ElementFn each) {
    if (fast_) return JsonFastOps::read_tuple(*this, n, each);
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
        // All n elements are read, but the array may go on; what follows them is dealt with here,
        // before T::close.
        return T::rest_of_tagged_content(*this, first, n);
    };
    return T::close(*this, visit(), true);
}

// ---- records

JsonResult<void> JsonIn::read_record(const JsonRecordSpec& record_spec, ElementFn field) {
    if (fast_) return JsonFastOps::read_record(*this, record_spec, field);
    const std::size_t n = record_spec.fields.size();
    // Decides whether an array may stop before field i. It may if all the fields left are
    // Defaulted; the callback is not run for those, so they keep what the caller put there.
    // Otherwise the index of the first other field is reported: with Required, Defaulted, Required
    // and one element, j = 1 passes and j = 2 gives invalid_length(2). Optional does not help
    // here, since the array form wants it present, if only as null.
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
                // In the array form the position is the field index. In the object form the index
                // comes from the name and follows the document's order, so the callback must not
                // count on earlier fields having been read.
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
                // Members with unknown names are passed over without an error.
                if (i == npos) continue;
                // Seen fields are tracked by index, not by spelling, so a field given once under
                // its name and once under an alias counts as a duplicate. The error uses the main
                // name.
                if (seen.test_and_set(i)) return Err(unpositioned(json_error::duplicate_field(record_spec.fields[i].name)));
                cur_ = &value;
                auto r = field(*this, i);
                cur_ = self;
                if (!r) return r;
            }
            // Runs only after all members have been read, since a field may come anywhere in the
            // object.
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
                // An unknown member still has to be consumed, its colon and its whole value, so
                // that the next turn starts at a separator or the closing brace.
                if (i == npos) {
                    FV_JSON_TRY(T::colon(*this));
                    FV_JSON_TRY(T::ignore(*this));
                    continue;
                }
                // Checked before the value is read, so a second occurrence never overwrites what
                // the first one stored.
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
    if (fast_) return JsonFastOps::read_id_map(*this, max, each);
    if (!is_text()) {
        const JsonValue* self = cur_;
        if (!self->is_object())
            return Err(unpositioned(json_error::invalid_type(json_error::describe(*self), "a map")));
        for (const auto& [name, value] : self->as_object()) {
            // The key's text is read like a document of its own: its errors
            // carry positions inside the key.
            JsonIn key{std::string_view(name)};
            // An empty key gives 0, which fails the test below. Looking at the first byte before
            // reading the number also turns down a key that starts with a blank.
            const int c = key.p_ < key.end_ ? static_cast<unsigned char>(*key.p_) : 0;
            if (!(c == '-' || is_digit(c)))
                return Err(unpositioned(code_text(Code::ExpectedNumericKey)));
            auto k = key.read_unsigned(max, width);
            if (!k) return Err(std::move(k).error());
            // The number must use up the whole key: "12x" reads as 12, leaves the x over and is
            // refused.
            if (key.p_ != key.end_) return Err(unpositioned(code_text(Code::ExpectedNumericKey)));
            cur_ = &value;
            // Repeated ids are not checked on this route or in the text loop below: each is called
            // again for the same id, so a caller that needs them unique must test for it.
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
            // The key is read and checked against max before the colon and the value, so a bad id
            // fails without the callback running for that member.
            auto key = T::numeric_key(*this, max, width);
            if (!key) return Err(std::move(key).error());
            FV_JSON_TRY(T::colon(*this));
            FV_JSON_TRY(each(*this, *key));
        }
    };
    return T::close(*this, visit(), false);
}

JsonResult<void> JsonIn::read_text_map(FnRef<JsonResult<void>(JsonIn&, std::string_view)> each) {
    if (fast_) return JsonFastOps::read_text_map(*this, each);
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
        // Holds the current name while its value is read, so strings read by the callback cannot
        // disturb it. The buffer is reused for the next member, so the callback must copy the name
        // if it wants to keep the view's text.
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

// ------------------------------------------------------------------ entries

JsonResult<JsonValue> parse_json_strict(std::string_view text) {
    // The whole text is checked before any of it is parsed, so bad bytes anywhere in it are
    // reported ahead of a syntax error, with line and column left at 0.
    if (!is_valid_utf8(text)) return Err(JsonError{"stream did not contain valid UTF-8", 0, 0});
    JsonIn in(text);
    auto v = in.read_value();
    if (!v) return v;
    // Without this, text after the first value would go unnoticed.
    FV_JSON_TRY(in.finish());
    return v;
}

JsonResult<JsonValue> parse_json_detailed(std::string_view text) {
    // The fast parser yields either a value or nothing. On nothing the text is parsed again from
    // the start by the strict route, which either accepts it or supplies the detailed error.
    if (auto v = parse_json_fast(text)) return std::move(*v);
    return parse_json_strict(text);
}

Result<JsonValue> parse_json(std::string_view text) {
    auto v = parse_json_detailed(text);
    // Same parse as parse_json_detailed, with the error flattened to its text for callers that do
    // not need the separate position.
    if (!v) return Err(v.error().text());
    return std::move(*v);
}

// fn may run twice: if the fast attempt gives up, perhaps with part of the document already
// delivered, the strict route calls it again from the beginning. It must therefore start its
// output afresh on each call and not append to what an earlier run left.
Result<void> read_json_text(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    if (read_json_text_fast(text, fn)) return {};
    return read_json_text_strict(text, fn);
}

Result<void> read_json_text_strict(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn) {
    if (!is_valid_utf8(text)) return Err(std::string("stream did not contain valid UTF-8"));
    JsonIn in(text);
    // fn has to consume the one top-level value completely; anything it leaves unread is reported
    // by finish as trailing characters. If fn fails, its own error is returned and finish is not
    // run.
    auto r = fn(in);
    if (!r) return Err(r.error().text());
    auto f = in.finish();
    if (!f) return Err(f.error().text());
    return {};
}

Result<void> read_json_value(const JsonValue& value, FnRef<JsonResult<void>(JsonIn&)> fn) {
    // No UTF-8 check and no finish on this route: the tree is already parsed, and nothing can
    // trail after it.
    JsonIn in(value);
    auto r = fn(in);
    if (!r) return Err(r.error().text());
    return {};
}

// ------------------------------------------------------------------ json_read

JsonResult<void> json_read(JsonIn& in, bool& out) {
    // The target is assigned only on success; after an error it still holds its earlier value. The
    // macro below keeps the same rule.
    auto v = in.read_bool();
    if (!v) return Err(std::move(v).error());
    out = *v;
    return {};
}

// Defines json_read for one type on top of the matching JsonIn method. The move matters for
// std::string and JsonValue, which can hand over their storage; for the numbers it is a plain
// copy.
#define FV_JSON_READ_SCALAR(type, method)                \
    JsonResult<void> json_read(JsonIn& in, type& out) {  \
        auto v = in.method();                            \
        if (!v) return Err(std::move(v).error());        \
        out = std::move(*v);                             \
        return {};                                       \
    }
// bool and double are not in this list because they have overloads of their own, before and after
// it; a second definition here would clash.
FV_JSON_READ_SCALAR(std::uint8_t, read_u8)
FV_JSON_READ_SCALAR(std::uint16_t, read_u16)
FV_JSON_READ_SCALAR(std::uint32_t, read_u32)
FV_JSON_READ_SCALAR(std::uint64_t, read_u64)
FV_JSON_READ_SCALAR(std::int64_t, read_i64)
FV_JSON_READ_SCALAR(float, read_f32)
FV_JSON_READ_SCALAR(std::string, read_string)
FV_JSON_READ_SCALAR(JsonValue, read_value)
#undef FV_JSON_READ_SCALAR

// Floats are most of a layout's numbers.
JsonResult<void> json_read(JsonIn& in, double& out) { return JsonFastOps::read_f64_into(in, out); }

}  // namespace ferrovanta
