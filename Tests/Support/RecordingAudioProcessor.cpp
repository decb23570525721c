/*
 * Leaves the audio untouched and logs parameter updates and processed buffers in one list, so a
 * test can check how the two interleave. UpdateParameters and Process each build an Event and hand
 * it to Record, which alone applies the limit. Nothing here is locked, so read or clear the log
 * only while no render is running.
 */
#include "Support/RecordingAudioProcessor.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

RecordingAudioProcessor::RecordingAudioProcessor()
{
    mEvents.reserve(kMaxEvents);
}

InterfaceRef<RecordingAudioProcessor>
RecordingAudioProcessor::Make(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inRate,
                              const ParamList& inParams)
{
    InterfaceRef<RecordingAudioProcessor> processor(new RecordingAudioProcessor());
    processor->ParameterOwnerMixin::Init(inParams, inRate, -1, false, inContext, true);
    return processor;
}

std::vector<RecordingAudioProcessor::Event> RecordingAudioProcessor::GetEvents(Kind inKind) const
{
    std::vector<Event> events;
    for (const Event& event : mEvents)
    {
        if (event.mKind == inKind)
        {
            events.push_back(event);
        }
    }
    return events;
}

void RecordingAudioProcessor::ClearEvents()
{
    // Clearing keeps the vector's capacity, so the constructor's reservation still covers the next
    // kMaxEvents events.
    mEvents.clear();
    mEventCount = 0;
}

InterfaceRef<IAudioProcessor> RecordingAudioProcessor::Clone(const FrameRate& inSampleRate, unsigned int,
                                                             unsigned int inUpdateInterval)
{
    InterfaceRef<RecordingAudioProcessor> copy(new RecordingAudioProcessor());
    copy->ParameterOwnerMixin::CopyFrom(*this, false, inSampleRate, inUpdateInterval);
    copy->mStateful = mStateful;
    // The events are not copied: the clone starts with an empty log and a reservation of its own.
    copy->mCloneSource = this;
    return InterfaceRef<IAudioProcessor>(copy);
}

void RecordingAudioProcessor::Process(AudioBuffer& ioBuffer)
{
    Event event;
    event.mKind = Kind::kProcess;
    event.mNumFrames = ioBuffer.GetNumFrames();
    event.mFirstSample =
        ioBuffer.GetNumChannels() != 0 && ioBuffer.GetNumFrames() != 0 ? ioBuffer.GetChannel(0)[0] : 0.0f;
    event.mSilent = ioBuffer.IsSilent();
    Record(event);
}

void RecordingAudioProcessor::UpdateParameters(const TickTime& inTime)
{
    ParameterOwnerMixin::UpdateParameters(inTime);
    Event event;
    event.mKind = Kind::kUpdate;
    event.mTime = inTime;
    Record(event);
}

void RecordingAudioProcessor::Record(const Event& inEvent)
{
    // Counts past the limit too: after 5000 events mEventCount is 5000 while mEvents holds the
    // first 4096.
    ++mEventCount;
    if (mEvents.size() < kMaxEvents)
    {
        mEvents.push_back(inEvent);
    }
}

} // namespace VL::Test
