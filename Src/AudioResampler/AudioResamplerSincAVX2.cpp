// The sinc resampler's AVX2 frame kernel: eight frames at a time, four
// groups of two frames with two channels each per register (see the lane
// layout and the kept coefficient groups in the header).

#include "AudioResampler/AudioResamplerSinc.h"

#if defined(VL_SIMD_AVX2)
#include <immintrin.h>

namespace VL
{

// The SSE2 batch with two frames per register: lanes (frame 2q, channel c),
// (2q, c + 1), (2q + 1, c), (2q + 1, c + 1). Plain multiplies and adds, no
// fused forms, so the bits stay those of the other kernels. Coefficients are
// laid out as the registers take them: for each tap (a, a, b, b), a and b
// the two frames' coefficients. In integer mode the products are formed in
// float from the float copy of the ring, as the one-at-a-time loop forms
// them, and only widened for the sum.
namespace
{
// Two frames' fractional-mode coefficients as the AVX2 registers take them,
// (a, a, b, b) per tap, each formed as the one-at-a-time loop forms it.
__attribute__((target("avx2"))) void FractionalGroupAVX2(const float* inRowA, const float* inRowB, int inTaps,
                                                         int inPaddedTaps, float inFractionA,
                                                         float inFractionB, double* outGroup) noexcept
{
    // h[j + 1] is the row of the phase before.
    const float* nextA = inRowA - inTaps;
    const float* nextB = inRowB - inTaps;
    const double complementA = 1.0 - static_cast<double>(inFractionA);
    const double complementB = 1.0 - static_cast<double>(inFractionB);
    for (int t = 0; t < inPaddedTaps; t += 4)
    {
        const __m256d va = _mm256_add_pd(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(inRowA + t)), _mm256_set1_pd(complementA)),
            _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(inFractionA), _mm_loadu_ps(nextA + t))));
        const __m256d vb = _mm256_add_pd(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(inRowB + t)), _mm256_set1_pd(complementB)),
            _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(inFractionB), _mm_loadu_ps(nextB + t))));
        const __m256d low = _mm256_unpacklo_pd(va, vb);  // a0 b0 a2 b2
        const __m256d high = _mm256_unpackhi_pd(va, vb); // a1 b1 a3 b3
        _mm256_storeu_pd(outGroup + 4 * t, _mm256_permute4x64_pd(low, 0x50));
        _mm256_storeu_pd(outGroup + 4 * t + 4, _mm256_permute4x64_pd(high, 0x50));
        _mm256_storeu_pd(outGroup + 4 * t + 8, _mm256_permute4x64_pd(low, 0xFA));
        _mm256_storeu_pd(outGroup + 4 * t + 12, _mm256_permute4x64_pd(high, 0xFA));
    }
}

// Two frames' integer-mode coefficients (rows a and b) as the AVX2 registers
// take them, (a, a, b, b) per tap.
void FillGroup(const float* inRowA, const float* inRowB, int inPaddedTaps, float* outGroup) noexcept
{
    for (int t = 0; t < inPaddedTaps; t += 4)
    {
        const __m128 va = _mm_loadu_ps(inRowA + t);
        const __m128 vb = _mm_loadu_ps(inRowB + t);
        const __m128 lowA = _mm_unpacklo_ps(va, va);  // a0 a0 a1 a1
        const __m128 lowB = _mm_unpacklo_ps(vb, vb);  // b0 b0 b1 b1
        const __m128 highA = _mm_unpackhi_ps(va, va); // a2 a2 a3 a3
        const __m128 highB = _mm_unpackhi_ps(vb, vb);
        _mm_storeu_ps(outGroup + 4 * t, _mm_movelh_ps(lowA, lowB));
        _mm_storeu_ps(outGroup + 4 * t + 4, _mm_movehl_ps(lowB, lowA));
        _mm_storeu_ps(outGroup + 4 * t + 8, _mm_movelh_ps(highA, highB));
        _mm_storeu_ps(outGroup + 4 * t + 12, _mm_movehl_ps(highB, highA));
    }
}

