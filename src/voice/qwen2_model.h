#pragma once
// A Qwen2-architecture causal language model run on the processor: weights
// read from a safetensors file and kept in their stored width (F32, F16 or
// BF16), widened inside the kernels; a key-value cache that grows as
// positions are added.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "common/result.h"
#include "voice/safetensors.h"
#include "voice/voice_model_config.h"

namespace ferrovanta::voice {

class ComputePool;
struct Qwen2ModelBuilder;

// A tensor's bytes owned by the model, in the file's element type.
struct WeightMatrix {
    DType dtype = DType::F32;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::unique_ptr<unsigned char[]> data;

    const void* row(std::size_t r) const { return data.get() + r * cols * dtype_size(dtype); }
};

class Qwen2Model {
public:
    // Builds the model from a safetensors file. The configuration must have
    // passed check_voice_model_config. The file is mapped while the weights
    // are copied out, then released.
    static Result<std::unique_ptr<Qwen2Model>> load(const VoiceModelConfig& config,
                                                    const std::filesystem::path& weights_file);
    // The same from a file's bytes already in memory.
    static Result<std::unique_ptr<Qwen2Model>> from_bytes(const VoiceModelConfig& config,
                                                          std::span<const unsigned char> file);

    ~Qwen2Model();
    Qwen2Model(const Qwen2Model&) = delete;
    Qwen2Model& operator=(const Qwen2Model&) = delete;

    const VoiceModelConfig& config() const { return config_; }

    // Threads for the forward pass, counting the caller's (at least 1).
    void set_threads(std::size_t threads);
    std::size_t threads() const;

    // Forgets every cached position.
    void clear_cache();
    std::size_t cached_positions() const { return cached_; }

    // Runs ids at positions offset, offset+1, ... and returns the scores over
    // the vocabulary for the last one. The offset must equal the number of
    // cached positions; the new positions are cached.
    Result<std::vector<float>> forward(std::span<const std::uint32_t> ids, std::size_t offset);

    // Bytes of weights one single-token step reads.
    std::size_t bytes_per_token() const;

private:
    friend struct Qwen2ModelBuilder;
    struct Layer {
        std::vector<float> input_norm, post_norm;
        WeightMatrix q, k, v, o, gate, up, down;
        std::vector<float> q_bias, k_bias, v_bias;
        std::vector<float> k_cache, v_cache;  // [position][kv_heads * head_dim]
    };

    explicit Qwen2Model(const VoiceModelConfig& config);

    void linear(const WeightMatrix& w, const float* bias, const float* x, std::size_t n, float* y);
    // Several matrices applied to the same input: for a few tokens their rows
    // are handed out to the pool together, as one job.
    struct LinearPart {
        const WeightMatrix* w;
        const float* bias;
        float* y;
    };
    void linear_together(std::span<const LinearPart> parts, const float* x, std::size_t n);
    void attention(Layer& layer, std::size_t layer_index, const float* q, std::size_t n, std::size_t offset,
                   float* out);
    void rope(float* x, std::size_t n, std::size_t heads, std::size_t offset) const;
    void rms_norm(const float* x, const std::vector<float>& weight, std::size_t n, float* out) const;

    VoiceModelConfig config_;
    std::size_t hidden_ = 0, heads_ = 0, kv_heads_ = 0, head_dim_ = 0, ffn_ = 0, vocab_ = 0;
    WeightMatrix embed_;
    WeightMatrix lm_head_;  // empty when tied
    std::vector<float> final_norm_;
    std::vector<Layer> layers_;
    std::vector<double> inv_freq_;
    std::size_t cached_ = 0;
    std::unique_ptr<ComputePool> pool_;
    std::vector<float> widened_;  // one matrix widened to f32 for the batched path
};

// The id of the highest finite score; the lowest id among equal ones.
Result<std::uint32_t> argmax_token(std::span<const float> scores);

}  // namespace ferrovanta::voice
