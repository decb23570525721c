#pragma once

// Plays a multicamera clip: one input generator per camera, of which the one
// whose index the camera selector holds is rendered, with the content time
// mapping of ContentTimeMap.
//
// Threads: the selector is the one value shared with another thread. Built in
// a realtime render at nesting level 0, the renderer shares the host's
// selector and reads it once per Render, so a switch takes effect at a block
// boundary and a block always comes from one camera. Anywhere else (offline,
// nested, clones) it keeps a selector of its own holding the value the host's
// held when it was made.
//
// A selector outside the camera vector, or a renderer made without cameras
// (reported at creation), renders silence.

#include <vector>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/Source/ContentTimeMap.h"
#include "ObjectModel.h"

namespace VL
{

class AudioContentMulticamRenderer
    : public Detail::RefCountedObject<AudioContentMulticamRenderer, IAudioGenerator, IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    static constexpr InterfaceID kIID{
        0x96249CAE, 0xF11A, 0x444C, {0xAB, 0x31, 0xBB, 0x14, 0x07, 0x31, 0x7B, 0x4B}};

    using CameraList = std::vector<InterfaceRef<IAudioGenerator>>;

    AudioContentMulticamRenderer() = default;

    // An empty inCameras is reported ("!inCameras.empty()") and leaves a
    // renderer of silence. The first camera must answer IAudioGeneratorPrivate
    // (NullInterfaceException); inCameraSelector must not be empty.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const FrameRate& inContentRate, const CameraList& inCameras,
             ObjectPtr<AtomicValue> inCameraSelector, bool inHasOffsets, const TickTime& inStartOffset,
             const TickTime& inEndOffset);

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate: the first camera's layout (none without cameras).
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    const CameraList& GetCameras() const noexcept { return mCameras; }
    const ObjectPtr<AtomicValue>& GetCameraSelector() const noexcept { return mCameraSelector; }
    const Detail::ContentTimeMap& GetTimeMap() const noexcept { return mTimeMap; }

private:
    CameraList mCameras;
    ObjectPtr<AtomicValue> mCameraSelector;
    Detail::ContentTimeMap mTimeMap;
    // The channel count of the first camera's layout, under which the scratch
    // view was declared.
    unsigned int mLayoutChannels = 0;
    // Shows head-of-silence blocks of other widths than the layout.
    Detail::HeadOfSilenceView mAnyWidthView;
};

} // namespace VL