// Fractional mode, one pair of channels: taps t ... t + kCount - 1 of group
// q, its coefficients formed as FractionalGroupAVX2 forms them and used from
// registers instead of stored and loaded back.
template <int kCount>
__attribute__((target("avx2"), always_inline)) inline __m256d
AddFractionalTaps(__m256d inSum, const float* inRowA, const float* inRowB, float inFractionA,
                  float inFractionB, __m256d inComplementA, __m256d inComplementB, const double* inWindowA,
                  const double* inWindowB, int inTaps, int inTap) noexcept
{
    // h[j + 1] is the row of the phase before.
    const __m256d va = _mm256_add_pd(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(inRowA + inTap)), inComplementA),
        _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(inFractionA), _mm_loadu_ps(inRowA - inTaps + inTap))));
    const __m256d vb = _mm256_add_pd(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(inRowB + inTap)), inComplementB),
        _mm256_cvtps_pd(_mm_mul_ps(_mm_set1_ps(inFractionB), _mm_loadu_ps(inRowB - inTaps + inTap))));
    const __m256d low = _mm256_unpacklo_pd(va, vb);  // a0 b0 a2 b2
    const __m256d high = _mm256_unpackhi_pd(va, vb); // a1 b1 a3 b3
    const __m256d coefficients[4] = {_mm256_permute4x64_pd(low, 0x50), _mm256_permute4x64_pd(high, 0x50),
                                     _mm256_permute4x64_pd(low, 0xFA), _mm256_permute4x64_pd(high, 0xFA)};
    const double* windowA = inWindowA + 2 * inTap;
    const double* windowB = inWindowB + 2 * inTap;
    __m256d sum = inSum;
#pragma GCC unroll 4
    for (int k = 0; k < kCount; ++k)
    {
        const __m256d samples =
            _mm256_set_m128d(_mm_loadu_pd(windowB + 2 * k), _mm_loadu_pd(windowA + 2 * k));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(coefficients[k], samples));
    }
    return sum;
}

// Fractional mode, one pair of channels: the four groups' sums, four taps at
// a time across the groups; each sum still takes its taps in order.
template <int kCount>
__attribute__((target("avx2"), always_inline)) inline void
AddFractionalTapsOfGroups(__m256d* ioSums, const float* const* inRowsA, const float* const* inRowsB,
                          const float* inFractionsA, const float* inFractionsB, const __m256d* inComplementsA,
                          const __m256d* inComplementsB, const double* const* inWindows, int inTaps,
                          int inTap) noexcept
{
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
    {
        ioSums[q] = AddFractionalTaps<kCount>(ioSums[q], inRowsA[q], inRowsB[q], inFractionsA[q],
                                              inFractionsB[q], inComplementsA[q], inComplementsB[q],
                                              inWindows[2 * q], inWindows[2 * q + 1], inTaps, inTap);
    }
}

__attribute__((target("avx2"))) void
SumFractionalPairAVX2(const float* const* inRowsA, const float* const* inRowsB, const float* inFractionsA,
                      const float* inFractionsB, const double* const* inWindows, int inTaps,
                      __m256d* ioSums) noexcept
{
    constexpr int kGroups = 4;
    __m256d complementsA[kGroups];
    __m256d complementsB[kGroups];
    for (int q = 0; q < kGroups; ++q)
    {
        complementsA[q] = _mm256_set1_pd(1.0 - static_cast<double>(inFractionsA[q]));
        complementsB[q] = _mm256_set1_pd(1.0 - static_cast<double>(inFractionsB[q]));
    }
    int t = 0;
    for (; t + 4 <= inTaps; t += 4)
    {
        AddFractionalTapsOfGroups<4>(ioSums, inRowsA, inRowsB, inFractionsA, inFractionsB, complementsA,
                                     complementsB, inWindows, inTaps, t);
    }
    switch (inTaps - t)
    {
    case 3:
        AddFractionalTapsOfGroups<3>(ioSums, inRowsA, inRowsB, inFractionsA, inFractionsB, complementsA,
                                     complementsB, inWindows, inTaps, t);
        break;
    case 2:
        AddFractionalTapsOfGroups<2>(ioSums, inRowsA, inRowsB, inFractionsA, inFractionsB, complementsA,
                                     complementsB, inWindows, inTaps, t);
        break;
    case 1:
        AddFractionalTapsOfGroups<1>(ioSums, inRowsA, inRowsB, inFractionsA, inFractionsB, complementsA,
                                     complementsB, inWindows, inTaps, t);
        break;
    default:
        break;
    }
}
} // namespace

