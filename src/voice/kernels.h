#pragma once
// The inner loops of the forward pass. Each has a portable version and one
// for processors with AVX2, FMA and F16C, chosen once at run time from what
// the processor reports, so one build runs everywhere.

#include <cstddef>
#include <cstdint>

#include "voice/safetensors.h"

namespace ferrovanta::voice {

// Dot product of n f32 values with a row stored as `type`.
float dot_row(DType type, const float* x, const void* row, std::size_t n);
// Widens n values stored as `type` to f32.
void widen_row(DType type, const void* row, float* out, std::size_t n);
// Dot product of two f32 rows.
float dot_f32(const float* a, const float* b, std::size_t n);
// out += a * x over n values.
void axpy_f32(float a, const float* x, float* out, std::size_t n);

// Which kernels run: tests compare the two sets on the same data.
enum class KernelSet : std::uint8_t { Portable, Avx2 };
KernelSet active_kernel_set();
// Chooses a set; Avx2 is taken only when the processor has it. Returns the set in use.
KernelSet select_kernel_set(KernelSet wanted);

}  // namespace ferrovanta::voice
