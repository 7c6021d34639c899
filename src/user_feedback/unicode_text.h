#pragma once
// The Unicode rules the feedback texts follow: trimming by the White_Space
// property and "letter or digit" as Unicode counts it, code point by code
// point. Bytes that are not UTF-8 are neither space nor letter.

#include <string>
#include <string_view>

#include <unicode/umachine.h>

namespace ferrovanta {

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Alphabetic, or of the general category Nd, Nl or No.
bool is_alphanumeric(UChar32 c);

}  // namespace ferrovanta
