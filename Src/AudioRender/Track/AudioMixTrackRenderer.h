#pragma once

// A mix track: a bus, a submix or the master of a sequence. Its audio comes
// from one input (as a rule a track inlet summing what is routed to it):
//
//   input -> processors -> panner -> output delay -> mute
//
// It publishes its output under an owner identity, so that another mix
// track's inlet can mix it, and is rendered either straight into the caller's
// buffer (the last track of a group) or into its cache (RenderToCache).
// Parameter-update blocks count forwards from the render time, also in
// reverse; each send processes the copy its compensating delay makes, so a
// bus that sends on stays aligned. The cache and the signal view are made at
// creation; Render allocates nothing and takes no lock.

#include <set>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/Track/TrackProcessorChain.h"
#include "ObjectModel.h"

namespace VL
{

class AudioMixTrackRenderer
    : public Detail::RefCountedObject<AudioMixTrackRenderer, IAudioGenerator, ICachedAudioGenerator,
                                      ILiveAudioParameterOwner, IAudioGeneratorPrivate,
                                      CompensatingDelayOwnerMixin>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0xCF1C11FE, 0x4274, 0x440F, {0xB7, 0x5D, 0xA8, 0x57, 0x19, 0x07, 0xF8, 0x79}};

    AudioMixTrackRenderer() = default;

    // An empty input is accepted (and raises NullInterfaceException when it is
    // needed); an empty panner raises NullInterfaceException. The mute value
    // is the host's in a realtime top-level context, else a snapshot of it.
    // Registers the track's cache under inOwner.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioGenerator> inInput, InterfaceRef<QelUnknown> inOwner,
             ObjectPtr<AtomicValue> inMute, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
             InterfaceRef<IAudioPanProcessor> inPanProcessor, AudioChannelType inChannelType);

    // IAudioGenerator
    // One clone per render context's clone registry; the clone's mute value
    // is a snapshot and its delays start without delay.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override {}
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ICachedAudioGenerator
    void RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse) override;
    // A destination with more channels or frames than the cache holds is
    // reported and gets nothing.
    void MixCachedAudio(AudioBuffer& ioBuffer) override;

    // ILiveAudioParameterOwner: the panner's, then each processor's; the input
    // is not asked.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return mSampleRate; }

    const AudioBuffer& GetCache() const { return *mCache; }
    unsigned int GetUpdatePhase() const noexcept { return mChain.GetUpdatePhase(); }
    const ObjectPtr<AtomicValue>& GetMute() const noexcept { return mMute; }

private:
    Detail::TrackProcessorChain::Settings ChainSettings() const;
    // The cache and the signal view for the panner's layouts.
    void MakeBuffers();

    InterfaceRef<IAudioGenerator> mInput;
    AudioChannelType mChannelType = kAudioChannelType_None;
    ObjectPtr<AudioBuffer> mCache;
    ObjectPtr<AtomicValue> mMute;
    // The processors, the panner and the update phase.
    Detail::TrackProcessorChain mChain;
    // What the processors work on and the panner reads: a view of the scratch
    // buffer.
    AudioSubBuffer mTrackSignal;
};

} // namespace VL
