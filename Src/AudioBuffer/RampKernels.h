#pragma once

// Kernels that apply a gain moving in a straight line: sample i of a call
// gets the gain
//
//   g(i) = start + step * float(first + i)
//
// where first is the position of the call's first sample on the line. The
// gain of a sample depends only on its position, never on how a line was cut
// into calls, so a line applied in pieces gives the bits of one whole call.
// Positions stay below 2^24, where float(first + i) is exact.
//
// Each kernel has a scalar twin that is always compiled and is the reference
// in tests; the SSE2 and AVX2 forms perform the same single-precision
// operations per sample (the gain first, then the product, then the sum for
// the mix), so they give the same bits. The SIMD forms take any alignment and
// run four or eight samples a step, then the rest through the twin.
//   RampGain:      io[i]  = io[i] * g(i)
//   RampCopyScale: out[i] = g(i) * in[i]
//   RampMix:       io[i]  = io[i] + in[i] * g(i)
// The plain forms choose AVX2 where the processor has it (SimdKernel.h),
// else SSE2.

namespace VL::Detail
{

struct GainRamp
{
    float mStart = 0.0f;
    float mStep = 0.0f;
    unsigned int mFirst = 0;

    float At(unsigned int inIndex) const noexcept
    {
        return mStart + mStep * static_cast<float>(mFirst + inIndex);
    }
    // The same line, from inFrames samples further on.
    GainRamp After(unsigned int inFrames) const noexcept { return {mStart, mStep, mFirst + inFrames}; }
};

void RampGainScalar(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept;
void RampGainSSE2(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept;
void RampGainAVX2(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept;
void RampGain(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept;

void RampCopyScaleScalar(float* outDestination, const float* inSource, const GainRamp& inRamp,
                         unsigned int inCount) noexcept;
void RampCopyScaleSSE2(float* outDestination, const float* inSource, const GainRamp& inRamp,
                       unsigned int inCount) noexcept;
void RampCopyScaleAVX2(float* outDestination, const float* inSource, const GainRamp& inRamp,
                       unsigned int inCount) noexcept;
void RampCopyScale(float* outDestination, const float* inSource, const GainRamp& inRamp,
                   unsigned int inCount) noexcept;

void RampMixScalar(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                   unsigned int inCount) noexcept;
void RampMixSSE2(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                 unsigned int inCount) noexcept;
void RampMixAVX2(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                 unsigned int inCount) noexcept;
void RampMix(float* ioDestination, const float* inSource, const GainRamp& inRamp,
             unsigned int inCount) noexcept;

} // namespace VL::Detail
