#pragma once
// Records nested inside the buffered content of an internally tagged record
// (the points of a scenery kind). There, on both routes, an array holding more
// elements than its record has fields is refused with the field count:
// "invalid length 5, expected 4 elements in sequence" ("1 element in sequence"
// for one field), after the fields it does hold have been read. read_tagged
// gives the variant's own record that rule; a record nested deeper, read from
// the text, needs it here.

#include <cstddef>
#include <string>

#include "json/reader.h"

namespace ferrovanta {

std::string elements_in_sequence(std::size_t fields);

// Reads one value with `read`; when the value is an array longer than `fields`,
// `read` sees only its first `fields` elements and the surplus is then refused.
template <class F>
JsonResult<void> read_content_bounded(JsonIn& in, std::size_t fields, F&& read) {
    if (in.peek() != JsonPeek::Array) return read(in);
    auto value = in.read_value();
    if (!value) return Err(std::move(value).error());
    const std::size_t length = value->as_array().size();
    if (length <= fields) {
        JsonIn content(*value);
        return read(content);
    }
    JsonValue head(JsonValue::Array(value->as_array().begin(), value->as_array().begin() + fields));
    JsonIn content(head);
    FV_JSON_TRY(read(content));
    return Err(in.custom_error(json_error::invalid_length(length, elements_in_sequence(fields))));
}

// A record of buffered content, in object or array form.
template <class F>
JsonResult<void> read_content_record(JsonIn& in, const JsonRecordSpec& record_spec, F&& field) {
    return read_content_bounded(in, record_spec.fields.size(),
                                [&](JsonIn& content) { return content.read_record(record_spec, field); });
}

}  // namespace ferrovanta
