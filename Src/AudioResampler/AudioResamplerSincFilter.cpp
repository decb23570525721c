// The sinc resampler's filter: its table, the table by phase, and the stores
// the frame kernels use (see the design note in the header).

#include <cmath>
#include <cstddef>

#include "AudioResampler/AudioResamplerSinc.h"
#include "Ferro/Constants.h"

namespace VL
{

namespace
{
// P, the table's phases per input frame.
constexpr int kPhases = 120;
constexpr int kHighQualityPhases = 2400;
// The table's length in cut-off scales: 10, times 10 in high quality.
constexpr float kLengthPerScale = 10.0f;
constexpr float kHighQualityWidening = 10.0f;
// The overflow store's frames.
constexpr unsigned int kOverflowFrames = 65536u;
constexpr unsigned int kHighQualityOverflowFrames = 262144u;
// The Kaiser window's beta, in float; the window's argument is formed in
// double from the same value (6.800000190734863).
constexpr float kKaiserBeta = 6.8f;
// The Bessel series stops after this many terms at most.
constexpr int kBesselTerms = 25;

// Modified Bessel function of the first kind, order 0, by its power series
// in single precision; stops once the next term no longer counts.
float BesselI0(float inX)
{
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k <= kBesselTerms; ++k)
    {
        term = term * (inX * 0.5f) / static_cast<float>(k);
        sum += term * term;
        if (sum * 1e-8f > term * term)
        {
            break;
        }
    }
    return sum;
}

int FloorLog2(unsigned int inValue)
{
    int result = -1;
    while (inValue != 0)
    {
        inValue >>= 1;
        ++result;
    }
    return result;
}
} // namespace

void AudioResamplerSinc::BuildEngine(double inRatio, bool inHighQuality)
{
    const unsigned int channels = mNumChannels;
    const float widening = inHighQuality ? kHighQualityWidening : 1.0f;

    mOverflow.Init(channels, inHighQuality ? kHighQualityOverflowFrames : kOverflowFrames);
    mOverflow.Zero();
    mOverflowCount = 0;

    mPhases = inHighQuality ? kHighQualityPhases : kPhases;
    mStep = static_cast<float>(mPhases * inRatio);
    mIntegerStep = static_cast<int>(mStep);
    mIntegerMode = (mStep == static_cast<float>(mIntegerStep));

    // Above a ratio of 1 the pass band narrows with r.
    const int scale = mIntegerStep > mPhases ? mIntegerStep : mPhases;
    const int length = static_cast<int>(static_cast<float>(scale) * widening * kLengthPerScale + 1.0f);
    mTable.assign(static_cast<std::size_t>(length) + 1, 0.0f);
    mHalf = (length - 1) / 2;
    mSideTaps = (length / 2 - mPhases) / mPhases;
    mTableBase = -(mSideTaps + 1) * mPhases;
    float* const h = mTable.data() + mHalf;

    // Kaiser window; h[+-half] stay zero.
    const float denominator = static_cast<float>(length - 1) * static_cast<float>(length - 1);
    const float windowGain = BesselI0(kKaiserBeta);
    for (int i = 0; i < mHalf; ++i)
    {
        const float a = static_cast<float>(i) * 4.0f * static_cast<float>(i) / denominator;
        const float x =
            static_cast<float>(std::sqrt(1.0 - static_cast<double>(a)) * static_cast<double>(kKaiserBeta));
        h[i] = BesselI0(x) / windowGain;
    }
    for (int k = 1; k <= mHalf; ++k)
    {
        h[-k] = h[k];
    }

    // Sinc with its zeros at multiples of the cut-off scale.
    const double pi = static_cast<double>(Ferro::kPi);
    for (int k = 1; k <= mHalf; ++k)
    {
        const float kPi = static_cast<float>(k) * Ferro::kPi;
        const float g = static_cast<float>(std::sin(pi * k / scale) * scale / static_cast<double>(kPi));
        h[-k] = g * h[-k];
        h[k] = h[-k];
    }

    // Normalise by the sum of one phase's taps.
    float sum = h[0];
    for (int j = mPhases - 1; j <= mHalf; j += mPhases)
    {
        sum = sum + (h[-j] + h[j]);
    }
    const float gain = static_cast<float>(1.0 / sum);
    for (int k = -mHalf; k <= mHalf; ++k)
    {
        h[k] *= gain;
    }
    h[mHalf + 1] = 0.0f;

    mRingFrames = 1u << (FloorLog2(16u * static_cast<unsigned int>(mSideTaps)) + 2);
    mRing.Init(channels, mRingFrames);
    mRing.Zero();
    mWriteIndex = 0;
    mPriming = true;
    BuildFrameLayout();
}

