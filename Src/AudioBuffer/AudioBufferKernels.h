#pragma once

// Sample kernels of AudioBuffer. Each SSE2 kernel has a scalar twin that is
// always compiled and is the reference in tests: both perform the same single
// precision operation per sample, so they give the same bits. The SSE2 forms
// need 16-byte-aligned pointers and run floor(n / 4) four-wide steps, then
// the n mod 4 remaining samples one by one. Without SSE2 they fall back to the
// scalar loop.

#include <cstdint>

#include "SimdKernel.h"

namespace VL::Detail
{

inline bool AreAligned(const float* inFirst, const float* inSecond) noexcept
{
    return ((reinterpret_cast<std::uintptr_t>(inFirst) | reinterpret_cast<std::uintptr_t>(inSecond)) & 15u) ==
           0;
}

void MixScalar(float* __restrict ioDestination, const float* __restrict inSource,
               unsigned int inCount) noexcept;
void MixSSE2(float* __restrict ioDestination, const float* __restrict inSource,
             unsigned int inCount) noexcept;

// The SSE2 kernels' operations eight samples per step, for processors with
// AVX2 (only call them where HasAVX2()); any alignment.
void MixAVX2(float* __restrict ioDestination, const float* __restrict inSource,
             unsigned int inCount) noexcept;
void ScaleAVX2(float* ioSamples, float inGain, unsigned int inCount) noexcept;
void CopyScaleAVX2(float* outDestination, const float* inSource, float inScale,
                   unsigned int inCount) noexcept;
inline bool HasAVX2() noexcept
{
    return IsKernelAvailable(SimdKernel::kAVX2);
}
// What aligned buffers use: the AVX2 kernel where the processor has it,
// else the SSE2 one.
void MixAligned(float* __restrict ioDestination, const float* __restrict inSource,
                unsigned int inCount) noexcept;
void ScaleAligned(float* ioSamples, float inGain, unsigned int inCount) noexcept;
void CopyScaleAligned(float* outDestination, const float* inSource, float inScale,
                      unsigned int inCount) noexcept;

void ScaleScalar(float* ioSamples, float inGain, unsigned int inCount) noexcept;
void ScaleSSE2(float* ioSamples, float inGain, unsigned int inCount) noexcept;

void CopyScaleScalar(float* outDestination, const float* inSource, float inScale,
                     unsigned int inCount) noexcept;
void CopyScaleSSE2(float* outDestination, const float* inSource, float inScale,
                   unsigned int inCount) noexcept;

// v -> float(double(v) * 2^-31), four values per step.
void ConvertInt32ToFloat32Scalar(int32_t* ioSamples, uint64_t inCount) noexcept;
void ConvertInt32ToFloat32(int32_t* ioSamples, uint64_t inCount) noexcept;

} // namespace VL::Detail
