#pragma once

#include <cstddef>
#include <vector>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A processor for tests of whoever drives processors: a parameter owner
// (over any parameters, KeyframedParameter for instance) that leaves the
// signal alone and records, in order, every UpdateParameters time and every
// Process call with its length and first sample of channel 0.
//
//   auto recorder = RecordingAudioProcessor::Make(context.Get(), rate, {gain});
//   item renders ...
//   recorder->GetEvents()[0].mKind == RecordingAudioProcessor::Kind::kUpdate
//
// Recording never allocates on the render path: at most kMaxEvents events are
// kept (reserved at creation); later ones are counted only.
class RecordingAudioProcessor
    : public Detail::RefCountedObject<RecordingAudioProcessor, IAudioProcessor, ParameterOwnerMixin>
{
public:
    static constexpr InterfaceID kIID{
        0x5D3C8E21, 0x47A9, 0x4B10, {0x8F, 0x62, 0x1E, 0xB5, 0x09, 0xC4, 0x73, 0xDA}};
    static constexpr std::size_t kMaxEvents = 4096;

    enum class Kind
    {
        kUpdate,
        kProcess
    };

    struct Event
    {
        Kind mKind = Kind::kUpdate;
        TickTime mTime;              // kUpdate: the time asked for
        unsigned int mNumFrames = 0; // kProcess: the buffer's length
        float mFirstSample = 0.0f;   // kProcess: channel 0, frame 0 (0 when empty)
        bool mSilent = false;        // kProcess: the buffer's silent flag
    };

    // inParams may be empty (then no change is ever reported).
    static InterfaceRef<RecordingAudioProcessor> Make(InterfaceRef<IAudioRenderContext> inContext,
                                                      const FrameRate& inRate,
                                                      const ParamList& inParams = {});

    void SetStateful(bool inStateful) { mStateful = inStateful; }
    const std::vector<Event>& GetEvents() const { return mEvents; }
    std::size_t GetEventCount() const { return mEventCount; }
    // Only the events of one kind, in order.
    std::vector<Event> GetEvents(Kind inKind) const;
    void ClearEvents();
    // The processor this one was cloned from (null for an original).
    RecordingAudioProcessor* GetCloneSource() const { return mCloneSource; }

    // IAudioProcessor
    InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                        unsigned int inUpdateInterval) override;
    bool IsStateful() override { return mStateful; }
    void Process(AudioBuffer& ioBuffer) override;

    // ParameterOwnerMixin
    void UpdateParameters(const TickTime& inTime) override;

private:
    RecordingAudioProcessor();
    void Record(const Event& inEvent);

    bool mStateful = false;
    std::vector<Event> mEvents;
    std::size_t mEventCount = 0;
    RecordingAudioProcessor* mCloneSource = nullptr;
};

} // namespace VL::Test
