#pragma once

#include <atomic>

#include "AudioRender/IAudioPrefetchNotify.h"
#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "AudioWaveform/IAudioWaveformGenerator.h"
#include "AudioWaveform/IAudioWaveformWaitableGateHolder.h"
#include "Qel/IThreadedQueueRequest.h"
#include "VorelTypes.h"

namespace VL
{

using Qel::IThreadedQueueRequest;

/// One waveform job: runs the host's generator with the range, value, buffer
/// and gate holder it was made with. Queue it on AudioWaveformQueue::GetQueue(),
/// or name it as the notifier of a prefetch: when the prefetch ends, however
/// it ends, the request queues itself. It may run more than once; each run
/// calls the generator again with the same fields.
class VOREL_API AudioWaveformRequest : public IThreadedQueueRequest,
                                       public IAudioPrefetchNotify,
                                       public Allocated<AudioWaveformRequest>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xA0508CA0, 0xF16F, 0x4520, {0xA8, 0x55, 0x07, 0x26, 0x13, 0x36, 0x04, 0x5F}};

    // Empty references and default times; its Process raises
    // NullInterfaceException.
    AudioWaveformRequest();
    AudioWaveformRequest(const AudioWaveformRequest&) = delete;
    AudioWaveformRequest& operator=(const AudioWaveformRequest&) = delete;

    // A request holding the given fields. Requires inEnd > inStart and
    // inStart >= 0 (input contract violations; the request is still built with
    // the values given when the report returns).
    static InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest>
    /// A request for the waveform of inGenerator from inStart, for the waveform queue.
    CreateAudioWaveformRequest(InterfaceRef<IAudioWaveformGenerator> inGenerator, const TickTime& inStart,
                               const TickTime& inEnd, unsigned long long inValue,
                               InterfaceRef<IAudioWaveformBuffer> inBuffer,
                               InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder);

    // QelUnknown
    void AddRef() override;
    void Release() override;
    int QueryInterface(const InterfaceID& inID, void** outObject) override;

    // IThreadedQueueRequest: calls the generator, on the queue's thread.
    /// Runs the request on the queue's thread.
    void Process() override;
    /// The request as a counted object.
    virtual InterfaceRef<QelUnknown> AsUnknown();

    // IAudioPrefetchNotify: queues the request on the waveform queue (made if
    // there is none), whatever inResult says. Never waits for the queue: when
    // it is full (also while paused) the request is held, in order, and
    // queued as the waveform requests already queued run, so no job is lost
    // while the queue lives. Clear or Shutdown drop held requests with the
    // queued ones; a queue that does not run (could not start) drops it.
    void Complete(int inResult) override;

    // All six fields equal; raises IllegalComparisonException when a
    // reference cannot be compared.
    /// True when both ask for the same waveform.
    bool operator==(const AudioWaveformRequest& inOther) const;

protected:
    ~AudioWaveformRequest() override;

private:
    std::atomic<int32_t> mRefCount{0};
    InterfaceRef<IAudioWaveformGenerator> mGenerator;
    TickTime mStart;
    TickTime mEnd;
    unsigned long long mValue = 0;
    InterfaceRef<IAudioWaveformBuffer> mBuffer;
    InterfaceRef<IAudioWaveformWaitableGateHolder> mGateHolder;
};

} // namespace VL
