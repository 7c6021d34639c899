#pragma once
// Loading the voice model folder ("tokenizer.json", "config.json",
// "model.safetensors") into the VoiceState.

#include <filesystem>

#include "common/result.h"
#include "voice/voice_state.h"

namespace ferrovanta {

// Reads and builds everything first, then stores the tokenizer, the model
// and the configuration, each under its own lock. On failure the state is
// left as it was.
Result<void> load_voice_model(VoiceState& state, const std::filesystem::path& folder);

}  // namespace ferrovanta
