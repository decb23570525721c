#include "AudioResampler/AudioResamplerSinc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "AudioResampler/ResamplerRatio.h"
#include "Contract.h"
#include "Ferro/Constants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace VL
{

namespace
{
constexpr const char* kSourceFile = "Src/AudioResampler/AudioResamplerSinc";

// Modified Bessel function of the first kind, order 0, by its power series
// in single precision; stops once the next term no longer counts.
float BesselI0(float inX)
{
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k <= 25; ++k)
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

// Ring position inPosition; before the ring has come round once, a position
// below 0 lies before the stream's first frame: silence.
float Tap(const float* inRing, int inPosition, int inMask)
{
    return inPosition < 0 ? 0.0f : inRing[inPosition & inMask];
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

AudioResamplerSinc::AudioResamplerSinc() = default;
AudioResamplerSinc::~AudioResamplerSinc() = default;

void AudioResamplerSinc::Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate,
                              unsigned int inNumChannels, bool inHighQuality)
{
    mSourceRate = inSourceRate;
    mDestinationRate = inDestinationRate;
    mNumChannels = inNumChannels;
    const double ratio = inSourceRate.GetValue() / inDestinationRate.GetValue();
    const bool ratesUsable = Detail::IsUsableRate(inSourceRate) && Detail::IsUsableRate(inDestinationRate);
    VL_REQUIRE(ratesUsable, kSourceFile, __LINE__);
    // Written so that a NaN ratio is unsupported too.
    if (!ratesUsable || !(ratio >= 0.04 && ratio <= 16.0))
    {
        mUnsupportedRatio = true;
    }
    else
    {
        BuildEngine(ratio, inHighQuality);
    }
    mInited = true;
}

void AudioResamplerSinc::BuildEngine(double inRatio, bool inHighQuality)
{
    const unsigned int channels = mNumChannels;
    const float widening = inHighQuality ? 10.0f : 1.0f;

    mOverflow.Init(channels, inHighQuality ? 262144u : 65536u);
    mOverflow.Zero();
    mOverflowCount = 0;

    mPhases = inHighQuality ? 2400 : 120;
    mStep = static_cast<float>(mPhases * inRatio);
    mIntegerStep = static_cast<int>(mStep);
    mIntegerMode = (mStep == static_cast<float>(mIntegerStep));

    // Above a ratio of 1 the pass band narrows with r.
    const int scale = mIntegerStep > mPhases ? mIntegerStep : mPhases;
    const int length = static_cast<int>(static_cast<float>(scale) * widening * 10.0f + 1.0f);
    mTable.assign(static_cast<std::size_t>(length) + 1, 0.0f);
    mHalf = (length - 1) / 2;
    mSideTaps = (length / 2 - mPhases) / mPhases;
    mTableBase = -(mSideTaps + 1) * mPhases;
    float* const h = mTable.data() + mHalf;

    // Kaiser window, beta 6.8; h[+-half] stay zero.
    const float denominator = static_cast<float>(length - 1) * static_cast<float>(length - 1);
    const float windowGain = BesselI0(6.8f);
    for (int i = 0; i < mHalf; ++i)
    {
        const float a = static_cast<float>(i) * 4.0f * static_cast<float>(i) / denominator;
        const float x = static_cast<float>(std::sqrt(1.0 - static_cast<double>(a)) * 6.800000190734863);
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
    mTargets.assign(channels, nullptr);
    BuildFrameLayout();
}

void AudioResamplerSinc::BuildFrameLayout()
{
    const int taps = 2 * mSideTaps + 2;
    const float* const h = mTable.data() + mHalf;
    // Four floats more, so that the AVX2 kernel reads whole groups of four
    // taps past the last row's end (results it does not use).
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
    mFloatCoefficients.assign(2 * static_cast<std::size_t>(kBatch) * paddedTaps, 0.0f);
    // 256 groups of the integer mode's coefficients, for filters up to 256
    // taps (1 MB at most).
    // Kept groups pay only when the phases come back within the store's 256
    // slots: for 44.1 -> 48 kHz every 160 frames, in both modes (the
    // fractional step 110.25 is exact in float); steps a float does not hold
    // exactly never bring the same fractional phase back.
    bool cyclic = false;
    mPhaseCycle = 0;
    {
        int integerPhase = 0;
        float fractionalPhase = 0.0f;
        for (int k = 1; k <= 256 && !cyclic; ++k)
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
    const bool cacheGroups = mIntegerMode && taps <= 256 && cyclic;
    mGroupCacheMask = cacheGroups ? 255 : 0;
    mGroupCache.assign(cacheGroups ? 256 * 4 * paddedTaps : 0, 0.0f);
    mGroupCacheKeys.assign(cacheGroups ? 256 : 0, -1);
    const bool cacheFractional = !mIntegerMode && taps <= 32 && cyclic;
    mFractionalGroupMask = cacheFractional ? 255 : 0;
    mFractionalGroupCache.assign(cacheFractional ? 256 * 4 * paddedTaps : 0, 0.0);
    mFractionalGroupKeys.assign(cacheFractional ? 256 : 0, -1);
    mCoefficients.assign(2 * static_cast<std::size_t>(kBatch) * paddedTaps, 0.0);
}

void AudioResamplerSinc::WidenRing(unsigned int inFrom, unsigned int inCount)
{
    const unsigned int lanes = mLaneCount;
    const unsigned int taps = static_cast<unsigned int>(2 * mSideTaps + 2);
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        const float* ring = mRing.GetChannel(channel);
        double* wide = mLanes.data() + static_cast<std::size_t>(mLeadFrames) * lanes + channel;
        float* narrow = mFloatLanes.data() + static_cast<std::size_t>(mLeadFrames) * lanes + channel;
        unsigned int j = inFrom;
#if defined(__SSE2__)
        // Channel pairs four frames at a time (a padding lane takes zeros).
        if (channel % 2 == 0)
        {
            const float* next = channel + 1 < mNumChannels ? mRing.GetChannel(channel + 1) : nullptr;
            for (; j + 4 <= inFrom + inCount; j += 4)
            {
                const __m128 a = _mm_loadu_ps(ring + j);
                const __m128 b = next != nullptr ? _mm_loadu_ps(next + j) : _mm_setzero_ps();
                const __m128 low = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
                const __m128 high = _mm_unpackhi_ps(a, b); // a2 b2 a3 b3
                const std::size_t at = static_cast<std::size_t>(j) * lanes;
                _mm_storel_pi(reinterpret_cast<__m64*>(narrow + at), low);
                _mm_storeh_pi(reinterpret_cast<__m64*>(narrow + at + lanes), low);
                _mm_storel_pi(reinterpret_cast<__m64*>(narrow + at + 2 * lanes), high);
                _mm_storeh_pi(reinterpret_cast<__m64*>(narrow + at + 3 * lanes), high);
                _mm_storeu_pd(wide + at, _mm_cvtps_pd(low));
                _mm_storeu_pd(wide + at + lanes, _mm_cvtps_pd(_mm_movehl_ps(low, low)));
                _mm_storeu_pd(wide + at + 2 * lanes, _mm_cvtps_pd(high));
                _mm_storeu_pd(wide + at + 3 * lanes, _mm_cvtps_pd(_mm_movehl_ps(high, high)));
            }
        }
        else
        {
            // Done with the channel before, but for the frames it left.
            j += inCount / 4 * 4;
        }
#endif
        for (; j < inFrom + inCount; ++j)
        {
            wide[static_cast<std::size_t>(j) * lanes] = ring[j];
            narrow[static_cast<std::size_t>(j) * lanes] = ring[j];
        }
        for (unsigned int j = inFrom; j < std::min(inFrom + inCount, taps); ++j)
        {
            wide[(static_cast<std::size_t>(mRingFrames) + j) * lanes] = ring[j];
            narrow[(static_cast<std::size_t>(mRingFrames) + j) * lanes] = ring[j];
        }
    }
}

void AudioResamplerSinc::Reset()
{
    mInited = false;
    mFirstRequest = true;
}

unsigned int AudioResamplerSinc::GetOutputFrameCount(unsigned int inInputFrames)
{
    VL_REQUIRE(mInited, kSourceFile, __LINE__);
    if (mUnsupportedRatio)
    {
        return 1;
    }
    if (mRingFrames == 0)
    {
        return 0; // never initialised: no engine to ask
    }
    const double ratio = mSourceRate.GetValue() / mDestinationRate.GetValue();
    return Detail::ToFrameCount(std::floor(ratio * inInputFrames));
}

unsigned int AudioResamplerSinc::GetInputFrameCount(unsigned int inOutputFrames)
{
    VL_REQUIRE(mInited, kSourceFile, __LINE__);
    if (mUnsupportedRatio)
    {
        return Detail::SilentInputFrames(mSourceRate, mDestinationRate, inOutputFrames);
    }
    if (mRingFrames == 0)
    {
        return 0; // never initialised: no engine to ask
    }
    if (inOutputFrames == 0)
    {
        return 0; // and the priming still waits for the first real block
    }
    const double ratio = mSourceRate.GetValue() / mDestinationRate.GetValue();
    const unsigned int block = mRingFrames / 2;
    // In 64 bits and saturated: huge counts must not wrap to small requests.
    const std::uint64_t whole = Detail::ToFrameCount(std::floor(inOutputFrames * ratio));
    // At least a half block: a block shorter than one input frame still needs
    // input once the overflow store runs dry, and the priming needs R frames
    // to fill the ring.
    const std::uint64_t request = std::max<std::uint64_t>((whole + block - 1) / block, 1) * block;
    if (mFirstRequest)
    {
        mFirstRequest = false;
        return static_cast<unsigned int>(std::min<std::uint64_t>(mRingFrames + request, 4294967295u));
    }
    return mOverflowCount >= inOutputFrames
               ? 0u
               : static_cast<unsigned int>(std::min<std::uint64_t>(request, 4294967295u));
}

void AudioResamplerSinc::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                 unsigned int inInputFrames, unsigned int inOutputFrames)
{
    VL_REQUIRE(mInited, kSourceFile, __LINE__);
    const unsigned int channels = mNumChannels;
    if (mUnsupportedRatio || mRingFrames == 0)
    {
        outOutput.Zero();
        return;
    }
    // Buffers short of channels or frames: nothing is read or written.
    const bool buffersFit = inInput.GetNumChannels() >= channels && outOutput.GetNumChannels() >= channels &&
                            inInput.GetMaxFrames() >= inInputFrames &&
                            outOutput.GetMaxFrames() >= inOutputFrames;
    VL_REQUIRE(buffersFit, kSourceFile, __LINE__);
    if (!buffersFit)
    {
        return;
    }

    if (inInputFrames == 0 && inOutputFrames == 0)
    {
        return; // an empty block: the stream, and its priming, wait
    }

    const unsigned int ring = mRingFrames;
    const unsigned int block = ring / 2;
    unsigned int inputCursor = 0;
    unsigned int written = 0;
    if (mPriming)
    {
        // Step 1: the first R frames fill the ring (zeros past the positions
        // the call makes available); refills go on after them.
        mPriming = false;
        mAvailable = inInputFrames > block ? inInputFrames - block : 0;
        for (unsigned int channel = 0; channel < channels; ++channel)
        {
            float* target = mRing.GetChannel(channel);
            const float* source = inInput.GetChannel(channel);
            for (unsigned int j = 0; j < ring; ++j)
            {
                target[j] = (j < mAvailable && j < inInputFrames) ? source[j] : 0.0f;
            }
        }
        WidenRing(0, ring);
        mWriteIndex = static_cast<int>(ring);
        mReadIndex = 0;
        mWrapBack = 0;
        mIntegerPhase = 0;
        mFractionalPhase = 0.0f;
        mConsumed = 0;
        mRefillThreshold = static_cast<int>(ring);
        inputCursor = ring;
    }
    else
    {
        // Step 2: frames waiting from the previous call go first.
        if (mOverflowCount > inOutputFrames)
        {
            for (unsigned int channel = 0; channel < channels; ++channel)
            {
                float* store = mOverflow.GetChannel(channel);
                std::memcpy(outOutput.GetChannel(channel), store, sizeof(float) * inOutputFrames);
                std::memmove(store, store + inOutputFrames,
                             sizeof(float) * (mOverflowCount - inOutputFrames));
            }
            mOverflowCount -= inOutputFrames;
            return;
        }
        for (unsigned int channel = 0; channel < channels; ++channel)
        {
            std::memcpy(outOutput.GetChannel(channel), mOverflow.GetChannel(channel),
                        sizeof(float) * mOverflowCount);
        }
        written = mOverflowCount;
        mOverflowCount = 0;
        mAvailable += inInputFrames;
    }

    // Step 3: produce while input positions remain.
    ProduceLoop(inInput, outOutput, inInputFrames, inOutputFrames, written, inputCursor);

    // Only when the caller gave less than it was asked for.
    for (unsigned int channel = 0; channel < channels && written < inOutputFrames; ++channel)
    {
        std::memset(outOutput.GetChannel(channel) + written, 0, sizeof(float) * (inOutputFrames - written));
    }
}

void AudioResamplerSinc::ProduceLoop(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                     unsigned int inInputFrames, unsigned int inOutputFrames,
                                     unsigned int& ioWritten, unsigned int& ioInputCursor)
{
    const unsigned int channels = mNumChannels;
    const unsigned int overflowCapacity = mOverflow.GetMaxFrames();
    unsigned int& written = ioWritten;
    unsigned int& inputCursor = ioInputCursor;
    if (mKernel != Kernel::kScalar)
    {
        // Frames are planned in order, each with the state the one-at-a-time
        // loop would compute it with, and computed a batch at a time. The
        // refills of a batch's advances only reach the half its windows
        // left (the ring holds far more than a window plus a batch's steps).
        // The stream state lives in locals here (the members are written
        // back at the end): stores to members would otherwise be made
        // for every frame, as the refills could read them.
        // The mode and the step size are fixed for the stream: as constants
        // here they free registers and branches in the per-frame loop.
        auto run = [&](auto inIntegerMode, auto inSingleSteps)
        {
            PlannedFrame batch[kBatch];
            const int batchSize = mKernel == Kernel::kAVX2 ? kAVX2Batch : kSSE2Batch;
            int count = 0;
            const int ring = static_cast<int>(mRingFrames);
            const int block = ring / 2;
            const int side = mSideTaps;
            const int phases = mPhases;
            constexpr bool integerMode = decltype(inIntegerMode)::value;
            constexpr bool singleSteps = decltype(inSingleSteps)::value;
            int readIndex = mReadIndex;
            int wrapBack = mWrapBack;
            int threshold = mRefillThreshold;
            int integerPhase = mIntegerPhase;
            float fractionalPhase = mFractionalPhase;
            std::uint64_t consumed = mConsumed;
            const std::uint64_t available = mAvailable;
            unsigned int target = written;
            unsigned int overflow = mOverflowCount;
            auto step = [&]
            {
                ++readIndex;
                ++consumed;
                if (readIndex + side + 2 >= threshold)
                {
                    threshold += block;
                    if (mWriteIndex >= ring)
                    {
                        mWriteIndex = 0;
                    }
                    Refill(inInput, inInputFrames, inputCursor);
                }
                if (readIndex >= ring)
                {
                    readIndex = 0;
                    wrapBack = ring;
                    threshold = block;
                }
            };
            while (consumed < available)
            {
                int first = readIndex - side - 1;
                if (first < 0)
                {
                    first += wrapBack;
                }
                float fraction = 0.0f;
                if constexpr (!integerMode)
                {
                    integerPhase = static_cast<int>(fractionalPhase);
                    fraction = fractionalPhase - static_cast<float>(integerPhase);
                }
                if (target < inOutputFrames)
                {
                    batch[count++] = {first, integerPhase, fraction,
                                      false, target++,     std::bit_cast<uint32_t>(fractionalPhase)};
                }
                else if (overflow < overflowCapacity)
                {
                    batch[count++] = {first, integerPhase, fraction,
                                      true,  overflow++,   std::bit_cast<uint32_t>(fractionalPhase)};
                }
                else if (count != 0)
                {
                    // A dropped frame still advances: finish the batch first.
                    (mKernel == Kernel::kAVX2 ? ProduceBatchAVX2(batch, count, outOutput)
                                              : ProduceBatch(batch, count, outOutput));
                    count = 0;
                }
                if constexpr (singleSteps)
                {
                    // A step below P passes at most one input frame: selects
                    // instead of a branch that the phase pattern would make
                    // mispredicted. The refill and ring-end checks can only
                    // hold right after an increment.
                    bool passed;
                    if constexpr (integerMode)
                    {
                        integerPhase += mIntegerStep;
                        passed = integerPhase >= phases;
                        integerPhase = passed ? integerPhase - phases : integerPhase;
                    }
                    else
                    {
                        fractionalPhase += mStep;
                        passed = fractionalPhase >= static_cast<float>(phases);
                        fractionalPhase =
                            passed ? fractionalPhase - static_cast<float>(phases) : fractionalPhase;
                    }
                    readIndex += passed ? 1 : 0;
                    consumed += passed ? 1u : 0u;
                    if (readIndex + side + 2 >= threshold || readIndex >= ring)
                    {
                        --readIndex;
                        --consumed;
                        step();
                    }
                }
                else if constexpr (integerMode)
                {
                    integerPhase += mIntegerStep;
                    while (integerPhase >= phases)
                    {
                        integerPhase -= phases;
                        step();
                    }
                }
                else
                {
                    fractionalPhase += mStep;
                    while (fractionalPhase >= static_cast<float>(phases))
                    {
                        fractionalPhase -= static_cast<float>(phases);
                        step();
                    }
                }
                if (count == batchSize)
                {
                    (mKernel == Kernel::kAVX2 ? ProduceBatchAVX2(batch, count, outOutput)
                                              : ProduceBatch(batch, count, outOutput));
                    count = 0;
                }
            }
            mReadIndex = readIndex;
            mWrapBack = wrapBack;
            mRefillThreshold = threshold;
            mIntegerPhase = integerPhase;
            mFractionalPhase = fractionalPhase;
            mConsumed = consumed;
            written = target;
            mOverflowCount = overflow;
            if (count != 0)
            {
                (mKernel == Kernel::kAVX2 ? ProduceBatchAVX2(batch, count, outOutput)
                                          : ProduceBatch(batch, count, outOutput));
            }
        };
        const bool singleSteps = mIntegerMode ? mIntegerStep < mPhases : mStep < static_cast<float>(mPhases);
        if (mIntegerMode)
        {
            singleSteps ? run(std::true_type{}, std::true_type{}) : run(std::true_type{}, std::false_type{});
        }
        else
        {
            singleSteps ? run(std::false_type{}, std::true_type{})
                        : run(std::false_type{}, std::false_type{});
        }
        return;
    }
    while (mConsumed < mAvailable)
    {
        if (written < inOutputFrames)
        {
            for (unsigned int channel = 0; channel < channels; ++channel)
            {
                mTargets[channel] = outOutput.GetChannel(channel);
            }
            ProduceFrame(inInput, mTargets.data(), written++);
        }
        else if (mOverflowCount < overflowCapacity)
        {
            for (unsigned int channel = 0; channel < channels; ++channel)
            {
                mTargets[channel] = mOverflow.GetChannel(channel);
            }
            ProduceFrame(inInput, mTargets.data(), mOverflowCount++);
        }
        Advance(inInput, inInputFrames, inputCursor);
    }
}

#if defined(__SSE2__)
void AudioResamplerSinc::ProduceBatch(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput)
{
    const int taps = 2 * mSideTaps + 2;
    const std::size_t lanes = mLaneCount;
    // Each frame's coefficients, as the one-at-a-time loop forms them.
    // Missing frames of a short batch repeat the last one and are not stored.
    const double* window[kSSE2Batch];
    const double* coefficients[kSSE2Batch];
    for (int f = 0; f < kSSE2Batch; ++f)
    {
        const PlannedFrame& frame = inFrames[f < inCount ? f : inCount - 1];
        const float* row = mRows.data() + static_cast<std::size_t>(frame.mPhase + 1) * taps;
        double* c = mCoefficients.data() + static_cast<std::size_t>(f) * taps;
        if (mIntegerMode)
        {
            for (int t = 0; t < taps; ++t)
            {
                c[t] = row[t];
            }
        }
        else
        {
            // h[j + 1] is the row of the phase before.
            const float* next = row - taps;
            const float fraction = frame.mFraction;
            const double complement = 1.0 - static_cast<double>(fraction);
            for (int t = 0; t < taps; ++t)
            {
                c[t] = static_cast<double>(row[t]) * complement + static_cast<double>(fraction * next[t]);
            }
        }
        window[f] = WideFrame(frame.mFirst + 1);
        coefficients[f] = c;
    }
    for (std::size_t pair = 0; pair < lanes; pair += 2)
    {
        // Two channels per register, one sum per frame, each in tap order.
        __m128d sums[kSSE2Batch];
#pragma GCC unroll 4
        for (int f = 0; f < kSSE2Batch; ++f)
        {
            sums[f] = _mm_setzero_pd();
        }
        if (mIntegerMode)
        {
            // The exact double product rounded once to float is the float
            // product.
            for (int t = 0; t < taps; ++t)
            {
                const std::size_t at = static_cast<std::size_t>(t) * lanes + pair;
#pragma GCC unroll 4
                for (int f = 0; f < kSSE2Batch; ++f)
                {
                    const __m128d product =
                        _mm_mul_pd(_mm_set1_pd(coefficients[f][t]), _mm_loadu_pd(window[f] + at));
                    sums[f] = _mm_add_pd(sums[f], _mm_cvtps_pd(_mm_cvtpd_ps(product)));
                }
            }
        }
        else
        {
            for (int t = 0; t < taps; ++t)
            {
                const std::size_t at = static_cast<std::size_t>(t) * lanes + pair;
#pragma GCC unroll 4
                for (int f = 0; f < kSSE2Batch; ++f)
                {
                    sums[f] = _mm_add_pd(
                        sums[f], _mm_mul_pd(_mm_set1_pd(coefficients[f][t]), _mm_loadu_pd(window[f] + at)));
                }
            }
        }
        // Indexed only by constants, so that the sums stay in registers.
        alignas(16) float values[4 * kSSE2Batch];
#pragma GCC unroll 4
        for (int f = 0; f < kSSE2Batch; ++f)
        {
            _mm_store_ps(values + 4 * f, _mm_cvtpd_ps(sums[f]));
        }
        const unsigned int channel = static_cast<unsigned int>(pair);
        for (int f = 0; f < inCount; ++f)
        {
            AudioBuffer& target = inFrames[f].mToOverflow ? mOverflow : outOutput;
            target.GetChannel(channel)[inFrames[f].mIndex] = values[4 * f];
            if (channel + 1 < mNumChannels)
            {
                target.GetChannel(channel + 1)[inFrames[f].mIndex] = values[4 * f + 1];
            }
        }
    }
}
#else
void AudioResamplerSinc::ProduceBatch(const PlannedFrame*, int, AudioBuffer&) {}
#endif

#if defined(VL_SIMD_AVX2)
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
} // namespace

__attribute__((target("avx2"))) void AudioResamplerSinc::ProduceBatchAVX2(const PlannedFrame* inFrames,
                                                                          int inCount, AudioBuffer& outOutput)
{
    constexpr int kGroups = kAVX2Batch / 2;
    const int taps = 2 * mSideTaps + 2;
    const double cycleScale = static_cast<double>(mPhaseCycle) / mPhases;
    const std::size_t lanes = mLaneCount;
    const bool integerMode = mIntegerMode;
    const PlannedFrame* frames[kAVX2Batch];
    for (int f = 0; f < kAVX2Batch; ++f)
    {
        frames[f] = &inFrames[f < inCount ? f : inCount - 1];
    }
    // Coefficients are formed four taps at a time, up to T rounded up to four
    // (those past T are not used).
    const int paddedTaps = (taps + 3) & ~3;
    const std::size_t groupStride = static_cast<std::size_t>(paddedTaps) * 4;
    __m256d sums[kGroups];
    // Integer mode: a group of two consecutive frames is fixed by the first
    // one's phase (the second's is the next step on), and a stream comes
    // back to the same phases (44.1 to 48 kHz every 160 frames), so groups
    // are kept by that phase, direct-mapped, and formed only when missing.
    const float* groupCoefficients[kGroups];
    const double* fractionalGroups[kGroups];
    int groupSlots[kGroups];
    auto fillGroup = [](const float* inRowA, const float* inRowB, int inPaddedTaps, float* outGroup)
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
    };
    for (int q = 0; q < kGroups; ++q)
    {
        const PlannedFrame& a = *frames[2 * q];
        const PlannedFrame& b = *frames[2 * q + 1];
        const float* rowA = mRows.data() + static_cast<std::size_t>(a.mPhase + 1) * taps;
        const float* rowB = mRows.data() + static_cast<std::size_t>(b.mPhase + 1) * taps;
        if (integerMode)
        {
            groupSlots[q] = -1;
            float* c = mFloatCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
            if (mGroupCacheMask != 0 && 2 * q + 1 < inCount)
            {
                // The cycle's phases are the multiples of P / cycle: one slot each.
                const int slot = (a.mPhase * mPhaseCycle / mPhases) & mGroupCacheMask;
                groupSlots[q] = slot;
                c = mGroupCache.data() + static_cast<std::size_t>(slot) * groupStride;
                groupCoefficients[q] = c;
                if (mGroupCacheKeys[static_cast<std::size_t>(slot)] == a.mPhase)
                {
                    continue;
                }
                mGroupCacheKeys[static_cast<std::size_t>(slot)] = a.mPhase;
            }
            groupCoefficients[q] = c;
            fillGroup(rowA, rowB, paddedTaps, c);
            continue;
        }
        double* c = mCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
        groupSlots[q] = -1;
        if (mFractionalGroupMask != 0 && 2 * q + 1 < inCount)
        {
            // Nearest multiple of P / cycle (the key check catches any other).
            const int slot =
                static_cast<int>(static_cast<double>(std::bit_cast<float>(a.mKey)) * cycleScale + 0.5) &
                mFractionalGroupMask;
            groupSlots[q] = slot;
            c = mFractionalGroupCache.data() + static_cast<std::size_t>(slot) * groupStride;
            if (mFractionalGroupKeys[static_cast<std::size_t>(slot)] == static_cast<int64_t>(a.mKey))
            {
                fractionalGroups[q] = c;
                continue;
            }
            mFractionalGroupKeys[static_cast<std::size_t>(slot)] = static_cast<int64_t>(a.mKey);
        }
        fractionalGroups[q] = c;
        FractionalGroupAVX2(rowA, rowB, taps, paddedTaps, a.mFraction, b.mFraction, c);
    }
    if (integerMode)
    {
        // A later group of this batch may have taken an earlier one's slot.
        for (int q = 0; q < kGroups; ++q)
        {
            if (groupSlots[q] >= 0 &&
                mGroupCacheKeys[static_cast<std::size_t>(groupSlots[q])] != frames[2 * q]->mPhase)
            {
                float* c = mFloatCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
                fillGroup(mRows.data() + static_cast<std::size_t>(frames[2 * q]->mPhase + 1) * taps,
                          mRows.data() + static_cast<std::size_t>(frames[2 * q + 1]->mPhase + 1) * taps,
                          paddedTaps, c);
                groupCoefficients[q] = c;
            }
        }
    }
    else
    {
        for (int q = 0; q < kGroups; ++q)
        {
            if (groupSlots[q] >= 0 && mFractionalGroupKeys[static_cast<std::size_t>(groupSlots[q])] !=
                                          static_cast<int64_t>(frames[2 * q]->mKey))
            {
                // Formed again aside, as the loop above forms it.
                const PlannedFrame& a = *frames[2 * q];
                const PlannedFrame& b = *frames[2 * q + 1];
                double* c = mCoefficients.data() + static_cast<std::size_t>(q) * groupStride;
                FractionalGroupAVX2(mRows.data() + static_cast<std::size_t>(a.mPhase + 1) * taps,
                                    mRows.data() + static_cast<std::size_t>(b.mPhase + 1) * taps, taps,
                                    paddedTaps, a.mFraction, b.mFraction, c);
                fractionalGroups[q] = c;
            }
        }
    }
    for (std::size_t pair = 0; pair < lanes; pair += 2)
    {
#pragma GCC unroll 4
        for (int q = 0; q < kGroups; ++q)
        {
            sums[q] = _mm256_setzero_pd();
        }
        if (integerMode)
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
#else
void AudioResamplerSinc::ProduceBatchAVX2(const PlannedFrame*, int, AudioBuffer&) {}
#endif

void AudioResamplerSinc::ProduceFrame(const AudioBuffer&, float* const* outTargets,
                                      unsigned int inTargetIndex)
{
    const int taps = 2 * mSideTaps + 2;
    const int mask = static_cast<int>(mRingFrames) - 1;
    int first = mReadIndex - mSideTaps - 1;
    if (first < 0)
    {
        first += mWrapBack;
    }
    const float* const h = mTable.data() + mHalf;
    if (mIntegerMode)
    {
        const float* coefficients = h + (mTableBase - mIntegerPhase);
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            const float* ring = mRing.GetChannel(channel);
            double sum = 0.0;
            for (int t = 1; t <= taps; ++t)
            {
                const float product = coefficients[t * mPhases] * Tap(ring, first + t, mask);
                sum += static_cast<double>(product);
            }
            outTargets[channel][inTargetIndex] = static_cast<float>(sum);
        }
        return;
    }

    mIntegerPhase = static_cast<int>(mFractionalPhase);
    const float fraction = mFractionalPhase - static_cast<float>(mIntegerPhase);
    const double complement = 1.0 - static_cast<double>(fraction);
    const float* coefficients = h + (mTableBase - mIntegerPhase);
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        const float* ring = mRing.GetChannel(channel);
        double sum = 0.0;
        for (int t = 1; t <= taps; ++t)
        {
            const float* entry = coefficients + t * mPhases;
            const double coefficient =
                static_cast<double>(entry[0]) * complement + static_cast<double>(fraction * entry[1]);
            sum += coefficient * static_cast<double>(Tap(ring, first + t, mask));
        }
        outTargets[channel][inTargetIndex] = static_cast<float>(sum);
    }
}

