#pragma once
// Texts kept with the room after their end that the fast scanner may read
// (kJsonTextPadding, json/reader.h), so that it parses them where they lie.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace ferrovanta {

// Whether the string's own buffer has the room.
inline bool has_json_padding(const std::string& text) { return text.capacity() - text.size() >= kJsonTextPadding; }

// A copy of `text` with the room reserved.
inline std::string padded_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + kJsonTextPadding);
    out.assign(text);
    return out;
}

// read_json_value_fast for a text readable up to kJsonTextPadding bytes past
// its end.
bool read_json_value_fast_padded(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);

}  // namespace ferrovanta
