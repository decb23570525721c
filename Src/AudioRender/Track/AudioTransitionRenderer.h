#pragma once

// A transition item: renders both clips over the stretch of track the
// transition covers and mixes them with the host effect's two gains, ramped
// linearly from their values at the block's start to those at its end. So the
// effect is asked twice per block, whatever the block's length.
//
// It sits on the clip track like any item and renders in item time, 0 being
// the transition's start. Its one scratch buffer (the first clip's render) is
// declared at creation at the renderer's nesting position, so it is built a
// level below the track that takes its own scratch buffer around it. No state
// changes while rendering; nothing allocates.

#include <set>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioTransition.h"
#include "ObjectModel.h"

namespace VL
{

class AudioTransitionRenderer
    : public Detail::RefCountedObject<AudioTransitionRenderer, IAudioGenerator, ILiveAudioParameterOwner,
                                      IAudioGeneratorPrivate, AudioTrackRenderableItemMixin>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0xA1350D40, 0x1A7F, 0x4F5A, {0xA6, 0xB7, 0x10, 0x9E, 0x60, 0xC1, 0x1C, 0x7A}};

    AudioTransitionRenderer() = default;

    // The origins are the track times of each input's time zero; the
    // transition runs from inTransitionStart for inDuration (track time).
    // Declares the scratch buffer for the inputs' layout, which raises
    // NullInterfaceException when neither input has one.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioTransition> inTransition, InterfaceRef<IAudioGenerator> inInputA,
             InterfaceRef<IAudioGenerator> inInputB, const TickTime& inInputAOrigin,
             const TickTime& inInputBOrigin, const TickTime& inTransitionStart, const TickTime& inDuration);

    // IAudioGenerator
    // Clones both inputs and shares the transition effect.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    // Each input receives inRange in its own time.
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ILiveAudioParameterOwner: the effect's, then each input's.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // IAudioGeneratorPrivate: the first input's layout, else the second's.
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    const InterfaceRef<IAudioTransition>& GetTransition() const noexcept { return mTransition; }
    const InterfaceRef<IAudioGenerator>& GetInputA() const noexcept { return mInputA; }
    const InterfaceRef<IAudioGenerator>& GetInputB() const noexcept { return mInputB; }

private:
    // ioBuffer = a x scratch + b x ioBuffer, a and b stepping once per frame.
    static void MixRamp(const AudioBuffer& inScratch, AudioBuffer& ioBuffer, float inGainA, float inStepA,
                        float inGainB, float inStepB);

    InterfaceRef<IAudioTransition> mTransition;
    InterfaceRef<IAudioGenerator> mInputA;
    InterfaceRef<IAudioGenerator> mInputB;
    TickTime mInputAOrigin;
    TickTime mInputBOrigin;
    TickTime mTransitionStart;
    TickTime mDuration;
    // Channels of the scratch buffer: the layout cannot change after creation.
    unsigned int mNumChannels = 0;
};

} // namespace VL
