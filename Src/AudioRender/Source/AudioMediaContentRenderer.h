#pragma once

// Plays one piece of media content: maps the timeline times it is asked for
// into the content's own time (ContentTimeMap) and renders silence where a
// block falls before the content's start. Rendering changes no field, so one
// renderer serves every clone of the graph and, through the context's content
// registry, every clip of the same content.

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/Source/ContentTimeMap.h"
#include "ObjectModel.h"

namespace VL
{

class AudioMediaContentRenderer
    : public Detail::RefCountedObject<AudioMediaContentRenderer, IAudioGenerator, IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0x8DDA3054, 0xC328, 0x4ACF, {0x9A, 0x19, 0x93, 0x4B, 0x96, 0xE0, 0x0D, 0xD5}};

    AudioMediaContentRenderer() = default;

    // inSampleRate is the renderer's rate, inContentRate the content's. The
    // input must answer IAudioGeneratorPrivate (NullInterfaceException).
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const FrameRate& inContentRate, InterfaceRef<IAudioGenerator> inInput, bool inHasOffsets,
             const TickTime& inStartOffset, const TickTime& inEndOffset);

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    const Detail::ContentTimeMap& GetTimeMap() const noexcept { return mTimeMap; }

private:
    InterfaceRef<IAudioGenerator> mInput;
    Detail::ContentTimeMap mTimeMap;
    // The channel count of the input's layout, under which the scratch view
    // was declared.
    unsigned int mLayoutChannels = 0;
    // Shows head-of-silence blocks of other widths than the layout.
    Detail::HeadOfSilenceView mAnyWidthView;
};

} // namespace VL
