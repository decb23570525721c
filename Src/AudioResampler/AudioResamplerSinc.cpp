#include "AudioResampler/AudioResamplerSinc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "AudioResampler/ResamplerRatio.h"
#include "Contract.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VL
{

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioResampler/AudioResamplerSinc";
// The ratios the filter is built for; outside them the object is silent.
constexpr double kMinRatio = 0.04;
constexpr double kMaxRatio = 16.0;
// Requests saturate at the largest count the interface returns.
constexpr std::uint64_t kMaxRequest = std::numeric_limits<unsigned int>::max();
} // namespace

AudioResamplerSinc::AudioResamplerSinc()
{
    SelectKernel(mKernel);
}

AudioResamplerSinc::~AudioResamplerSinc() = default;

void AudioResamplerSinc::Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate,
                              unsigned int inNumChannels, bool inHighQuality)
{
    mSourceRate = inSourceRate;
    mDestinationRate = inDestinationRate;
    mNumChannels = inNumChannels;
    const double ratio = inSourceRate.GetValue() / inDestinationRate.GetValue();
    const bool ratesUsable = Detail::IsUsableRate(inSourceRate) && Detail::IsUsableRate(inDestinationRate);
    VL_REQUIRE(ratesUsable, kReportedSource, __LINE__);
    // Written so that a NaN ratio is unsupported too.
    if (!ratesUsable || !(ratio >= kMinRatio && ratio <= kMaxRatio))
    {
        mUnsupportedRatio = true;
    }
    else
    {
        BuildEngine(ratio, inHighQuality);
    }
    SelectKernel(mKernel);
    mInited = true;
}

void AudioResamplerSinc::SelectKernel(Kernel inKernel) noexcept
{
    mKernel = inKernel;
    mProduceBatch = &AudioResamplerSinc::ProduceBatchScalar;
    mBatchSize = kScalarBatch;
#if defined(__SSE2__)
    if (inKernel == Kernel::kSSE2)
    {
        mProduceBatch = &AudioResamplerSinc::ProduceBatchSSE2;
        mBatchSize = kSSE2Batch;
    }
#endif
#if defined(VL_SIMD_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        mProduceBatch = &AudioResamplerSinc::ProduceBatchAVX2;
        mBatchSize = kAVX2Batch;
    }
#endif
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
    VL_REQUIRE(mInited, kReportedSource, __LINE__);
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
    VL_REQUIRE(mInited, kReportedSource, __LINE__);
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
        return static_cast<unsigned int>(std::min<std::uint64_t>(mRingFrames + request, kMaxRequest));
    }
    return mOverflowCount >= inOutputFrames
               ? 0u
               : static_cast<unsigned int>(std::min<std::uint64_t>(request, kMaxRequest));
}

void AudioResamplerSinc::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                 unsigned int inInputFrames, unsigned int inOutputFrames)
{
    VL_REQUIRE(mInited, kReportedSource, __LINE__);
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
    VL_REQUIRE(buffersFit, kReportedSource, __LINE__);
    if (!buffersFit)
    {
        return;
    }

    if (inInputFrames == 0 && inOutputFrames == 0)
    {
        return; // an empty block: the stream, and its priming, wait
    }

    unsigned int inputCursor = 0;
    unsigned int written = 0;
    if (mPriming)
    {
        Prime(inInput, inInputFrames);
        inputCursor = mRingFrames;
    }
    else
    {
        if (ServeOverflow(outOutput, inOutputFrames, written))
        {
            return;
        }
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

void AudioResamplerSinc::Prime(const AudioBuffer& inInput, unsigned int inInputFrames)
{
    // Step 1: the first R frames fill the ring (zeros past the positions the
    // call makes available); refills go on after them.
    const unsigned int ring = mRingFrames;
    const unsigned int block = ring / 2;
    mPriming = false;
    mAvailable = inInputFrames > block ? inInputFrames - block : 0;
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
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
    mCursor = Cursor{};
    mCursor.mRefillThreshold = static_cast<int>(ring);
}

bool AudioResamplerSinc::ServeOverflow(AudioBuffer& outOutput, unsigned int inOutputFrames,
                                       unsigned int& outWritten)
{
    // Step 2: frames waiting from the previous call go first.
    if (mOverflowCount > inOutputFrames)
    {
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            float* store = mOverflow.GetChannel(channel);
            std::memcpy(outOutput.GetChannel(channel), store, sizeof(float) * inOutputFrames);
            std::memmove(store, store + inOutputFrames, sizeof(float) * (mOverflowCount - inOutputFrames));
        }
        mOverflowCount -= inOutputFrames;
        return true;
    }
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        std::memcpy(outOutput.GetChannel(channel), mOverflow.GetChannel(channel),
                    sizeof(float) * mOverflowCount);
    }
    outWritten = mOverflowCount;
    mOverflowCount = 0;
    return false;
}