void AudioResamplerSinc::BuildFrameLayout()
{
    const int taps = 2 * mSideTaps + 2;
    const float* const h = mTable.data() + mHalf;
    // Four floats more: the AVX2 kernel reads taps four at a time, past the
    // last row's end too (results it does not use).
    mRows.assign(static_cast<std::size_t>(mPhases + 1) * static_cast<std::size_t>(taps) + 4, 0.0f);
    for (int phase = -1; phase < mPhases; ++phase)
    {
        float* row = mRows.data() + static_cast<std::size_t>(phase + 1) * static_cast<std::size_t>(taps);
        for (int t = 1; t <= taps; ++t)
        {
            row[t - 1] = h[mTableBase - phase + t * mPhases];
        }
    }
    mLaneCount = (mNumChannels + 1) & ~1u;
    // Before the ring, the silence that the windows of the stream's first
    // frames reach into (a window starts at most M + 1 frames early).
    mLeadFrames = mSideTaps + 1;
    mLanes.assign((static_cast<std::size_t>(mLeadFrames) + mRingFrames + static_cast<std::size_t>(taps)) *
                      mLaneCount,
                  0.0);
    mFloatLanes.assign(mLanes.size(), 0.0f);
    const std::size_t paddedTaps = (static_cast<std::size_t>(taps) + 3) & ~std::size_t{3};
    mFloatCoefficients.assign(2 * static_cast<std::size_t>(kMaxBatch) * paddedTaps, 0.0f);
    // Kept groups pay only when the phases come back within the store's
    // slots.
    bool cyclic = false;
    mPhaseCycle = 0;
    {
        int integerPhase = 0;
        float fractionalPhase = 0.0f;
        for (int k = 1; k <= kGroupCacheSlots && !cyclic; ++k)
        {
            if (mIntegerMode)
            {
                integerPhase = (integerPhase + mIntegerStep) % mPhases;
                cyclic = integerPhase == 0;
            }
            else
            {
                fractionalPhase += mStep;
                while (fractionalPhase >= static_cast<float>(mPhases))
                {
                    fractionalPhase -= static_cast<float>(mPhases);
                }
                cyclic = fractionalPhase == 0.0f;
            }
            mPhaseCycle = cyclic ? k : 0;
        }
    }
    const std::size_t slots = kGroupCacheSlots;
    const std::size_t groupValues = kGroupValuesPerTap * paddedTaps;
    const bool cacheGroups = mIntegerMode && taps <= kMaxKeptIntegerTaps && cyclic;
    const bool cacheFractional = !mIntegerMode && taps <= kMaxKeptFractionalTaps && cyclic;
    mKeepGroups = cacheGroups || cacheFractional;
    mGroupCache.assign(cacheGroups ? slots * groupValues : 0, 0.0f);
    mFractionalGroupCache.assign(cacheFractional ? slots * groupValues : 0, 0.0);
    mGroupsKept.assign(mKeepGroups ? slots : 0, 0);
    mCoefficients.assign(2 * static_cast<std::size_t>(kMaxBatch) * paddedTaps, 0.0);
}

} // namespace VL
