#pragma once
// The one way the two reading routes may legitimately differ, for the targets
// that compare them. The value route parses the whole text into a value first;
// the text route reads past members nobody reads, checking only their syntax.
// So a text the text route accepts may still be refused by the parser, but
// only because an ignored member holds a number beyond the 64-bit float range
// (1e400), nests deeper than the parser allows, or holds a \u escape that is
// half of a surrogate pair: skipping checks each escape's four hex digits,
// while the parser also pairs the halves into one character.
#include <string_view>

#include "json/reader.h"

namespace ferrovanta {

inline bool parser_may_refuse_what_the_text_route_skips(std::string_view text) {
    auto parsed = parse_json_detailed(text);
    if (parsed) return false;
    const std::string& m = parsed.error().message;
    return m == "number out of range" || m == "recursion limit exceeded" ||
           m == "lone leading surrogate in hex escape" || m == "unexpected end of hex escape";
}

}  // namespace ferrovanta