void AudioResamplerSinc::ProduceLoop(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                     unsigned int inInputFrames, unsigned int inOutputFrames,
                                     unsigned int& ioWritten, unsigned int& ioInputCursor)
{
    // The mode and whether a step passes at most one input frame are fixed
    // for the stream: as constants in the loop they free registers and
    // branches.
    const bool singleSteps = mIntegerMode ? mIntegerStep < mPhases : mStep < static_cast<float>(mPhases);
    if (mIntegerMode)
    {
        singleSteps ? RunStream<true, true>(inInput, outOutput, inInputFrames, inOutputFrames, ioWritten,
                                            ioInputCursor)
                    : RunStream<true, false>(inInput, outOutput, inInputFrames, inOutputFrames, ioWritten,
                                             ioInputCursor);
    }
    else
    {
        singleSteps ? RunStream<false, true>(inInput, outOutput, inInputFrames, inOutputFrames, ioWritten,
                                             ioInputCursor)
                    : RunStream<false, false>(inInput, outOutput, inInputFrames, inOutputFrames, ioWritten,
                                              ioInputCursor);
    }
}

template <bool kIntegerMode, bool kSingleSteps>
void AudioResamplerSinc::RunStream(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                   unsigned int inInputFrames, unsigned int inOutputFrames,
                                   unsigned int& ioWritten, unsigned int& ioInputCursor)
{
    // Frames are planned in order, each with the state the one-at-a-time
    // loop would compute it with, and computed a batch at a time. The stream
    // state lives in locals here (the members are written back at the end):
    // stores to members would otherwise be made for every frame, as the
    // refills could read them.
    const BatchKernel produce = mProduceBatch;
    const int batchSize = mBatchSize;
    PlannedFrame batch[kMaxBatch];
    int count = 0;
    const int ring = static_cast<int>(mRingFrames);
    const int side = mSideTaps;
    const int reach = side + 2;
    const int phases = mPhases;
    const int cycle = mPhaseCycle;
    const unsigned int overflowCapacity = mOverflow.GetMaxFrames();
    Cursor cursor = mCursor;
    const std::uint64_t available = mAvailable;
    unsigned int target = ioWritten;
    unsigned int overflow = mOverflowCount;
    auto step = [&]
    {
        if (cursor.Step(reach, ring))
        {
            Refill(inInput, inInputFrames, ioInputCursor);
        }
    };
    while (cursor.mConsumed < available)
    {
        const int first = cursor.WindowStart(side);
        float fraction = 0.0f;
        if constexpr (!kIntegerMode)
        {
            cursor.mIntegerPhase = static_cast<int>(cursor.mFractionalPhase);
            fraction = cursor.mFractionalPhase - static_cast<float>(cursor.mIntegerPhase);
        }
        const int place = cursor.mCycleIndex;
        cursor.mCycleIndex = place + 1 >= cycle ? 0 : place + 1;
        if (target < inOutputFrames)
        {
            batch[count++] = {first, cursor.mIntegerPhase, fraction, false, target++, place};
        }
        else if (overflow < overflowCapacity)
        {
            batch[count++] = {first, cursor.mIntegerPhase, fraction, true, overflow++, place};
        }
        else if (count != 0)
        {
            // A dropped frame still advances: finish the batch first.
            (this->*produce)(batch, count, outOutput);
            count = 0;
        }
        // Step 4.
        if constexpr (kSingleSteps)
        {
            bool passed;
            if constexpr (kIntegerMode)
            {
                cursor.mIntegerPhase += mIntegerStep;
                passed = cursor.mIntegerPhase >= phases;
                cursor.mIntegerPhase = passed ? cursor.mIntegerPhase - phases : cursor.mIntegerPhase;
            }
            else
            {
                cursor.mFractionalPhase += mStep;
                passed = cursor.mFractionalPhase >= static_cast<float>(phases);
                cursor.mFractionalPhase =
                    passed ? cursor.mFractionalPhase - static_cast<float>(phases) : cursor.mFractionalPhase;
            }
            if (cursor.StepIf(passed, reach, ring))
            {
                Refill(inInput, inInputFrames, ioInputCursor);
            }
        }
        else if constexpr (kIntegerMode)
        {
            cursor.mIntegerPhase += mIntegerStep;
            while (cursor.mIntegerPhase >= phases)
            {
                cursor.mIntegerPhase -= phases;
                step();
            }
        }
        else
        {
            cursor.mFractionalPhase += mStep;
            while (cursor.mFractionalPhase >= static_cast<float>(phases))
            {
                cursor.mFractionalPhase -= static_cast<float>(phases);
                step();
            }
        }
        if (count == batchSize)
        {
            (this->*produce)(batch, count, outOutput);
            count = 0;
        }
    }
    mCursor = cursor;
    ioWritten = target;
    mOverflowCount = overflow;
    if (count != 0)
    {
        (this->*produce)(batch, count, outOutput);
    }
}

void AudioResamplerSinc::Refill(const AudioBuffer& inInput, unsigned int inInputFrames,
                                unsigned int& ioInputCursor)
{
    // The half after the ring's end is its first.
    if (mWriteIndex >= static_cast<int>(mRingFrames))
    {
        mWriteIndex = 0;
    }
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
