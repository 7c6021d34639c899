/*
 * Computes dot products, widening and scaled additions on rows of floats, where a stored row may
 * be F32, F16 or BF16. Each public kernel reads one shared atomic choice and calls either a plain
 * loop or its AVX2 counterpart. The choice starts from what the processor reports, and
 * select_kernel_set can change it later. The two sets group and round their sums differently, so
 * results can differ in the last bits.
 */
#include "voice/kernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace ferrovanta::voice {

namespace {

// ---------------------------------------------------------------- portable
// Four accumulators, like the vector versions, so both sum in a similar order.

template <class Load>
float dot_portable(const float* x, std::size_t n, Load load) {
    // Element i goes to accumulator i % 4, and the leftovers are added after the four are summed.
    // For n = 10, elements 0 to 7 pass through acc, while 8 and 9 go straight into s.
    float acc[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) acc[k] += x[i + k] * load(i + k);
    float s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) s += x[i] * load(i);
    return s;
}

// A row of type Other yields 0, which a caller cannot tell from a true zero product.
float dot_row_portable(DType type, const float* x, const void* row, std::size_t n) {
    switch (type) {
        case DType::F32: {
            const auto* w = static_cast<const float*>(row);
            return dot_portable(x, n, [w](std::size_t i) { return w[i]; });
        }
        case DType::F16: {
            const auto* w = static_cast<const std::uint16_t*>(row);
            return dot_portable(x, n, [w](std::size_t i) { return f16_to_f32(w[i]); });
        }
        case DType::BF16: {
            const auto* w = static_cast<const std::uint16_t*>(row);
            return dot_portable(x, n, [w](std::size_t i) { return bf16_to_f32(w[i]); });
        }
        case DType::Other: break;
    }
    return 0;
}

void widen_row_portable(DType type, const void* row, float* out, std::size_t n) {
    const auto* h = static_cast<const std::uint16_t*>(row);
    switch (type) {
        case DType::F32: std::memcpy(out, row, n * sizeof(float)); return;
        case DType::F16:
            for (std::size_t i = 0; i < n; ++i) out[i] = f16_to_f32(h[i]);
            return;
        case DType::BF16:
            for (std::size_t i = 0; i < n; ++i) out[i] = bf16_to_f32(h[i]);
            return;
        case DType::Other: return;
    }
}

float dot_f32_portable(const float* a, const float* b, std::size_t n) {
    return dot_portable(a, n, [b](std::size_t i) { return b[i]; });
}

void axpy_portable(float a, const float* x, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] += a * x[i];
}

// ---------------------------------------------------------------- AVX2

#define FV_AVX2 __attribute__((target("avx2,fma,f16c")))

// Adds the upper four lanes to the lower four, then folds pairs twice. Lanes 1 to 8 become 6, 8,
// 10, 12; then lane 0 holds 14 and lane 2 holds 22; their sum is 36.
FV_AVX2 inline float hsum(__m256 v) {
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    __m128 sh = _mm_movehdup_ps(lo);
    lo = _mm_add_ps(lo, sh);
    sh = _mm_movehl_ps(sh, lo);
    lo = _mm_add_ss(lo, sh);
    return _mm_cvtss_f32(lo);
}

// Reads eight elements from index i, counted in elements rather than bytes, so callers must keep i
// + 8 within the row. No 32-byte alignment is needed.
FV_AVX2 inline __m256 load8(DType type, const void* row, std::size_t i) {
    if (type == DType::F32) return _mm256_loadu_ps(static_cast<const float*>(row) + i);
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const std::uint16_t*>(row) + i));
    if (type == DType::F16) return _mm256_cvtph_ps(h);
    // BF16 is the upper half of an f32, so a shift by 16 bits restores the value exactly: 0x3F80
    // becomes 0x3F800000, which is 1.0.
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
}

FV_AVX2 inline float load1(DType type, const void* row, std::size_t i) {
    if (type == DType::F32) return static_cast<const float*>(row)[i];
    const std::uint16_t h = static_cast<const std::uint16_t*>(row)[i];
    return type == DType::F16 ? _cvtsh_ss(h) : bf16_to_f32(h);
}

