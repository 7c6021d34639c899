#pragma once
// A tiny voice model written to a temporary folder: a few-dozen-merge
// byte-level tokenizer with the chat markers, and generated weights in the
// stored type a test asks for.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/voice_model_writer.h"
#include "voice/safetensors.h"
#include "voice/voice_model_config.h"

namespace ferrovanta::testing {

inline constexpr std::uint64_t kTinySeed = 20261217;  // as in tests/voice/golden/golden_input.json

// The merges of the tiny tokenizer, in rank order.
const std::vector<std::pair<std::string, std::string>>& tiny_merges();
// Its added tokens: the three chat markers (special), then two plain ones
// where one begins the other.
const std::vector<voice_fixture::AddedTokenSpec>& tiny_added_tokens();
std::string tiny_tokenizer_json();

// The configuration of the "tied" golden case; `tied` false gives an untied
// head of the same shape.
VoiceModelConfig tiny_config(bool tied = true);

// Writes tokenizer.json, config.json and model.safetensors into `folder`.
void write_tiny_model(const std::filesystem::path& folder, const VoiceModelConfig& config,
                      voice::DType dtype = voice::DType::F32);

}  // namespace ferrovanta::testing
