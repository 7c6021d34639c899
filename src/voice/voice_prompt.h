#pragma once
// The two pure text steps around the language model: the few-shot prompt
// that offers the model the project's names and the user's sentence, and the
// mapping of the model's answer to the action the page carries out.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ferrovanta {

// The opening of the assistant's answer that ends the prompt: {"action": "
inline constexpr std::string_view VOICE_ANSWER_PREFIX = "{\"action\": \"";
// The least similarity at which a name is replaced by an allowed one.
inline constexpr double NAME_SIMILARITY_THRESHOLD = 0.6;

// The 38-line chat prompt with the names joined by ", " and `text` inserted
// as received (nothing trimmed or escaped). No line feed after the last line.
std::string build_voice_prompt(std::span<const std::string> locomotive_names, std::span<const std::string> block_names,
                               std::string_view text);

// The reply for an answer: the answer unchanged when it is not JSON;
// otherwise the value as compact JSON, an object keeping only the keys of
// its action, with "locomotive" and "block" snapped to the allowed names.
std::string map_voice_answer(std::string_view answer, std::span<const std::string> locomotive_names,
                             std::span<const std::string> block_names);

// The allowed name that should replace `value`: none when the value is one
// of them already or when none reaches the threshold; the earliest of the
// most similar ones otherwise.
std::optional<std::string> snap_to_allowed_name(std::string_view value, std::span<const std::string> allowed);

// Normalized Levenshtein similarity over Unicode scalar values, 1 − d / m
// (1 for two empty texts). Bytes that are not UTF-8 count one character each.
double name_similarity(std::string_view a, std::string_view b);

}  // namespace ferrovanta