__attribute__((target("avx2"))) void
AudioResamplerSinc::PrepareGroupsAVX2(const PlannedFrame* const* inFrames, int inCount,
                                      const float** outFloat, const double** outDouble)
{
    constexpr int kGroups = kAVX2Batch / 2;
    const int taps = 2 * mSideTaps + 2;
    // Coefficients are formed four taps at a time, up to T rounded up to four
    // (those past T are not used).
    const int paddedTaps = (taps + 3) & ~3;
    const std::size_t groupStride = static_cast<std::size_t>(paddedTaps) * kGroupValuesPerTap;
    auto row = [&](const PlannedFrame& inFrame)
    { return mRows.data() + static_cast<std::size_t>(inFrame.mPhase + 1) * taps; };
    // A group of two consecutive frames is fixed by the first one's place in
    // the phase cycle, so where the phases come back each place's group is
    // formed once and kept. The last group of a short batch (its second
    // frame a repeat of the first) is formed aside.
    // In locals: the flags' stores could otherwise alias every member.
    unsigned char* const keptFlags = mGroupsKept.data();
    float* const floatGroups = mGroupCache.data();
    double* const doubleGroups = mFractionalGroupCache.data();
    const bool keepGroups = mKeepGroups;
    const bool integerMode = mIntegerMode;
    for (int q = 0; q < kGroups; ++q)
    {
        const PlannedFrame& a = *inFrames[2 * q];
        const PlannedFrame& b = *inFrames[2 * q + 1];
        const bool keep = keepGroups && 2 * q + 1 < inCount;
        const auto slot = static_cast<std::size_t>(a.mCycleIndex);
        const bool form = !keep || keptFlags[slot] == 0;
        if (keep && form)
        {
            keptFlags[slot] = 1;
        }
        if (integerMode)
        {
            float* c = keep ? floatGroups + slot * groupStride
                            : mFloatCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
            outFloat[q] = c;
            if (form)
            {
                FillGroup(row(a), row(b), paddedTaps, c);
            }
            continue;
        }
        double* c = keep ? doubleGroups + slot * groupStride
                         : mCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
        outDouble[q] = c;
        if (form)
        {
            FractionalGroupAVX2(row(a), row(b), taps, paddedTaps, a.mFraction, b.mFraction, c);
        }
    }
}

