#pragma once
// The back end's own texts: the native menu, the window title, the unsaved-
// changes box and a few errors, in English and French.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrovanta {

inline constexpr std::uint8_t kEnglish = 0;
inline constexpr std::uint8_t kFrench = 1;

// The key's text in `language` (0 English, any other value French); a key not
// in the table comes back unchanged.
std::string translate(std::uint8_t language, std::string_view key);

std::size_t translation_table_size();

}  // namespace ferrovanta
