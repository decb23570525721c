#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/ResamplerBase.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/ResamplerRatio.h"
#include "Contract.h"

namespace VL::Detail
{

// The linear and cubic resamplers: a double-precision position stepped by a
// single-precision ratio, rate changes mid-stream, and a history of the
// stream's last input frames. They differ only in their taps: an output frame
// at position p reads the frames from floor(p) - (kReach - 1) to floor(p) +
// kReach. So the history keeps 2 x kReach frames, a block of n input frames
// yields output while p < n - kReach, and the next block reads the history
// when the position after a block is below kReach - 1.
template <class Self, int kReach>
class InterpolatingResampler : public ResamplerBase<Self>
{
public:
    static constexpr unsigned int kHistoryRows = 2 * kReach;
    // The lowest position whose taps stay within the history.
    static constexpr double kLowestPosition = -(kReach + 1.0);

    // The high-quality flag means nothing here. Rates that are not positive
    // and finite are reported and make the resampler silent, as the sinc
    // class is with a ratio it does not support, until the next Init.
    void Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate, unsigned int inNumChannels,
              bool) override
    {
        this->mNumChannels = inNumChannels;
        const bool ratesUsable = IsUsableRate(inSourceRate) && IsUsableRate(inDestinationRate);
        VL_REQUIRE(ratesUsable, kInterpolatingReportedSource, __LINE__);
        mSilent = !ratesUsable;
        if (mSilent)
        {
            this->mSourceRate = inSourceRate;
            this->mDestinationRate = inDestinationRate;
        }
        else
        {
            SetRates(inSourceRate, inDestinationRate);
        }
        mHistory.assign(static_cast<std::size_t>(kHistoryRows) * inNumChannels, 0.0f);
        Reset();
    }

    void Reset() override
    {
        mPosition = 0.0;
        std::fill(mHistory.begin(), mHistory.end(), 0.0f);
    }

    bool SupportsRateChange() override { return true; }

    // Position and history carry over: the stream goes on at the new ratio.
    // Rates whose ratio the position cannot step by (NaN, infinite, negative)
    // are refused and the previous ones stay.
    void SetRates(const FrameRate& inSourceRate, const FrameRate& inDestinationRate) override
    {
        const double ratio = SinglePrecisionRatio(inSourceRate, inDestinationRate);
        const bool ratioUsable = std::isfinite(ratio) && ratio >= 0.0;
        VL_REQUIRE(ratioUsable, kInterpolatingReportedSource, __LINE__);
        if (!ratioUsable)
        {
            return;
        }
        this->mSourceRate = inSourceRate;
        this->mDestinationRate = inDestinationRate;
        mRatio = ratio;
    }

    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override
    {
        if (mSilent)
        {
            return 1;
        }
        return OutputFramesFor(inInputFrames, mPosition, kReach, mRatio);
    }

    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override
    {
        if (mSilent)
        {
            return SilentInputFrames(this->mSourceRate, this->mDestinationRate, inOutputFrames);
        }
        return InputFramesFor(inOutputFrames, mPosition, kReach + 1, mRatio);
    }

    bool HasUnusableRates() const noexcept { return mSilent; }

    double GetRatio() const noexcept { return mRatio; }
    double GetPosition() const noexcept { return mPosition; }
    const std::vector<float>& GetHistory() const noexcept { return mHistory; }

protected:
    // Steps through the inOutputFrames positions of a block, calling
    // inFrame(i, floor(p), p - floor(p)) for output frame i, then moves the
    // position past the block's input and updates the history.
    // Buffers short of the call's channels or frames are refused: nothing is
    // read or written.
    template <class FrameFunction>
    void StepBlock(const AudioBuffer& inInput, AudioBuffer& ioOutput, unsigned int inInputFrames,
                   unsigned int inOutputFrames, FrameFunction&& inFrame)
    {
        if (mSilent)
        {
            ioOutput.Zero();
            return;
        }
        const bool buffersFit = BuffersFit(inInput, ioOutput, inInputFrames, inOutputFrames);
        VL_REQUIRE(buffersFit, kInterpolatingReportedSource, __LINE__);
        if (!buffersFit)
        {
            return;
        }
        double position = mPosition;
        for (unsigned int i = 0; i < inOutputFrames; ++i)
        {
            const double floored = std::floor(position);
            inFrame(i, static_cast<long long>(floored), position - floored);
            position += mRatio;
        }
        mPosition = position - static_cast<double>(inInputFrames);
        // Only after more input than asked for: the older frames are gone, so
        // the stream goes on from the oldest one the history keeps.
        const bool positionReachable = mPosition >= kLowestPosition;
        VL_REQUIRE(positionReachable, kInterpolatingReportedSource, __LINE__);
        if (!positionReachable)
        {
            mPosition = kLowestPosition;
        }
        if (mPosition < kReach - 1.0)
        {
            ShiftHistory(mHistory.data(), kHistoryRows, this->mNumChannels, inInput, inInputFrames);
        }
    }
    // The source this file's contract reports name: the name the reported text
    // gives, not a path to open (named apart from the resamplers' own, which
    // derive from this class).
    static constexpr const char* kInterpolatingReportedSource = "Src/AudioResampler/InterpolatingResampler";

    // The reads of a block reach input frame floor(last position) + kReach,
    // the frame GetInputFrameCount counts up to; the history update reads the
    // m input frames. Computed in double, so huge positions are refused too.
    bool BuffersFit(const AudioBuffer& inInput, const AudioBuffer& inOutput, unsigned int inInputFrames,
                    unsigned int inOutputFrames) const noexcept
    {
        const unsigned int channels = this->mNumChannels;
        if (inInput.GetNumChannels() < channels || inOutput.GetNumChannels() < channels ||
            inOutput.GetMaxFrames() < inOutputFrames || inInput.GetMaxFrames() < inInputFrames)
        {
            return false;
        }
        if (inOutputFrames == 0)
        {
            return true;
        }
        const double reach =
            std::floor(static_cast<double>(inOutputFrames - 1u) * mRatio + mPosition) + (kReach + 1.0);
        return reach <= static_cast<double>(inInput.GetMaxFrames());
    }

    double mRatio = 1.0;
    // Set by Init given rates it cannot work with: counts ask for little and
    // Process writes silence.
    bool mSilent = false;
    // In input frames, from the first frame of the next block.
    double mPosition = 0.0;
    std::vector<float> mHistory;
};

} // namespace VL::Detail
