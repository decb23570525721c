#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioSource.h"
#include "AudioRender/IAudioSourceAvailability.h"
#include "ObjectModel.h"
#include "Support/ReadAheadCache.h"
#include "Support/SignalGenerator.h"

namespace VL::Test
{

// A host IAudioSource with a known signal at any time: the sample of channel
// c at source frame f is SignalGenerator::SampleAt(signal, c, f). On request
// it also answers
// - IAsyncAudioSource, with a real read-ahead cache: PrefetchFrames reads the
//   signal into it (on whatever thread calls it), ReadPrefetchedAudio copies
//   from it without waiting or allocating, and frames not read ahead come out
//   as silence;
// - IAudioSourceAvailability, as a source still being written: all of it, or
//   up to SetAvailableEnd, is readable.
//
//   auto source = SignalAudioSource::Make({.mAsync = true, .mAvailability = true});
//   VorelFactory::CreateAudioStreamRenderer(context, rate, source->AsSource(), -1, 0.0, {}, &renderer);
//
// ReadAudio returns the source itself as the handle, so a test sees by the
// reference count whether the engine let go of it. Reads are recorded (up to
// kMaxRecordedCalls, reserved at creation) for the render thread; prefetches
// may come from any thread.
class SignalAudioSource : public Detail::RefCountedObject<SignalAudioSource, IAudioSource, IAsyncAudioSource,
                                                          IAudioSourceAvailability>
{
public:
    static constexpr InterfaceID kIID{
        0x40AC5B39, 0x6EA0, 0x4591, {0xBE, 0xCD, 0x21, 0x83, 0xEB, 0xC9, 0x9A, 0xDC}};

    using Signal = SignalGenerator::Signal;

    struct Options
    {
        AudioChannelType mChannelType = kAudioChannelType_Stereo;
        FrameRate mRate{48000.0};
        Signal mSignal = Signal::Ramp;
        // Which of the optional interfaces the source answers.
        bool mAsync = false;
        bool mAvailability = false;
        // The read-ahead cache: mCacheSlots blocks of mCacheBlockFrames.
        unsigned int mCacheBlockFrames = 256;
        unsigned int mCacheSlots = 16;
    };

    enum class ReadKind
    {
        Direct,    // IAudioSource::ReadAudio
        Prefetched // IAsyncAudioSource::ReadPrefetchedAudio
    };

    struct ReadCall
    {
        ReadKind mKind = ReadKind::Direct;
        TickTime mStart;
        unsigned int mNumFrames = 0;
        unsigned int mNumChannels = 0;
        bool mFlag = false;
    };

    struct PrefetchCall
    {
        TickTime mStart;
        uint32_t mNumFrames = 0;
        std::thread::id mThread;
    };

    static constexpr size_t kMaxRecordedCalls = 1024;

    static InterfaceRef<SignalAudioSource> Make(const Options& inOptions);
    // A stereo ramp at 48 kHz offering neither optional interface.
    static InterfaceRef<SignalAudioSource> Make() { return Make(Options{}); }

    InterfaceRef<IAudioSource> AsSource() { return InterfaceRef<IAudioSource>(this); }
    float SampleAt(unsigned int inChannel, int64_t inFrame) const
    {
        return SignalGenerator::SampleAt(mOptions.mSignal, inChannel, inFrame);
    }

    // What IsFullyAvailable and GetAvailableEnd answer (all of it at creation).
    void SetFullyAvailable() { mFullyAvailable.store(true); }
    void SetAvailableEnd(const TickTime& inEnd);
    // Layout reported from now on.
    void SetChannelType(AudioChannelType inChannelType) { mChannelType.store(inChannelType); }

    const std::vector<ReadCall>& GetReadCalls() const { return mReadCalls; }
    int GetReadCount() const { return mReadCount; }
    // Frames ReadPrefetchedAudio did not find in the cache.
    int64_t GetMissedFrames() const { return mMissedFrames; }
    int GetPrefetchCount() const { return mPrefetchCount.load(); }
    // Counts PrefetchFrames calls once each has filled the cache (for
    // Test::WaitForCount).
    const std::atomic<int>& GetPrefetchCounter() const { return mPrefetchCount; }
    std::vector<PrefetchCall> GetPrefetchCalls() const;
    void ClearCalls();

    // QelUnknown: the optional interfaces only when asked for at creation.
    int QueryInterface(const InterfaceID& inID, void** outObject) override;

    // IAudioSource
    FrameRate GetSampleRate() override { return mOptions.mRate; }
    AudioChannelType GetChannelType() override { return mChannelType.load(); }
    TickTime GetDuration() override { return kTime_Max; }
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime& inStart, bool inFlag) override;

    // IAsyncAudioSource
    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    void ReadPrefetchedAudio(const TickTime& inStart, AudioBuffer& ioBuffer) override;

    // IAudioSourceAvailability
    bool IsFullyAvailable(bool inFlag) override;
    TickTime GetAvailableEnd() override { return TickTime::FromTicks(mAvailableEndTicks.load()); }

private:
    explicit SignalAudioSource(const Options& inOptions);
    void Record(ReadKind inKind, const TickTime& inStart, const AudioBuffer& inBuffer, bool inFlag);

    const Options mOptions;
    std::atomic<AudioChannelType> mChannelType;
    ReadAheadCache mCache;
    std::atomic<bool> mFullyAvailable{true};
    std::atomic<int64_t> mAvailableEndTicks{0};
    std::vector<ReadCall> mReadCalls;
    int mReadCount = 0;
    int64_t mMissedFrames = 0;
    std::atomic<int> mPrefetchCount{0};
    mutable std::mutex mPrefetchMutex; // guards mPrefetchCalls, never taken by reads
    std::vector<PrefetchCall> mPrefetchCalls;
};

} // namespace VL::Test