void AudioResamplerSinc::Advance(const AudioBuffer& inInput, unsigned int inInputFrames,
                                 unsigned int& ioInputCursor)
{
    // Step 4: each whole input frame passed moves the read index.
    auto step = [&]
    {
        ++mReadIndex;
        ++mConsumed;
        // The last tap reads read + M + 1: refill a frame before it reaches
        // the half that still holds frames R earlier.
        if (mReadIndex + mSideTaps + 2 >= mRefillThreshold)
        {
            mRefillThreshold += static_cast<int>(mRingFrames / 2);
            if (mWriteIndex >= static_cast<int>(mRingFrames))
            {
                mWriteIndex = 0;
            }
            Refill(inInput, inInputFrames, ioInputCursor);
        }
        if (mReadIndex >= static_cast<int>(mRingFrames))
        {
            mReadIndex = 0;
            mWrapBack = static_cast<int>(mRingFrames);
            mRefillThreshold = static_cast<int>(mRingFrames / 2);
        }
    };
    if (mIntegerMode)
    {
        mIntegerPhase += mIntegerStep;
        while (mIntegerPhase >= mPhases)
        {
            mIntegerPhase -= mPhases;
            step();
        }
    }
    else
    {
        mFractionalPhase += mStep;
        while (mFractionalPhase >= static_cast<float>(mPhases))
        {
            mFractionalPhase -= static_cast<float>(mPhases);
            step();
        }
    }
}

void AudioResamplerSinc::Refill(const AudioBuffer& inInput, unsigned int inInputFrames,
                                unsigned int& ioInputCursor)
{
    const unsigned int block = mRingFrames / 2;
    const unsigned int available =
        ioInputCursor < inInputFrames ? std::min(block, inInputFrames - ioInputCursor) : 0;
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        float* target = mRing.GetChannel(channel) + mWriteIndex;
        if (available != 0)
        {
            std::memcpy(target, inInput.GetChannel(channel) + ioInputCursor, sizeof(float) * available);
        }
        // Zeros only when the caller gave less input than it was asked for.
        std::memset(target + available, 0, sizeof(float) * (block - available));
    }
    WidenRing(static_cast<unsigned int>(mWriteIndex), block);
    ioInputCursor += block;
    mWriteIndex += static_cast<int>(block);
}

} // namespace VL
