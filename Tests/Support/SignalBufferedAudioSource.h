#pragma once

#include <cstdint>
#include <vector>

#include "AudioRender/IBufferedAudioSource.h"
#include "ObjectModel.h"
#include "Support/SignalGenerator.h"

namespace VL::Test
{

// A host IBufferedAudioSource with a known signal at any time: the sample of
// channel c at source frame f is SignalGenerator::SampleAt(signal, c, f), for
// a buffer of any layout. It records the calls the engine makes on it.
//
//   auto source = SignalBufferedAudioSource::Make(FrameRate(48000.0));
//   VorelFactory::CreateAudioSourceRenderer(context, rate, source->AsBuffered(), ...);
//
// Recording never allocates: the call lists hold at most kMaxRecordedCalls
// entries, reserved at creation; later calls are counted only. One thread
// (the graph's render thread) calls it at a time.
class SignalBufferedAudioSource
    : public Detail::RefCountedObject<SignalBufferedAudioSource, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x99350677, 0x7F08, 0x4001, {0xB1, 0xE1, 0x23, 0x8D, 0x72, 0xEB, 0xCD, 0x5C}};

    using Signal = SignalGenerator::Signal;

    struct ReadCall
    {
        TickTime mStart;
        unsigned int mNumFrames = 0;
        unsigned int mNumChannels = 0;
        bool mWait = false;
    };

    struct PrefetchCall
    {
        TickTime mStart;
        uint32_t mNumFrames = 0;
    };

    static constexpr size_t kMaxRecordedCalls = 1024;

    static InterfaceRef<SignalBufferedAudioSource> Make(const FrameRate& inRate,
                                                        Signal inSignal = Signal::Ramp);

    InterfaceRef<IBufferedAudioSource> AsBuffered() { return InterfaceRef<IBufferedAudioSource>(this); }
    float SampleAt(unsigned int inChannel, int64_t inFrame) const
    {
        return SignalGenerator::SampleAt(mSignal, inChannel, inFrame);
    }

    const std::vector<ReadCall>& GetReadCalls() const { return mReadCalls; }
    const std::vector<PrefetchCall>& GetPrefetchCalls() const { return mPrefetchCalls; }
    int GetReadCount() const { return mReadCount; }
    int GetPrefetchCount() const { return mPrefetchCount; }
    void ClearCalls();

    // IBufferedAudioSource. Both report failure, which the engine must ignore.
    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait) override;

private:
    SignalBufferedAudioSource(const FrameRate& inRate, Signal inSignal);

    const FrameRate mRate;
    const Signal mSignal;
    std::vector<ReadCall> mReadCalls;
    std::vector<PrefetchCall> mPrefetchCalls;
    int mReadCount = 0;
    int mPrefetchCount = 0;
};

} // namespace VL::Test
