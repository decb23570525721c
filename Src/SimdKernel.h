#pragma once

// Which instruction set a kernel runs on. Every kernel family (the buffer
// operations, the real FFT, the sinc resampler) has a scalar form and, where
// the target has them, SSE2 and AVX2 forms that give the scalar form's bits;
// this is where the processor is asked once which of them may run.
//
// VL_SIMD_AVX2 is defined where AVX2 code can be compiled (function by
// function with __attribute__((target("avx2")))); whether it may run is
// IsKernelAvailable(SimdKernel::kAVX2).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VL_SIMD_AVX2 1
#endif

namespace VL::Detail
{

enum class SimdKernel
{
    kScalar,
    kSSE2, // four floats or two doubles a register (the x86-64 baseline)
    kAVX2  // eight floats or four doubles, where the processor has AVX2
};

// Whether this build has the kernel and this processor runs it; asked of the
// processor once.
bool IsKernelAvailable(SimdKernel inKernel) noexcept;
// The fastest available kernel, chosen once.
SimdKernel GetBestKernel() noexcept;

} // namespace VL::Detail
