#pragma once
// Greedy generation of the model's short JSON answer to the voice prompt.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "voice/voice_state.h"

namespace ferrovanta {

// The most tokens one answer may take.
inline constexpr std::size_t VOICE_MAX_NEW_TOKENS = 64;

// Runs the prompt through the loaded model, one greedy token at a time, until
// the answer closes its object, the end-of-turn marker shows in the text or
// 64 tokens are out. Holds the model slot, then the tokenizer slot, for the
// whole generation. Errors: "Model not loaded", "Tokenizer not loaded", or the
// tokenizer's or the model's own message.
Result<std::string> generate_voice_answer(VoiceState& state, std::string_view prompt);

}  // namespace ferrovanta
