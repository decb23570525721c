#pragma once

// Taps a track's signal at its place in the processor chain, scales it by an
// automated send level, pans it into the destination bus's layout with a
// panner of its own and writes it into a cache the destination's inlet mixes.
// The track's own signal is never changed.
//
// Per render:
//
//   mCache  [ block 0 | block 1 | ... | block k |  room left            ]
//            ^ frame 0                         ^ mWritePosition views from
//                                                here to the cache's end
//
//   1. the source track runs its processors once per update block; each
//      Process writes the block at the write position and moves it on;
//   2. the destination inlet calls MixCachedAudio, which adds the cache
//      (unless silent) and rewinds the write position to frame 0.
// The group's track order guarantees 1 before 2. Everything runs on the
// graph's render thread; nothing allocates while rendering.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL
{

class AudioSendRenderer : public Detail::RefCountedObject<AudioSendRenderer, IAudioProcessor,
                                                          ICachedAudioGenerator, ParameterOwnerMixin>,
                          public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0x10A24964, 0x5817, 0x410E, {0xB0, 0x0F, 0x74, 0x57, 0x0C, 0x8A, 0x31, 0x3F}};

    static constexpr unsigned int kLevel = 0;
    static constexpr int kMuteSwitch = 1;

    AudioSendRenderer() = default;

    // inParams: send level, mute switch (kResultNotSupported when shorter). An
    // empty panner raises NullInterfaceException. Publishes the send under
    // inOwner as the cached generator of the current iteration.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<QelUnknown> inOwner, const ParamList& inParams,
             InterfaceRef<IAudioPanProcessor> inPanProcessor);

    // IAudioProcessor
    InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                        unsigned int inUpdateInterval) override;
    bool IsStateful() override { return false; }
    void Process(AudioBuffer& ioBuffer) override;

    // ICachedAudioGenerator: the cache is filled by Process.
    void RenderToCache(unsigned int, const TickTime&, bool) override {}
    void MixCachedAudio(AudioBuffer& ioBuffer) override;

    // ParameterOwnerMixin: then the panner's parameters, when it has any.
    void UpdateParameters(const TickTime& inTime) override;
    // The mixin's, then the panner's (it lies on the same lines).
    void UpdateParameterRamps(const TickTime& inTime, long long inFrames, const FrameRate& inRate) override;

    // For a track's chain that runs a piece of its processors in one pass:
    // true where Process would write a non-silent piece of inFrames frames of
    // inChannels channels, times one level (outLevel), straight into its
    // region: a pass-through panner, a region of as many channels that holds
    // the piece, no mute, no line. TakePlainPiece then gives that region
    // (flagged not silent, the lines moved past the piece) for the caller to
    // write, and EndPlainPiece moves the write position past it.
    bool GetPlainLevel(unsigned int inFrames, unsigned int inChannels, float& outLevel);
    AudioBuffer& TakePlainPiece(unsigned int inFrames);
    void EndPlainPiece(unsigned int inFrames);

    const AudioBuffer& GetCache() const { return *mCache; }
    const AudioSubBuffer& GetWritePosition() const { return *mWritePosition; }
    const InterfaceRef<IAudioPanProcessor>& GetPanProcessor() const noexcept { return mPanProcessor; }

private:
    // Writes inFrames frames of inInput, scaled by the level, at the write
    // position (its length already set): stepped, or along the level's line.
    void WriteScaled(const AudioBuffer& inInput, unsigned int inFrames);
    // Cache, write position and input view for the panner's layouts.
    void MakeCache(unsigned int inMaxFrames);

    InterfaceRef<IAudioPanProcessor> mPanProcessor;
    ObjectPtr<AudioBuffer> mCache;
    ObjectPtr<AudioSubBuffer> mWritePosition;
    // The panner's parameters, when it is a parameter owner.
    InterfaceRef<ParameterOwnerMixin> mPannerParameters;
    // The part of a block that still fits when the cache has less room than
    // the block: the panner must not write past the cache's end.
    AudioSubBuffer mInputView;
};

} // namespace VL
