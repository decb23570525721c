#pragma once

#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"
#include "Support/SignalGenerator.h"

namespace VL::Test
{

// What a track double was asked to do, in the order of the calls of every
// track that shares the log.
struct TrackCall
{
    enum class Kind
    {
        kRender,
        kRenderToCache,
        kMixCachedAudio
    };

    int mTrack = 0;
    Kind mKind = Kind::kRender;
    TickTime mTime;
    unsigned int mNumFrames = 0;
    bool mReverse = false;
};

// A call log with room reserved up front, so that recording allocates
// nothing on the render path (later calls are dropped).
class TrackCallLog
{
public:
    static constexpr size_t kMaxCalls = 4096;

    TrackCallLog() { mCalls.reserve(kMaxCalls); }

    void Add(const TrackCall& inCall)
    {
        if (mCalls.size() < kMaxCalls)
        {
            mCalls.push_back(inCall);
        }
    }
    const std::vector<TrackCall>& GetCalls() const { return mCalls; }
    void Clear() { mCalls.clear(); }

private:
    std::vector<TrackCall> mCalls;
};

// A track double for renderers that drive tracks (groups, inlets): a
// SignalGenerator that is also a cached generator. Render renders the signal
// into the caller's buffer, RenderToCache into a cache of its own that
// MixCachedAudio adds (unless silent); each call is logged with the track's
// number. With a clone registry, Clone goes through it as the library's
// tracks do: one clone per registry, found again by the inlets' clones.
//
//   TrackCallLog log;
//   auto track = CachedSignalTrack::Make(1, kAudioChannelType_Stereo, rate, 1024, &log);
//   track->GetSignal().SetStateful(true); // Clone then makes a new track
class CachedSignalTrack : public Detail::RefCountedObject<CachedSignalTrack, IAudioGenerator,
                                                          ICachedAudioGenerator, IAudioGeneratorPrivate>
{
public:
    static constexpr InterfaceID kIID{
        0x5E0C2B71, 0x8A43, 0x4F19, {0x9D, 0x26, 0x71, 0xC4, 0x0B, 0xE8, 0x35, 0xAA}};

    static InterfaceRef<CachedSignalTrack>
    Make(int inTrack, AudioChannelType inChannelType, const FrameRate& inRate, unsigned int inMaxFrames,
         TrackCallLog* inLog, SignalGenerator::Signal inSignal = SignalGenerator::Signal::Ramp);

    SignalGenerator& GetSignal() const { return *mSignal; }
    const AudioBuffer& GetCache() const { return mCache; }
    int GetTrack() const noexcept { return mTrack; }
    void SetCloneRegistry(InterfaceRef<AudioRenderContext> inContext)
    {
        mCloneRegistry = std::move(inContext);
    }

    // IAudioGenerator: Clone, IsStateful, Preroll and Prefetch are the
    // signal's; a clone of a stateful track is a new track over the signal's
    // clone, with the same number and log.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return mSignal->IsStateful(); }
    void Preroll() override { mSignal->Preroll(); }
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override
    {
        mSignal->Prefetch(inRange, inSynchronous);
    }
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ICachedAudioGenerator
    void RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse) override;
    void MixCachedAudio(AudioBuffer& ioBuffer) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mSignal->GetChannelType(); }
    FrameRate GetSampleRate() override { return mSignal->GetSampleRate(); }

private:
    CachedSignalTrack(int inTrack, InterfaceRef<SignalGenerator> inSignal, unsigned int inMaxFrames,
                      TrackCallLog* inLog);

    const int mTrack;
    InterfaceRef<SignalGenerator> mSignal;
    AudioBuffer mCache;
    TrackCallLog* mLog;
    InterfaceRef<AudioRenderContext> mCloneRegistry;
};

} // namespace VL::Test
