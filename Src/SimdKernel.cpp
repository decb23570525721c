/*
 * Reports which kernels can run here and picks the widest. SSE2 is settled when the code is
 * compiled, while AVX2 also depends on the processor, which is asked on the first call and the
 * answer kept in a static.
 */
#include "SimdKernel.h"

namespace VL::Detail
{

namespace
{
bool ProcessorHasAVX2() noexcept
{
#if defined(VL_SIMD_AVX2)
    // Asked before any static constructor may have set up the answers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
} // namespace

bool IsKernelAvailable(SimdKernel inKernel) noexcept
{
    static const bool kHasAVX2 = ProcessorHasAVX2();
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
    // Reached only by a value outside the enumerators, which counts as unavailable.
    return false;
}

SimdKernel GetBestKernel() noexcept
{
    static const SimdKernel kBest = IsKernelAvailable(SimdKernel::kAVX2)   ? SimdKernel::kAVX2
                                    : IsKernelAvailable(SimdKernel::kSSE2) ? SimdKernel::kSSE2
                                                                           : SimdKernel::kScalar;
    return kBest;
}

} // namespace VL::Detail
