#pragma once
// The language model's configuration as read from "config.json", and the
// checks that make it safe to build a model from.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ferrovanta {

struct VoiceModelConfig {
    std::uint64_t vocab_size = 0;
    std::uint64_t hidden_size = 0;
    std::uint64_t intermediate_size = 0;
    std::uint64_t num_hidden_layers = 0;
    std::uint64_t num_attention_heads = 0;
    std::uint64_t num_key_value_heads = 0;
    std::uint64_t max_position_embeddings = 0;
    std::uint64_t sliding_window = 0;  // 0 when the file has none
    std::uint64_t max_window_layers = 0;
    bool tie_word_embeddings = false;
    double rope_theta = 0;
    double rms_norm_eps = 0;
    bool use_sliding_window = false;
    std::string hidden_act;

    std::uint64_t head_dim() const { return hidden_size / num_attention_heads; }

    friend bool operator==(const VoiceModelConfig&, const VoiceModelConfig&) = default;
};

// Reads the configuration from the bytes of "config.json". Errors are the
// JSON reader's texts (a missing key is named).
Result<VoiceModelConfig> read_voice_model_config(std::string_view bytes);

// The invariants a model needs before anything is sized from the
// configuration: counts of at least 1, heads that divide evenly, an even head
// size, finite positive rope_theta, finite non-negative rms_norm_eps and a
// known activation.
Result<void> check_voice_model_config(const VoiceModelConfig& config);

}  // namespace ferrovanta
