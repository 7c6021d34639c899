#pragma once
// The fast scanner behind JsonIn (json/fast_reader.cpp), for the reader's own
// files only. A whole text is parsed at once into a tape; the readers then
// walk its elements with the text route's rules. Whatever the scanner does not
// take as it stands, it declines: the read is then given up and the text
// route reads the text again, so errors and their positions always come from
// the text route.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace ferrovanta {

// What one fast read knows of its whole text.
struct JsonFastState {
    std::string_view text;
    bool declined = false;
    // The value route's rules: numeric keys are read unescaped.
    bool value_rules = false;
    // Found on demand (-1: not looked for yet): whether the text holds a bare
    // "-0" (the text route reads it as the float -0; the tape keeps only the
    // integer 0), and whether it holds an escaped digit ("\u0030"-"\u0039"),
    // which the text route refuses inside a numeric key.
    int negative_zero = -1;
    int escaped_digit = -1;
};

class JsonFastOps {
public:
    using ElementFn = JsonIn::ElementFn;

    // A whole text: true when `fn` read it without declining. `padded`: the
    // text's allocation has kJsonTextPadding bytes after it (json/padded_text.h).
    static bool run(std::string_view text, JsonRoute rules, FnRef<JsonResult<void>(JsonIn&)> fn,
                    bool padded = false);
    static std::optional<JsonValue> parse(std::string_view text);

    // Gives up the fast read; the error is never shown.
    static JsonError decline(const JsonIn& in);

    static JsonResult<std::uint64_t> read_unsigned(JsonIn& in, std::uint64_t max);
    static JsonResult<std::int64_t> read_i64(JsonIn& in);
    static JsonResult<double> read_f64(JsonIn& in);
    // json_read of a double on any route, on the fast one without the value
    // passing through a result.
    static JsonResult<void> read_f64_into(JsonIn& in, double& out);
    static JsonResult<float> read_f32(JsonIn& in);
    static JsonResult<bool> read_bool(JsonIn& in);
    static JsonResult<std::string> read_string(JsonIn& in);
    static bool read_null(JsonIn& in);
    static JsonResult<void> read_unit(JsonIn& in);
    static JsonResult<JsonValue> read_value(JsonIn& in);
    static JsonPeek peek(const JsonIn& in);
    static std::size_t size_hint(const JsonIn& in);

    static JsonResult<void> read_array(JsonIn& in, ElementFn each);
    static JsonResult<void> read_tuple(JsonIn& in, std::size_t n, ElementFn each);
    static JsonResult<void> read_record(JsonIn& in, const JsonRecordSpec& record_spec, ElementFn field);
    static JsonResult<void> read_id_map(JsonIn& in, std::uint64_t max,
                                        FnRef<JsonResult<void>(JsonIn&, std::uint64_t)> each);
    static JsonResult<void> read_text_map(JsonIn& in, FnRef<JsonResult<void>(JsonIn&, std::string_view)> each);
    static JsonResult<void> read_enum(JsonIn& in, std::span<const std::string_view> names,
                                      FnRef<JsonResult<void>(JsonIn&, std::size_t, bool)> each);
    // The variant named by the member `tag` of the current object, which is
    // read once more as the variant's content.
    static JsonResult<std::size_t> tag_of(JsonIn& in, std::string_view tag, std::span<const std::string_view> names);
};

}  // namespace ferrovanta