__attribute__((target("avx2"))) void AudioResamplerSinc::ProduceBatchAVX2(const PlannedFrame* inFrames,
                                                                          int inCount, AudioBuffer& outOutput)
{
    constexpr int kGroups = kAVX2Batch / 2;
    const int taps = 2 * mSideTaps + 2;
    const std::size_t lanes = mLaneCount;
    const bool integerMode = mIntegerMode;
    // Missing frames of a short batch repeat the last one and are not stored.
    const PlannedFrame* frames[kAVX2Batch];
    for (int f = 0; f < kAVX2Batch; ++f)
    {
        frames[f] = &inFrames[f < inCount ? f : inCount - 1];
    }
    // One pair of channels without kept groups: nothing to share between
    // pairs or batches, so the coefficients are formed where they are used.
    const bool formInPlace = !integerMode && lanes == 2 && !mKeepGroups;
    const float* groupCoefficients[kGroups];
    const double* fractionalGroups[kGroups];
    if (!formInPlace)
    {
        PrepareGroupsAVX2(frames, inCount, groupCoefficients, fractionalGroups);
    }
    __m256d sums[kGroups];
    for (std::size_t pair = 0; pair < lanes; pair += 2)
    {
#pragma GCC unroll 4
        for (int q = 0; q < kGroups; ++q)
        {
            sums[q] = _mm256_setzero_pd();
        }
        if (formInPlace)
        {
            const float* rowsA[kGroups];
            const float* rowsB[kGroups];
            float fractionsA[kGroups];
            float fractionsB[kGroups];
            const double* window[kAVX2Batch];
            for (int q = 0; q < kGroups; ++q)
            {
                rowsA[q] = mRows.data() + static_cast<std::size_t>(frames[2 * q]->mPhase + 1) * taps;
                rowsB[q] = mRows.data() + static_cast<std::size_t>(frames[2 * q + 1]->mPhase + 1) * taps;
                fractionsA[q] = frames[2 * q]->mFraction;
                fractionsB[q] = frames[2 * q + 1]->mFraction;
            }
            for (int f = 0; f < kAVX2Batch; ++f)
            {
                window[f] = WideFrame(frames[f]->mFirst + 1);
            }
            SumFractionalPairAVX2(rowsA, rowsB, fractionsA, fractionsB, window, taps, sums);
        }
        else if (integerMode)
        {
            const float* window[kAVX2Batch];
            for (int f = 0; f < kAVX2Batch; ++f)
            {
                window[f] = NarrowFrame(frames[f]->mFirst + 1) + pair;
            }
            // Two groups per pass: their pointers stay in registers, and two
            // sums per tap are enough to keep the adder busy.
            for (int first = 0; first < kGroups; first += 2)
            {
                const float* const wa0 = window[2 * first];
                const float* const wb0 = window[2 * first + 1];
                const float* const wa1 = window[2 * first + 2];
                const float* const wb1 = window[2 * first + 3];
                const float* const c0 = groupCoefficients[first];
                const float* const c1 = groupCoefficients[first + 1];
                __m256d sum0 = sums[first];
                __m256d sum1 = sums[first + 1];
                for (int t = 0; t < taps; ++t)
                {
                    const std::size_t at = static_cast<std::size_t>(t) * lanes;
                    const __m128 samples0 =
                        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(wa0 + at))),
                                     reinterpret_cast<const __m64*>(wb0 + at));
                    const __m128 samples1 =
                        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(wa1 + at))),
                                     reinterpret_cast<const __m64*>(wb1 + at));
                    sum0 =
                        _mm256_add_pd(sum0, _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(c0 + 4 * t), samples0)));
                    sum1 =
                        _mm256_add_pd(sum1, _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(c1 + 4 * t), samples1)));
                }
                sums[first] = sum0;
                sums[first + 1] = sum1;
            }
        }
        else
        {
            const double* window[kAVX2Batch];
            for (int f = 0; f < kAVX2Batch; ++f)
            {
                window[f] = WideFrame(frames[f]->mFirst + 1) + pair;
            }
            for (int t = 0; t < taps; ++t)
            {
                const std::size_t at = static_cast<std::size_t>(t) * lanes;
#pragma GCC unroll 4
                for (int q = 0; q < kGroups; ++q)
                {
                    const __m256d samples = _mm256_set_m128d(_mm_loadu_pd(window[2 * q + 1] + at),
                                                             _mm_loadu_pd(window[2 * q] + at));
                    sums[q] = _mm256_add_pd(
                        sums[q], _mm256_mul_pd(_mm256_loadu_pd(fractionalGroups[q] + 4 * t), samples));
                }
            }
        }
        // Indexed only by constants, so that the sums stay in registers.
        alignas(32) float values[2 * kAVX2Batch];
#pragma GCC unroll 4
        for (int q = 0; q < kGroups; ++q)
        {
            _mm_store_ps(values + 4 * q, _mm256_cvtpd_ps(sums[q]));
        }
        const unsigned int channel = static_cast<unsigned int>(pair);
        // A full batch bound for one buffer fills eight consecutive frames
        // (frames are planned in order; a dropped one ends a batch early).
        if (inCount == kAVX2Batch && inFrames[0].mToOverflow == inFrames[kAVX2Batch - 1].mToOverflow &&
            inFrames[kAVX2Batch - 1].mIndex == inFrames[0].mIndex + kAVX2Batch - 1 &&
            channel + 1 < mNumChannels)
        {
            AudioBuffer& target = inFrames[0].mToOverflow ? mOverflow : outOutput;
            const __m256 first = _mm256_load_ps(values);
            const __m256 second = _mm256_load_ps(values + 8);
            // f0 f1 f4 f5 | f2 f3 f6 f7 of each channel, then in order
            const __m256 even = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 odd = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
            _mm256_storeu_ps(target.GetChannel(channel) + inFrames[0].mIndex,
                             _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xD8)));
            _mm256_storeu_ps(target.GetChannel(channel + 1) + inFrames[0].mIndex,
                             _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), 0xD8)));
            continue;
        }
        for (int f = 0; f < inCount; ++f)
        {
            AudioBuffer& target = inFrames[f].mToOverflow ? mOverflow : outOutput;
            target.GetChannel(channel)[inFrames[f].mIndex] = values[2 * f];
            if (channel + 1 < mNumChannels)
            {
                target.GetChannel(channel + 1)[inFrames[f].mIndex] = values[2 * f + 1];
            }
        }
    }
}

} // namespace VL

#endif
