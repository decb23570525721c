#include "AudioTimeScaler/RealFFT.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VL::Detail
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// One butterfly of a stage: (a, b) <- (a + w b, a - w b) with w = c -+ i s.
template <bool kForward>
inline void ButterflyScalar(float* __restrict re, float* __restrict im, unsigned int a, unsigned int b,
                            float c, float s) noexcept
{
    const float br = re[b];
    const float bi = im[b];
    const float tr = kForward ? br * c + bi * s : br * c - bi * s;
    const float ti = kForward ? bi * c - br * s : bi * c + br * s;
    const float ar = re[a];
    const float ai = im[a];
    re[b] = ar - tr;
    im[b] = ai - ti;
    re[a] = ar + tr;
    im[a] = ai + ti;
}

template <bool kForward>
void StagesScalar(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                  unsigned int inHalf) noexcept
{
    for (unsigned int h = 1; h < inHalf; h *= 2)
    {
        for (unsigned int base = 0; base < inHalf; base += 2 * h)
        {
            for (unsigned int j = 0; j < h; ++j)
            {
                ButterflyScalar<kForward>(re, im, base + j, base + j + h, cosines[h + j], sines[h + j]);
            }
        }
    }
}

#if defined(__SSE2__)
// The scalar butterfly on four lanes, with the same operations in the same
// order.
template <bool kForward>
inline void ButterflySSE2(__m128& ioAr, __m128& ioAi, __m128& ioBr, __m128& ioBi, __m128 inC,
                          __m128 inS) noexcept
{
    const __m128 tr = kForward ? _mm_add_ps(_mm_mul_ps(ioBr, inC), _mm_mul_ps(ioBi, inS))
                               : _mm_sub_ps(_mm_mul_ps(ioBr, inC), _mm_mul_ps(ioBi, inS));
    const __m128 ti = kForward ? _mm_sub_ps(_mm_mul_ps(ioBi, inC), _mm_mul_ps(ioBr, inS))
                               : _mm_add_ps(_mm_mul_ps(ioBi, inC), _mm_mul_ps(ioBr, inS));
    ioBr = _mm_sub_ps(ioAr, tr);
    ioBi = _mm_sub_ps(ioAi, ti);
    ioAr = _mm_add_ps(ioAr, tr);
    ioAi = _mm_add_ps(ioAi, ti);
}

// Four consecutive complex values, split into real and imaginary lanes.
struct QuadSSE2
{
    __m128 mRe;
    __m128 mIm;
};

inline QuadSSE2 LoadQuadSSE2(const float* inRe, const float* inIm) noexcept
{
    return {_mm_load_ps(inRe), _mm_load_ps(inIm)};
}

inline void StoreQuadSSE2(float* outRe, float* outIm, const QuadSSE2& inQuad) noexcept
{
    _mm_store_ps(outRe, inQuad.mRe);
    _mm_store_ps(outIm, inQuad.mIm);
}

// The butterfly on two quads, with the twiddles at inCos and inSin.
template <bool kForward>
inline void ButterflySSE2(QuadSSE2& ioA, QuadSSE2& ioB, const float* inCos, const float* inSin) noexcept
{
    ButterflySSE2<kForward>(ioA.mRe, ioA.mIm, ioB.mRe, ioB.mIm, _mm_load_ps(inCos), _mm_load_ps(inSin));
}

