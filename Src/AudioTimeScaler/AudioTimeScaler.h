#pragma once

#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "AudioTimeScaler/TimeScalerChannel.h"
#include "AudioTimeScaler/ZeroedArray.h"
#include "ObjectModel.h"

namespace VL
{

// The library's time scaler: a phase vocoder per channel (see
// TimeScalerChannel for the frame steps). Analysis frames of an FFT of size
// N overlap eight to a window at r <= 1; each bin's frequency is estimated
// from its phase advance, new phases are accumulated at the synthesis hop,
// and the frames are overlap-added at that hop, so the duration changes by
// r = Hs / Ha while the pitch stays.
//
// Input is requested in multiples of 512 frames, the first request with the
// start-up amount (8192, or 24576 at r <= 1) that fills the first windows;
// the surplus output waits in a 32768-sample overflow store per channel.
// Ratios outside [0.1, 10] make the object silent for its life.
//
// One render thread drives an instance; Init allocates everything (from the
// zero-filled heap), Process allocates nothing.
class AudioTimeScaler : public Detail::RefCountedObject<AudioTimeScaler, IAudioTimeScaler>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioTimeScaler::kIID;
    static constexpr unsigned int kMaxChannels = 10;
    static constexpr unsigned int kOverflowCapacity = 32768;

    AudioTimeScaler();
    ~AudioTimeScaler() override;
    AudioTimeScaler(const AudioTimeScaler&) = delete;
    AudioTimeScaler& operator=(const AudioTimeScaler&) = delete;

    int Init(double inRatio, const FrameRate& inSampleRate, unsigned int inNumChannels, double inPitchFactor,
             unsigned int inFFTSize, unsigned int inWindowMode) override;
    void Reset() override;
    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override;
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override;
    unsigned int GetMaxInputFrameCount(unsigned int inOutputFrames) override;
    unsigned int Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                         unsigned int inOutputFrames) override;
    double GetRatio() override;

    bool IsSilent() const noexcept { return mSilent; }
    bool IsInited() const noexcept { return mInited; }
    unsigned int GetOverflowCount(unsigned int inChannel) const noexcept { return mOverflowCount[inChannel]; }
    const Detail::TimeScalerChannel& GetChannelRecord(unsigned int inIndex) const noexcept
    {
        return mRecords[inIndex];
    }

private:
    double EffectiveRatio() const noexcept { return static_cast<double>(mRecords[0].GetRatio()); }
    void FreeOverflow() noexcept;

    unsigned int mNumChannels = 0;
    bool mInited = false;
    bool mFirstRequest = true;
    bool mSilent = false;
    // The ratio given to Init: silent mode sizes its requests with it.
    double mRequestedRatio = 0.0;
    Detail::TimeScalerChannel mRecords[kMaxChannels];
    Detail::ZeroedArray<float> mOverflow[kMaxChannels];
    unsigned int mOverflowCount[kMaxChannels] = {};
};

} // namespace VL
