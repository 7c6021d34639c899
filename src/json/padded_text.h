#pragma once
// Texts kept with room after their end. The fast scanner's wide loads read up
// to kJsonTextPadding bytes past a text's last byte; a text that has that room
// in its own allocation is parsed where it lies, without first being copied
// into a padded buffer (the undo snapshots of a large layout are megabytes).

#include <cstddef>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace ferrovanta {

inline constexpr std::size_t kJsonTextPadding = 64;

// Whether the string's own buffer has the room.
inline bool has_json_padding(const std::string& text) { return text.capacity() - text.size() >= kJsonTextPadding; }

// A copy of `text` with the room reserved.
inline std::string padded_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + kJsonTextPadding);
    out.assign(text);
    return out;
}

// read_json_text_fast for a text whose allocation reaches at least
// kJsonTextPadding bytes past its end (has_json_padding of its string).
bool read_json_text_fast_padded(std::string_view text, FnRef<JsonResult<void>(JsonIn&)> fn);

}  // namespace ferrovanta
