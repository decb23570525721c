#pragma once

#include <cstdint>
#include <vector>

#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"

namespace VL::Test
{

// An input generator for tests of renderers that pull from one: it renders a
// known signal at any time (before zero too), in any layout, and records the
// calls the engine makes on it. The sample of channel c at frame f (frames at
// the generator's rate, counted from time zero) is SampleAt(c, f): every value
// is exact in float, so expectations are exact comparisons.
//
//   auto input = SignalGenerator::Make(kAudioChannelType_Stereo, FrameRate(48000.0));
//   input->Render(TickTime(100, rate), block, false); // block[c][i] == SampleAt(c, 100 + i)
//
// Recording never allocates on the render path: the call lists hold at most
// kMaxRecordedCalls entries, reserved at creation; later calls are counted only.
class SignalGenerator
    : public Detail::RefCountedObject<SignalGenerator, IAudioGenerator, IAudioGeneratorPrivate>
{
public:
    static constexpr InterfaceID kIID{
        0x6F2B9C14, 0x31D8, 0x4A7E, {0x92, 0x5C, 0x0E, 0x47, 0xB3, 0x6A, 0xD1, 0x88}};

    enum class Signal
    {
        Ramp,     // c + 1 + (f mod 4096) / 4096: tells channel and frame apart
        Constant, // c + 1 at every frame
        Impulse,  // 1 at frame 0 in every channel, else 0
        Silence   // Zero(): the buffer's silent flag set
    };

    struct RenderCall
    {
        TickTime mTime;
        unsigned int mNumFrames = 0;
        unsigned int mNumChannels = 0;
        bool mReverse = false;
    };

    struct PrefetchCall
    {
        TimeRange mRange;
        bool mSynchronous = false;
    };

    static constexpr size_t kMaxRecordedCalls = 4096;

    static InterfaceRef<SignalGenerator> Make(AudioChannelType inChannelType, const FrameRate& inRate,
                                              Signal inSignal = Signal::Ramp);

    static float SampleAt(Signal inSignal, unsigned int inChannel, int64_t inFrame);
    float SampleAt(unsigned int inChannel, int64_t inFrame) const
    {
        return SampleAt(mSignal, inChannel, inFrame);
    }

    // IsStateful's answer; Clone then makes a new generator (else it returns this one).
    void SetStateful(bool inStateful) { mStateful = inStateful; }

    const std::vector<RenderCall>& GetRenderCalls() const { return mRenderCalls; }
    const std::vector<PrefetchCall>& GetPrefetchCalls() const { return mPrefetchCalls; }
    int GetRenderCount() const { return mRenderCount; }
    int GetPrefetchCount() const { return mPrefetchCount; }
    int GetPrerollCount() const { return mPrerollCount; }
    int GetCloneCount() const { return mCloneCount; }
    // How many times IsStateful was asked.
    int GetStatefulQueries() const { return mStatefulQueries; }
    // The generator this one was cloned from (null for an original).
    SignalGenerator* GetCloneSource() const { return mCloneSource; }
    void ClearCalls();

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override
    {
        ++mStatefulQueries;
        return mStateful;
    }
    void Preroll() override { ++mPrerollCount; }
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return mRate; }

private:
    SignalGenerator(AudioChannelType inChannelType, const FrameRate& inRate, Signal inSignal);

    const AudioChannelType mChannelType;
    const FrameRate mRate;
    const Signal mSignal;
    bool mStateful = false;
    int mStatefulQueries = 0;
    std::vector<RenderCall> mRenderCalls;
    std::vector<PrefetchCall> mPrefetchCalls;
    int mRenderCount = 0;
    int mPrefetchCount = 0;
    int mPrerollCount = 0;
    int mCloneCount = 0;
    SignalGenerator* mCloneSource = nullptr;
};

} // namespace VL::Test
