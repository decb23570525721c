#include "AudioTimeScaler/AudioTimeScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioBuffer/AudioBuffer.h"
#include "Contract.h"

namespace VL
{

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioTimeScaler/AudioTimeScaler";
constexpr unsigned int kRequestGrain = 512;
// Beyond this the window and ring sizes no longer fit the int arithmetic.
constexpr unsigned int kMaxFFTSize = 1u << 24;
constexpr unsigned int kStartUpShrinking = 8192;   // r > 1
constexpr unsigned int kStartUpStretching = 24576; // r <= 1

// Below 2^32 by more than the start-up amount, so that no request wraps.
constexpr double kMaxWholeRequest = 4294967296.0 - 32768.0;

// (floor(floor(x) / 512) + 1) x 512, in double (exact) and saturated: huge
// counts must not wrap to small requests.
unsigned int WholeRequest(double inFrames)
{
    const double whole = (std::floor(std::floor(inFrames) / kRequestGrain) + 1.0) * kRequestGrain;
    return static_cast<unsigned int>(std::min(whole, kMaxWholeRequest));
}
} // namespace

AudioTimeScaler::AudioTimeScaler() = default;

AudioTimeScaler::~AudioTimeScaler() = default;

int AudioTimeScaler::Init(double inRatio, const FrameRate& inSampleRate, unsigned int inNumChannels,
                          double inPitchFactor, unsigned int inFFTSize, unsigned int inWindowMode)
{
    if (mSilent || inRatio < 0.1 || inRatio > 10.0)
    {
        // Silent requests follow the r of the latest Init.
        mRequestedRatio = inRatio;
        mSilent = true;
        mInited = true;
        return kResultSuccess;
    }
    mInited = false;
    const bool powerOfTwo = inFFTSize != 0 && (inFFTSize & (inFFTSize - 1)) == 0;
    // A rate that is not positive and finite would fill the phase steps with NaNs.
    const double rate = inSampleRate.GetValue();
    const bool rateUsable = rate > 0.0 && std::isfinite(rate);
    if (inNumChannels > kMaxChannels || !powerOfTwo || inFFTSize > kMaxFFTSize || inWindowMode > 3 ||
        !rateUsable)
    {
        return kResultNotSupported;
    }
    for (Detail::TimeScalerChannel& record : mRecords)
    {
        if (!record.Init(inRatio, static_cast<float>(inSampleRate.GetValue()), inPitchFactor, inFFTSize,
                         inWindowMode))
        {
            return kResultNotSupported;
        }
    }
    FreeOverflow();
    for (unsigned int channel = 0; channel < inNumChannels; ++channel)
    {
        if (!mOverflow[channel].Allocate(kOverflowCapacity))
        {
            FreeOverflow();
            return kResultNotSupported;
        }
    }
    mRequestedRatio = inRatio;
    mNumChannels = inNumChannels;
    mInited = true;
    return kResultSuccess;
}

void AudioTimeScaler::FreeOverflow() noexcept
{
    for (unsigned int channel = 0; channel < kMaxChannels; ++channel)
    {
        mOverflow[channel].Free();
        mOverflowCount[channel] = 0;
    }
}

void AudioTimeScaler::Reset()
{
    FreeOverflow();
    mInited = false;
    mFirstRequest = true;
}

unsigned int AudioTimeScaler::GetOutputFrameCount(unsigned int inInputFrames)
{
    if (mSilent)
    {
        return 1;
    }
    if (!mInited)
    {
        return 0;
    }
    const double ratio = EffectiveRatio();
    const unsigned int q = WholeRequest(ratio * inInputFrames);
    if (!mFirstRequest)
    {
        return q;
    }
    mFirstRequest = false;
    if (ratio > 1.0 && inInputFrames >= kStartUpShrinking)
    {
        return q - kStartUpShrinking;
    }
    // Below a ratio of about 1, q can be less than the start-up amount:
    // nothing comes out then.
    if (ratio <= 1.0 && inInputFrames >= kStartUpStretching && q > kStartUpStretching)
    {
        return q - kStartUpStretching;
    }
    return 0;
}

unsigned int AudioTimeScaler::GetInputFrameCount(unsigned int inOutputFrames)
{
    if (mSilent)
    {
        // floor(n / r) in float, the r given to Init, bounded to 1 ... 2048.
        const float frames =
            std::floor(static_cast<float>(inOutputFrames) / static_cast<float>(mRequestedRatio));
        // NaN (no frames at a zero ratio) asks for the least.
        return frames >= 1.0f ? static_cast<unsigned int>(std::min(frames, 2048.0f)) : 1u;
    }
    if (!mInited)
    {
        return 0;
    }
    const double ratio = EffectiveRatio();
    const unsigned int q = WholeRequest(inOutputFrames / ratio);
    if (mFirstRequest)
    {
        mFirstRequest = false;
        return q + (ratio > 1.0 ? kStartUpShrinking : kStartUpStretching);
    }
    if (mOverflowCount[0] >= inOutputFrames)
    {
        return 0;
    }
    // q alone can leave the output short by part of a hop; Process would
    // then pad the block with zeros and every later sample would come late.
    // Ask for whole grains up to what the frames need (never beyond the
    // most GetMaxInputFrameCount promised).
    const unsigned int limit = GetMaxInputFrameCount(inOutputFrames);
    const unsigned int needed = mRecords[0].GetInputFrameCountFor(inOutputFrames, mOverflowCount[0], limit);
    if (needed <= q)
    {
        return q;
    }
    const unsigned int grains = (needed + kRequestGrain - 1) / kRequestGrain;
    return std::min(grains * kRequestGrain, limit);
}

unsigned int AudioTimeScaler::GetMaxInputFrameCount(unsigned int inOutputFrames)
{
    if (mSilent)
    {
        return 2048; // the most silent mode asks for
    }
    if (!mInited)
    {
        return 0;
    }
    const double ratio = EffectiveRatio();
    return WholeRequest(inOutputFrames / ratio) + (ratio > 1.0 ? kStartUpShrinking : kStartUpStretching);
}

unsigned int AudioTimeScaler::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                      unsigned int inInputFrames, unsigned int inOutputFrames)
{
    if (!mInited)
    {
        return 0;
    }
    if (mSilent)
    {
        outOutput.Zero();
        return inOutputFrames;
    }
    // Buffers short of channels or frames: nothing is read or written.
    const bool buffersFit =
        inInput.GetNumChannels() >= mNumChannels && outOutput.GetNumChannels() >= mNumChannels &&
        inInput.GetMaxFrames() >= inInputFrames && outOutput.GetMaxFrames() >= inOutputFrames;
    VL_REQUIRE(buffersFit, kReportedSource, __LINE__);
    if (!buffersFit)
    {
        return 0;
    }
    unsigned int written = 0;
    for (unsigned int channel = 0; channel < mNumChannels; ++channel)
    {
        float* output = outOutput.GetChannel(channel);
        written =
            mRecords[channel].Process(inInput.GetChannel(channel), inInputFrames, output, inOutputFrames,
                                      mOverflow[channel].Get(), mOverflowCount[channel], kOverflowCapacity);
        // Only when the caller gave less input than was asked for.
        if (written < inOutputFrames)
        {
            std::memset(output + written, 0, sizeof(float) * (inOutputFrames - written));
        }
    }
    outOutput.ClearSilent();
    return written;
}

double AudioTimeScaler::GetRatio()
{
    return (mInited && !mSilent) ? EffectiveRatio() : 0.0;
}

} // namespace VL
