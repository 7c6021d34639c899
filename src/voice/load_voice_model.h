#pragma once
// Loading the voice model folder ("tokenizer.json", "config.json",
// "model.safetensors") into the VoiceState.

#include <cstddef>
#include <filesystem>

#include "common/result.h"
#include "voice/voice_state.h"

namespace ferrovanta {

// The largest model files read whole. The published tokenizer is about
// 7 MB and its configuration under 1 KB; the caps leave room for a larger
// vocabulary while keeping a wrong file from taking the machine's memory.
inline constexpr std::size_t kMaxTokenizerFileBytes = 32u << 20;
inline constexpr std::size_t kMaxConfigFileBytes = 1u << 20;

// Reads and builds everything first, then stores the tokenizer, the model
// and the configuration, each under its own lock. On failure the state is
// left as it was.
Result<void> load_voice_model(VoiceState& state, const std::filesystem::path& folder);

}  // namespace ferrovanta
