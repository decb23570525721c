#pragma once

// Which instruction set a kernel runs on. Every kernel family (the buffer
// operations, the real FFT, the sinc resampler) has a scalar form and, where
// the target has them, SSE2 and AVX2 forms that give the scalar form's bits;
// this is where the processor is asked once which of them may run.
//
// VL_SIMD_AVX2 is defined where AVX2 code can be compiled (function by
// function with __attribute__((target("avx2")))); whether it may run is
// IsKernelAvailable(SimdKernel::kAVX2). The answers are inline, so that the
// host's kernels (which link the engine's shared library, where this is not
// exported) ask the same helper; each library asks the processor once.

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

namespace SimdKernelDetail
{
inline bool ProcessorHasAVX2() noexcept
{
#if defined(VL_SIMD_AVX2)
    // Asked before any static constructor may have set up the answers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
} // namespace SimdKernelDetail

// Whether this build has the kernel and this processor runs it; asked of the
// processor once.
inline bool IsKernelAvailable(SimdKernel inKernel) noexcept
{
    static const bool kHasAVX2 = SimdKernelDetail::ProcessorHasAVX2();
    switch (inKernel)
    {
    case SimdKernel::kScalar:
        return true;
    case SimdKernel::kSSE2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case SimdKernel::kAVX2:
        return kHasAVX2;
    }
    return false;
}

// The fastest available kernel, chosen once.
inline SimdKernel GetBestKernel() noexcept
{
    static const SimdKernel kBest = IsKernelAvailable(SimdKernel::kAVX2)   ? SimdKernel::kAVX2
                                    : IsKernelAvailable(SimdKernel::kSSE2) ? SimdKernel::kSSE2
                                                                           : SimdKernel::kScalar;
    return kBest;
}

} // namespace VL::Detail
