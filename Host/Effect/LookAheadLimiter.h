#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "Host/Effect/EffectParameters.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// A peak limiter that looks ahead: it delays the signal by L frames so that
// the gain is already down when a peak leaves the delay, and no sample comes
// out above the ceiling.
//
//   1. Per frame, the gain the loudest channel needs: ceiling / peak, or 1.
//   2. The minimum of that over the last L + 1 frames (a monotonic queue).
//   3. Release: the gain rises toward 1 by a one-pole step (at least 2^-32
//      a frame, so that it reaches 1 exactly), never above 1.
//   4. The mean of step 3 over the last L + 1 frames: a ramp of L + 1 frames
//      that reaches the needed gain exactly when the peak is output, since
//      every value it averages then is at most that gain. The values are
//      rounded down to whole units of 2^-32 and summed exactly, so that the
//      limiter's state depends on its last L + 1 frames of gain alone: a
//      render that starts earlier reaches the same state bit for bit.
//   5. Output: the input of L frames ago times the gain of step 4.
//
// The latency is L = round(look-ahead seconds x rate) frames; the host plans
// the tracks' delay compensation from GetLatencyFrames.
//
// Parameters: 0 ceiling in dB (at most 0), 1 release in milliseconds. The
// look-ahead is fixed at construction, because the delay plan is made from
// it before rendering. Initialize allocates the delay lines; Process
// allocates nothing.
class LookAheadLimiter : public Kit::RefCounted<LookAheadLimiter, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x8A47C1E5, 0x2F90, 0x4B6D, {0x9C, 0x03, 0xE5, 0x71, 0x4A, 0xB8, 0x2D, 0x6E}};
    enum Parameter : unsigned int
    {
        kCeilingDb = 0,
        kReleaseMs = 1,
        kParameterCount = 2
    };

    LookAheadLimiter(unsigned int inNumChannels, double inLookAheadSeconds, float inCeilingDb = -1.0f,
                     float inReleaseMs = 50.0f);

    // The delay the limiter adds at inSampleRate, in frames.
    unsigned int GetLatencyFrames(const FrameRate& inSampleRate) const;
    double GetLookAheadSeconds() const { return mLookAheadSeconds; }
    // How many frames of the same input bring two renders whose states
    // differ to the same state at inSampleRate, with the release as it is.
    // Once step 2 holds the same L + 1 frames, step 3 is monotonic in its
    // state, so two renders' gains meet at the latest when the lower has
    // risen to 1: one-pole steps from 0 to where the unit steps lead take
    // fewer than 32 ln 2 (22.2) release times (14.4 at 50 ms and 48 kHz), the
    // unit steps one more; then step 4 holds L + 1 frames.
    int64_t GetSettleFrames(const FrameRate& inSampleRate) const;

    // A filter renderer's parameters for this limiter: ceiling and release,
    // each a constant at its value now (the look-ahead is no parameter).
    EffectParameters MakeParameters() { return ConstantParameters(*this, kParameterCount); }

    // IAudioFilter
    void SetParameter(unsigned int inIndex, float inValue) override;
    float GetParameter(unsigned int inIndex) override;
    Ferro::ParamQueryResult QueryParameter(unsigned int inIndex) override;
    InterfaceRef<IAudioFilter> Clone() override;
    bool IsStateful() override { return true; }
    void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) override;
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override {}

private:
    float NextGain(float inPeak);

    const unsigned int mNumChannels;
    const double mLookAheadSeconds;
    // Set from any thread, read once per block by the render thread.
    std::atomic<float> mCeilingDb;
    std::atomic<float> mReleaseMs;

    double mSampleRate = 0.0;
    unsigned int mWindow = 1; // L + 1
    uint64_t mFrame = 0;      // frames processed since Initialize
    double mCeiling = 1.0;
    double mReleaseStep = 1.0;
    double mReleased = 1.0;
    // Step 3's last L + 1 values in units of 1 / kGainUnit, and their sum.
    static constexpr int64_t kGainUnit = int64_t{1} << 32;
    int64_t mGainSum = 0;
    std::vector<int64_t> mGainRing;
    std::vector<uint64_t> mMinFrames; // step 2's queue, a ring of mWindow entries
    std::vector<double> mMinGains;
    unsigned int mMinHead = 0;
    unsigned int mMinCount = 0;
    std::vector<float> mDelay; // per channel, mWindow frames
};

} // namespace VL::Host