// The stages of half-span 1 and 2 on blocks of four: four blocks are
// transposed so that each register holds one position of every block, and
// the butterflies run across blocks.
template <bool kForward>
void FirstStagesSSE2(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                     unsigned int inHalf) noexcept
{
    const __m128 c1 = _mm_set1_ps(cosines[1]);
    const __m128 s1 = _mm_set1_ps(sines[1]);
    const __m128 c2 = _mm_set1_ps(cosines[2]);
    const __m128 s2 = _mm_set1_ps(sines[2]);
    const __m128 c3 = _mm_set1_ps(cosines[3]);
    const __m128 s3 = _mm_set1_ps(sines[3]);
    for (unsigned int base = 0; base < inHalf; base += 16)
    {
        __m128 r0 = _mm_load_ps(re + base);
        __m128 r1 = _mm_load_ps(re + base + 4);
        __m128 r2 = _mm_load_ps(re + base + 8);
        __m128 r3 = _mm_load_ps(re + base + 12);
        __m128 i0 = _mm_load_ps(im + base);
        __m128 i1 = _mm_load_ps(im + base + 4);
        __m128 i2 = _mm_load_ps(im + base + 8);
        __m128 i3 = _mm_load_ps(im + base + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        ButterflySSE2<kForward>(r0, i0, r1, i1, c1, s1);
        ButterflySSE2<kForward>(r2, i2, r3, i3, c1, s1);
        ButterflySSE2<kForward>(r0, i0, r2, i2, c2, s2);
        ButterflySSE2<kForward>(r1, i1, r3, i3, c3, s3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        _mm_store_ps(re + base, r0);
        _mm_store_ps(re + base + 4, r1);
        _mm_store_ps(re + base + 8, r2);
        _mm_store_ps(re + base + 12, r3);
        _mm_store_ps(im + base, i0);
        _mm_store_ps(im + base + 4, i1);
        _mm_store_ps(im + base + 8, i2);
        _mm_store_ps(im + base + 12, i3);
    }
}

template <bool kForward>
void StagesSSE2(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                unsigned int inHalf) noexcept
{
    unsigned int h = 1;
    if (inHalf >= 16)
    {
        FirstStagesSSE2<kForward>(re, im, cosines, sines, inHalf);
        h = 4;
    }
    else
    {
        // Too small to transpose: per sample.
        for (; h < inHalf && h < 4; h *= 2)
        {
            for (unsigned int base = 0; base < inHalf; base += 2 * h)
            {
                for (unsigned int j = 0; j < h; ++j)
                {
                    ButterflyScalar<kForward>(re, im, base + j, base + j + h, cosines[h + j], sines[h + j]);
                }
            }
        }
    }
    // re, im and the stage tables are 16-byte aligned, and base, h and j are
    // multiples of four from here on.
    // Two stages at a time (h and 2h): each butterfly of the second takes
    // the outputs of two of the first, so they stay in registers between.
    for (; 2 * h < inHalf; h *= 4)
    {
        for (unsigned int base = 0; base < inHalf; base += 4 * h)
        {
            for (unsigned int j = 0; j < h; j += 4)
            {
                float* const ra = re + base + j;
                float* const ia = im + base + j;
                QuadSSE2 a = LoadQuadSSE2(ra, ia);
                QuadSSE2 b = LoadQuadSSE2(ra + h, ia + h);
                QuadSSE2 c = LoadQuadSSE2(ra + 2 * h, ia + 2 * h);
                QuadSSE2 d = LoadQuadSSE2(ra + 3 * h, ia + 3 * h);
                ButterflySSE2<kForward>(a, b, cosines + h + j, sines + h + j);
                ButterflySSE2<kForward>(c, d, cosines + h + j, sines + h + j);
                ButterflySSE2<kForward>(a, c, cosines + 2 * h + j, sines + 2 * h + j);
                ButterflySSE2<kForward>(b, d, cosines + 3 * h + j, sines + 3 * h + j);
                StoreQuadSSE2(ra, ia, a);
                StoreQuadSSE2(ra + h, ia + h, b);
                StoreQuadSSE2(ra + 2 * h, ia + 2 * h, c);
                StoreQuadSSE2(ra + 3 * h, ia + 3 * h, d);
            }
        }
    }
    // A last single stage when the count of stages left was odd.
    if (h < inHalf)
    {
        for (unsigned int base = 0; base < inHalf; base += 2 * h)
        {
            for (unsigned int j = 0; j < h; j += 4)
            {
                float* const ra = re + base + j;
                float* const ia = im + base + j;
                QuadSSE2 a = LoadQuadSSE2(ra, ia);
                QuadSSE2 b = LoadQuadSSE2(ra + h, ia + h);
                ButterflySSE2<kForward>(a, b, cosines + h + j, sines + h + j);
                StoreQuadSSE2(ra, ia, a);
                StoreQuadSSE2(ra + h, ia + h, b);
            }
        }
    }
}
#endif
} // namespace

bool RealFFT::Setup(unsigned int inSize)
{
    if (inSize == 0 || (inSize & (inSize - 1)) != 0)
    {
        return false;
    }
    mSize = inSize;
    mHalf = inSize / 2;
    if (inSize < 4)
    {
        return true; // sizes 1 and 2 are done directly
    }
    const unsigned int half = mHalf;
    if (!mBitReverse.Allocate(half) || !mStageCos.Allocate(half) || !mStageSin.Allocate(half) ||
        !mCos.Allocate(inSize / 4 + 1) || !mSin.Allocate(inSize / 4 + 1) || !mReal.Allocate(half) ||
        !mImaginary.Allocate(half))
    {
        mSize = 0;
        return false;
    }
    unsigned int bits = 0;
    while ((1u << bits) < half)
    {
        ++bits;
    }
    for (unsigned int j = 0; j < half; ++j)
    {
        unsigned int reversed = 0;
        for (unsigned int bit = 0; bit < bits; ++bit)
        {
            reversed |= ((j >> bit) & 1u) << (bits - 1 - bit);
        }
        mBitReverse[j] = reversed;
    }
    // Stage of half-span h: w_j = e^(-2 pi i j / 2h), j < h.
    for (unsigned int h = 1; h < half; h *= 2)
    {
        for (unsigned int j = 0; j < h; ++j)
        {
            const double angle = kTwoPi * j / (2.0 * h);
            mStageCos[h + j] = static_cast<float>(std::cos(angle));
            mStageSin[h + j] = static_cast<float>(std::sin(angle));
        }
    }
    for (unsigned int k = 0; k <= inSize / 4; ++k)
    {
        const double angle = kTwoPi * k / inSize;
        mCos[k] = static_cast<float>(std::cos(angle));
        mSin[k] = static_cast<float>(std::sin(angle));
    }
    return true;
}

void RealFFT::Butterflies(Direction inDirection, Kernel inKernel) const noexcept
{
    float* re = mReal.Get();
    float* im = mImaginary.Get();
#if defined(__SSE2__)
    if (inKernel == Kernel::kSSE2)
    {
        if (inDirection == Direction::kForward)
        {
            StagesSSE2<true>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        else
        {
            StagesSSE2<false>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        return;
    }
#else
    (void)inKernel;
#endif
    if (inDirection == Direction::kForward)
    {
        StagesScalar<true>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
    }
    else
    {
        StagesScalar<false>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
    }
}

void RealFFT::Forward(float* ioData, Kernel inKernel) const noexcept
{
    const unsigned int n = mSize;
    if (n < 4)
    {
        if (n == 2)
        {
            const float x0 = ioData[0];
            const float x1 = ioData[1];
            ioData[0] = x0 + x1;
            ioData[1] = x0 - x1;
        }
        return;
    }
    const unsigned int half = mHalf;
    float* re = mReal.Get();
    float* im = mImaginary.Get();
    const uint32_t* reverse = mBitReverse.Get();
    // z[j] = x[2j] + i x[2j + 1], gathered in bit-reversed order.
    for (unsigned int j = 0; j < half; ++j)
    {
        const unsigned int r = reverse[j];
        re[j] = ioData[2 * r];
        im[j] = ioData[2 * r + 1];
    }
    Butterflies(Direction::kForward, inKernel);

    // Untangle Z into X: with E = (Z[k] + conj Z[H - k]) / 2,
    // O = (Z[k] - conj Z[H - k]) / 2i and T = e^(-2 pi i k / N) O:
    // X[k] = E + T and X[H - k] = conj(E - T).
    ioData[0] = re[0] + im[0];
    ioData[half] = re[0] - im[0];
    const float* cosines = mCos.Get();
    const float* sines = mSin.Get();
    const unsigned int quarter = half / 2;
    for (unsigned int k = 1; k < quarter; ++k)
    {
        const unsigned int m = half - k;
        const float er = (re[k] + re[m]) * 0.5f;
        const float ei = (im[k] - im[m]) * 0.5f;
        const float orr = (im[k] + im[m]) * 0.5f;
        const float oi = (re[m] - re[k]) * 0.5f;
        const float c = cosines[k];
        const float s = sines[k];
        const float tr = orr * c + oi * s;
        const float ti = oi * c - orr * s;
        ioData[k] = er + tr;
        ioData[n - k] = ei + ti;
        ioData[m] = er - tr;
        ioData[n - m] = ti - ei;
    }
    // k = H/2 pairs with itself: X = conj Z there.
    ioData[quarter] = re[quarter];
    ioData[n - quarter] = -im[quarter];
}

void RealFFT::Inverse(float* ioData, Kernel inKernel) const noexcept
{
    const unsigned int n = mSize;
    if (n < 4)
    {
        if (n == 2)
        {
            const float x0 = ioData[0];
            const float x1 = ioData[1];
            ioData[0] = (x0 + x1) * 0.5f;
            ioData[1] = (x0 - x1) * 0.5f;
        }
        return;
    }
    const unsigned int half = mHalf;
    float* re = mReal.Get();
    float* im = mImaginary.Get();
    const uint32_t* reverse = mBitReverse.Get();
    const float* cosines = mCos.Get();
    const float* sines = mSin.Get();
    const unsigned int quarter = half / 2;

    // Z2 = 2 Z, rebuilt from X: E2 = X[k] + conj X[H - k] and
    // O2 = (X[k] - conj X[H - k]) e^(2 pi i k / N); Z2 = E2 + i O2, placed
    // at the bit-reversed positions for the butterflies.
    {
        const float x0 = ioData[0];
        const float xh = ioData[half];
        re[0] = x0 + xh;
        im[0] = x0 - xh;
    }
    for (unsigned int k = 1; k < quarter; ++k)
    {
        const unsigned int m = half - k;
        const float er = ioData[k] + ioData[m];
        const float ei = ioData[n - k] - ioData[n - m];
        const float dr = ioData[k] - ioData[m];
        const float di = ioData[n - k] + ioData[n - m];
        const float c = cosines[k];
        const float s = sines[k];
        const float orr = dr * c - di * s;
        const float oi = dr * s + di * c;
        const unsigned int rk = reverse[k];
        const unsigned int rm = reverse[m];
        re[rk] = er - oi;
        im[rk] = ei + orr;
        re[rm] = er + oi;
        im[rm] = orr - ei;
    }
    {
        const unsigned int rq = reverse[quarter];
        re[rq] = 2.0f * ioData[quarter];
        im[rq] = -2.0f * ioData[n - quarter];
    }
    Butterflies(Direction::kInverse, inKernel);

    const float scale = 1.0f / static_cast<float>(n);
    for (unsigned int j = 0; j < half; ++j)
    {
        ioData[2 * j] = re[j] * scale;
        ioData[2 * j + 1] = im[j] * scale;
    }
}

} // namespace VL::Detail
