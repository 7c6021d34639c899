#pragma once
// Reading the safetensors weight format: a little-endian u64 header length, a
// JSON header naming each tensor's dtype, shape and byte range, then the data.
// Every size and offset is checked against the file, so a malformed file from
// a user's archive gives an error, never a read outside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ferrovanta::voice {

// The element types the model can hold. Other dtypes of the format are
// recognised (so their sizes can be checked) but refused when a tensor of
// that type is needed.
enum class DType : std::uint8_t { F32, F16, BF16, Other };

struct TensorInfo {
    std::string name;
    std::string dtype_name;  // as written: "BF16", "I64" ...
    DType dtype = DType::Other;
    std::vector<std::uint64_t> shape;
    std::uint64_t element_count = 0;
    std::uint64_t begin = 0;  // byte range inside the data part
    std::uint64_t end = 0;
};

struct SafetensorsHeader {
    std::uint64_t data_offset = 0;  // where the data part begins in the file
    std::vector<TensorInfo> tensors;  // sorted by name

    const TensorInfo* find(std::string_view name) const;
};

// The longest header accepted.
inline constexpr std::uint64_t kMaxSafetensorsHeaderBytes = 100ull << 20;

// Reads and checks the header of a whole file held in memory.
Result<SafetensorsHeader> read_safetensors_header(std::span<const unsigned char> file);

std::size_t dtype_size(DType t);

// Widens one element of a 16-bit float format to f32 (exact).
inline float bf16_to_f32(std::uint16_t h) {
    const std::uint32_t bits = static_cast<std::uint32_t>(h) << 16;
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}
float f16_to_f32(std::uint16_t h);

}  // namespace ferrovanta::voice
