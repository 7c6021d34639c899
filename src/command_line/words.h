#pragma once
// The console's words and texts: splitting a line at white space, reading
// numbers and value words, the mode words, and the debug texts the listings
// print. Nothing here reads the project or follows the locale.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n_message.h"
#include "infra/block.h"
#include "infra/ids.h"
#include "project/modes.h"
#include "rolling/train.h"
#include "user_feedback/unicode_text.h"

namespace ferrovanta {

// ---------------------------------------------------------------- white space
// Unicode white space (blanks, tabs, line ends, no-break and ideographic
// spaces ...), read from UTF-8; a byte that starts no valid sequence is an
// ordinary character. trim_white_space (both ends) is unicode_text.h's.
std::string_view trim_white_space_end(std::string_view text);
// The words between runs of white space; views into `text`.
std::vector<std::string_view> split_words(std::string_view text);
// `join_words`: the words in order with `separator` between them.
std::string join_words(std::span<const std::string_view> words, std::string_view separator);

// Same length in bytes, A-Z taken as a-z, every other byte compared exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// Unicode lower case (root locale).
std::string lower_case(std::string_view text);

// ---------------------------------------------------------------- numbers
// Decimal digits with an optional leading "+"; none for a "-", a lone sign,
// an empty word, any other character or a value beyond the width.
std::optional<std::uint8_t> parse_u8(std::string_view word);
std::optional<std::uint16_t> parse_u16(std::string_view word);
std::optional<std::uint32_t> parse_u32(std::string_view word);
std::optional<std::uint64_t> parse_u64(std::string_view word);
// An ordinary decimal number with an optional sign, fraction and exponent.
// None for anything else, "inf" and "nan" included, and for a value too large
// for a double: a speed or an abscissa must stay finite.
std::optional<double> parse_decimal(std::string_view word);

// "{:.2}" and "{:.0}": exactly `decimals` decimals, the exact binary value
// rounded to nearest, ties to even.
std::string format_fixed(double value, int decimals);
// The shortest decimal that reads back as `value`, never with an exponent
// (50 -> "50", 12.5 -> "12.5").
std::string format_shortest(double value);

// ---------------------------------------------------------------- value words
// A side word: Start, End, or either side (none fixed).
struct SideWord {
    std::optional<BlockSide> side;
};
std::optional<SideWord> parse_side_word(std::string_view word);
std::optional<bool> parse_on_off_word(std::string_view word);
// Any number of leading "f" or "F", then an unsigned 8-bit number.
std::optional<std::uint8_t> parse_function_word(std::string_view word);

// "real manual": the execution mode, then the interaction mode.
std::string mode_words(ExecutionMode execution, InteractionMode interaction);

// ---------------------------------------------------------------- debug texts
// The text in double quotes, with \" \\ \n \r \t \0 and \u{..} for other
// control characters.
std::string debug_quoted(std::string_view text);
// "BlockID(7)"
std::string debug_text(BlockID id);
// "Start", "End"
std::string_view debug_text(BlockSide side);
// "Some(Start)", "Some(End)", "None"
std::string debug_text(std::optional<BlockSide> side);
// "Running", "Stopped", "OffNetwork", Derailed("reason")
std::string debug_text(const TrainStatus& status);
// I18nMessage { key: "k", params: {"a": "b"} }
std::string debug_text(const I18nMessage& message);

}  // namespace ferrovanta
