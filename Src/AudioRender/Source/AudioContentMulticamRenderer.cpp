/*
 * Forwards a renderer's calls to a list of camera generators, with a shared or private selector
 * naming the one that is heard. Init stores the cameras, the time map and the selector, and sizes
 * the scratch view from the first camera's layout. Cloning, prerolling and prefetching go to the
 * whole list, while Render looks up a single entry and hands it to the time map.
 */
#include "AudioRender/Source/AudioContentMulticamRenderer.h"

#include <cstddef>
#include <utility>

#include "AudioBuffer/AudioBuffer.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioContentMulticamRenderer";
} // namespace

namespace VL
{

int AudioContentMulticamRenderer::Init(InterfaceRef<IAudioRenderContext> inContext,
                                       const FrameRate& inSampleRate, const FrameRate& inContentRate,
                                       const CameraList& inCameras, ObjectPtr<AtomicValue> inCameraSelector,
                                       bool inHasOffsets, const TickTime& inStartOffset,
                                       const TickTime& inEndOffset)
{
    VL_REQUIRE(!inCameras.empty(), kReportedSource, 89);
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mTimeMap = Detail::ContentTimeMap(inSampleRate, inContentRate, inHasOffsets, inStartOffset, inEndOffset);
    mCameras = inCameras;
    if (GetIsRealtime() && GetClientIteration() == 0)
    {
        mCameraSelector = std::move(inCameraSelector);
    }
    else
    {
        mCameraSelector = ObjectPtr<AtomicValue>(new AtomicValue(0));
        mCameraSelector->Set(inCameraSelector->Get());
    }
    // An empty list still gets here after the report above; it has no first camera to give a
    // layout, so no scratch view is declared.
    if (!mCameras.empty())
    {
        // GetChannelType asks the first entry of mCameras, so the list must be stored before this.
        mLayoutChannels = GetNumChannels(GetChannelType());
        DeclareStackSubBuffer(mLayoutChannels);
    }
    return result;
}

// The copy never runs Init, so the base state, time map and channel count are carried over here; a
// new field that Init sets needs a line here too.
InterfaceRef<IAudioGenerator> AudioContentMulticamRenderer::Clone()
{
    InterfaceRef<AudioContentMulticamRenderer> copy(new AudioContentMulticamRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mTimeMap = mTimeMap;
    copy->mLayoutChannels = mLayoutChannels;
    // A clone never follows the host's live selection.
    copy->mCameraSelector = ObjectPtr<AtomicValue>(new AtomicValue(0));
    copy->mCameraSelector->Set(mCameraSelector->Get());
    copy->mCameras.reserve(mCameras.size());
    for (const InterfaceRef<IAudioGenerator>& camera : mCameras)
    {
        copy->mCameras.push_back(camera->Clone());
    }
    return InterfaceRef<IAudioGenerator>(copy);
}

// One stateful camera is enough, even if unselected, since a later block may select it.
bool AudioContentMulticamRenderer::IsStateful()
{
    for (const InterfaceRef<IAudioGenerator>& camera : mCameras)
    {
        if (camera->IsStateful())
        {
            return true;
        }
    }
    return false;
}

void AudioContentMulticamRenderer::Preroll()
{
    for (const InterfaceRef<IAudioGenerator>& camera : mCameras)
    {
        camera->Preroll();
    }
}

void AudioContentMulticamRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    // The offsets size the range: it covers the content between the start
    // and end offsets from the mapped start, whatever end was asked for.
    TickTime start = mTimeMap.Scale(inRange.mStart);
    TickTime end = mTimeMap.Scale(inRange.mEnd);
    if (mTimeMap.HasOffsets())
    {
        start += mTimeMap.GetStartOffset();
        // With a scaled start of 4 and offsets 10 and 25, the range runs from 14 to 29.
        end = start + (mTimeMap.GetEndOffset() - mTimeMap.GetStartOffset());
    }
    // Every camera: the selection may change at any block.
    const TimeRange range(start, end);
    for (const InterfaceRef<IAudioGenerator>& camera : mCameras)
    {
        camera->Prefetch(range, inSynchronous);
    }
}

void AudioContentMulticamRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    // Kept in a local so that the bounds check and the lookup use the same value even if the host
    // switches in between.
    const int32_t selected = mCameraSelector->Get();
    // With three cameras 0 to 2 pass, while -1 and 3 give silence; with none, even 0 fails.
    if (selected < 0 || static_cast<std::size_t>(selected) >= mCameras.size())
    {
        ioBuffer.Zero();
        return;
    }
    // The time goes in unmapped, unlike in Prefetch, which applies scale and offset itself.
    mTimeMap.Render(*mCameras[static_cast<std::size_t>(selected)], *this, mLayoutChannels, mAnyWidthView,
                    inTime, ioBuffer, inReverse);
}

AudioChannelType AudioContentMulticamRenderer::GetChannelType()
{
    // Calling front() on an empty vector is undefined, so this case must return first.
    if (mCameras.empty())
    {
        return kAudioChannelType_None;
    }
    return InterfaceRef<IAudioGeneratorPrivate>(mCameras.front())->GetChannelType();
}

} // namespace VL
