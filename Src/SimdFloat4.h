#pragma once

// Four floats as one value, so that a kernel's per-frame formula can be written
// once and instantiated for float and for four frames at a time: each lane
// performs the same single-precision operation as the scalar form.

#if defined(__SSE2__)
#include <emmintrin.h>

namespace VL::Detail
{

struct Float4
{
    __m128 mValue;

    static Float4 Broadcast(float inValue) noexcept { return Float4{_mm_set1_ps(inValue)}; }
    // Unaligned forms: as fast as the aligned ones on aligned data, and safe
    // on any pointer.
    static Float4 Load(const float* inSamples) noexcept { return Float4{_mm_loadu_ps(inSamples)}; }
    void Store(float* outSamples) const noexcept { _mm_storeu_ps(outSamples, mValue); }
};

inline Float4 operator+(Float4 a, Float4 b) noexcept
{
    return Float4{_mm_add_ps(a.mValue, b.mValue)};
}

inline Float4 operator*(Float4 a, Float4 b) noexcept
{
    return Float4{_mm_mul_ps(a.mValue, b.mValue)};
}

} // namespace VL::Detail

#endif
