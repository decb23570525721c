#pragma once

// Assembles one clip from several input generators. Per Render of N frames
// at time T:
//
//   1. a pending prefetch of the host's prefetcher is issued here, through
//      this renderer's own Prefetch, and the flag is cleared while the
//      inputs render, so that nothing below repeats it;
//   2. the block is zeroed unless it has exactly one channel per input;
//   3. every input, in map order, renders N frames at T + mTimeOffset into
//      the one scratch buffer of mMaxInputChannels channels, and each pair
//      (o -> i) of its channel map copies scratch channel i into block
//      channel o: for each output channel the last input naming it wins;
//   4. the gain, unless it is exactly 1.0;
//   5. the prefetcher's flag gets back the value it had at step 1.
//
// A single input mapped channel for channel over a block of its width renders
// straight into the block instead of through the scratch buffer (which it
// still takes): same samples, same silent flag, no copy.
//
// Pairs naming a block channel the block lacks, or a scratch channel at or
// above mMaxInputChannels, are skipped. Nothing changes between renders;
// nothing allocates while rendering; everything runs on the render thread.

#include "AudioRender/AudioClipChannelMap.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"

namespace VL
{

class AudioClipRenderer
    : public Detail::RefCountedObject<AudioClipRenderer, IAudioGenerator, IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0xCD82F00D, 0xBE75, 0x4CE2, {0xA6, 0x01, 0x9B, 0x70, 0xFD, 0xC0, 0x53, 0x82}};

    AudioClipRenderer() = default;

    // inOffsetScale multiplies inTimeOffset; 1.0 derives it from the rate of
    // the last input in map order over inSampleRate. Every input given must
    // answer IAudioGeneratorPrivate (NullInterfaceException).
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const AudioClipInputMap& inInputs, AudioChannelType inChannelType, const TickTime& inTimeOffset,
             float inGain, double inOffsetScale);

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    const AudioClipInputMap& GetInputs() const noexcept { return mInputs; }
    const TickTime& GetTimeOffset() const noexcept { return mTimeOffset; }
    unsigned int GetMaxInputChannels() const noexcept { return mMaxInputChannels; }

private:
    // One input whose map is the identity over all of its channels.
    bool RendersInPlace() const;
    // Render for that input when the block has its channels: the input writes
    // the block directly, with the flag and scratch-buffer rules of the
    // general path.
    void RenderInPlace(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse);

    AudioClipInputMap mInputs;
    AudioChannelType mChannelType = kAudioChannelType_None;
    TickTime mTimeOffset;
    float mGain = 1.0f;
    bool mApplyGain = false;
    bool mRendersInPlace = false;
    unsigned int mMaxInputChannels = 1;
};

} // namespace VL
