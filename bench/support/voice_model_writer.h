#pragma once
// Writes voice model folders for tests and benchmarks: a Qwen2 weight file
// with generated weights in F32, F16 or BF16, its config.json, and byte-level
// tokenizer.json files. Nothing is downloaded; the weight generator matches
// tests/voice/golden/make_golden.py value for value.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "voice/safetensors.h"
#include "voice/voice_model_config.h"

namespace ferrovanta::voice_fixture {

struct TensorShape {
    std::string name;
    std::vector<std::uint64_t> shape;
};

// The tensors a Qwen2 model of this configuration needs, sorted by name.
std::vector<TensorShape> qwen2_tensors(const VoiceModelConfig& config);

// Element `index` of a tensor: k * 2^-m with |k| <= 128, so exact in all
// three stored types.
float weight_value(const TensorShape& tensor, std::uint64_t index, std::uint64_t seed);

// Writes a safetensors file of `tensors` with generated values. Returns false
// when the file cannot be written.
bool write_weights(const std::filesystem::path& file, const std::vector<TensorShape>& tensors, voice::DType dtype,
                   std::uint64_t seed);
// The same with chosen values: value(tensor, element index) for each element.
bool write_weights(const std::filesystem::path& file, const std::vector<TensorShape>& tensors, voice::DType dtype,
                   const std::function<float(const TensorShape&, std::uint64_t)>& value);

// The config.json text of a configuration (with one extra key a real file has).
std::string config_json(const VoiceModelConfig& config);

// The byte-level character of a byte, as UTF-8.
std::string byte_char(unsigned char b);

struct AddedTokenSpec {
    std::string content;
    bool special = true;
};

// The pre-tokenizer pattern of the Qwen2 tokenizer.
extern const char* const kQwen2SplitPattern;

// A tokenizer.json: the 256 byte symbols take ids 0..255 in byte order, each
// merge's result the next id, then the added tokens the ids after those.
std::string tokenizer_json(const std::vector<std::pair<std::string, std::string>>& merges,
                           const std::vector<AddedTokenSpec>& added);

// The number of ids tokenizer_json gives out.
inline std::size_t tokenizer_id_count(std::size_t merges, std::size_t added) { return 256 + merges + added; }

// JSON string escaping for hand-built documents.
std::string json_quote(const std::string& s);

}  // namespace ferrovanta::voice_fixture