template <DType T>
FV_AVX2 float dot_avx2_t(const float* x, const void* row, std::size_t n) {
    // Four separate sums let the multiply-adds overlap in the processor; with a single one, each
    // would wait for the result before it.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), load8(T, row, i), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8), load8(T, row, i + 8), a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 16), load8(T, row, i + 16), a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 24), load8(T, row, i + 24), a3);
    }
    for (; i + 8 <= n; i += 8) a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), load8(T, row, i), a0);
    float s = hsum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
    // Takes what the vector loops left over. For n = 45, one round covers 32 elements, one more
    // covers 8 into a0, and 5 remain for this loop.
    for (; i < n; ++i) s += x[i] * load1(T, row, i);
    return s;
}

FV_AVX2 float dot_row_avx2(DType type, const float* x, const void* row, std::size_t n) {
    switch (type) {
        case DType::F32: return dot_avx2_t<DType::F32>(x, row, n);
        case DType::F16: return dot_avx2_t<DType::F16>(x, row, n);
        case DType::BF16: return dot_avx2_t<DType::BF16>(x, row, n);
        case DType::Other: break;
    }
    return 0;
}

FV_AVX2 void widen_row_avx2(DType type, const void* row, float* out, std::size_t n) {
    // Other must not go on to load8, which treats whatever is neither F32 nor F16 as BF16.
    if (type == DType::F32 || type == DType::Other) return widen_row_portable(type, row, out, n);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, load8(type, row, i));
    for (; i < n; ++i) out[i] = load1(type, row, i);
}

FV_AVX2 float dot_f32_avx2(const float* a, const float* b, std::size_t n) {
    return dot_avx2_t<DType::F32>(a, b, n);
}

FV_AVX2 void axpy_avx2(float a, const float* x, float* out, std::size_t n) {
    const __m256 av = _mm256_set1_ps(a);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(av, _mm256_loadu_ps(x + i), _mm256_loadu_ps(out + i)));
    for (; i < n; ++i) out[i] += a * x[i];
}

#undef FV_AVX2

// Asks the processor directly: not every compiler's __builtin_cpu_supports
// knows F16C. The operating system must also save the vector registers.
bool cpu_has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool fma = c & (1u << 12), osxsave = c & (1u << 27), avx = c & (1u << 28), f16c = c & (1u << 29);
    // The OSXSAVE bit has to be tested before xgetbv below, which faults when the system has not
    // enabled it.
    if (!(fma && osxsave && avx && f16c)) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    // Bits 1 and 2 of XCR0 stand for the XMM and YMM state. Unless both are enabled, AVX
    // instructions fault even on a processor that has them.
    if ((xcr0_lo & 0x6u) != 0x6u) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return b & (1u << 5);
}

// The function-local static makes the starting choice once, on first use, even when several
// threads arrive together.
std::atomic<KernelSet>& current() {
    static std::atomic<KernelSet> set{cpu_has_avx2() ? KernelSet::Avx2 : KernelSet::Portable};
    return set;
}

}  // namespace

// Relaxed order is enough because no other data is published through this value.
KernelSet active_kernel_set() { return current().load(std::memory_order_relaxed); }

KernelSet select_kernel_set(KernelSet wanted) {
    // A wish for Avx2 on a processor without it turns into Portable, so the vector code is not
    // entered where it would fault.
    const KernelSet set = wanted == KernelSet::Avx2 && !cpu_has_avx2() ? KernelSet::Portable : wanted;
    current().store(set, std::memory_order_relaxed);
    return set;
}

float dot_row(DType type, const float* x, const void* row, std::size_t n) {
    return active_kernel_set() == KernelSet::Avx2 ? dot_row_avx2(type, x, row, n) : dot_row_portable(type, x, row, n);
}

void widen_row(DType type, const void* row, float* out, std::size_t n) {
    if (active_kernel_set() == KernelSet::Avx2) return widen_row_avx2(type, row, out, n);
    widen_row_portable(type, row, out, n);
}

float dot_f32(const float* a, const float* b, std::size_t n) {
    return active_kernel_set() == KernelSet::Avx2 ? dot_f32_avx2(a, b, n) : dot_f32_portable(a, b, n);
}

void axpy_f32(float a, const float* x, float* out, std::size_t n) {
    if (active_kernel_set() == KernelSet::Avx2) return axpy_avx2(a, x, out, n);
    axpy_portable(a, x, out, n);
}

}  // namespace ferrovanta::voice
