/*
 * Carries one waveform job from the end of a prefetch to the waveform worker. A request is filled
 * once by its factory; Complete then puts it on the process-wide queue, and Process, run from that
 * queue, passes the stored range and objects to the generator. The reference count keeps the
 * request alive between the two, since the queue or the held list owns a reference meanwhile.
 */
#include "AudioWaveform/AudioWaveformRequest.h"

#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformQueueHold.h"
#include "Contract.h"
#include "ObjectModel.h"

namespace VL
{

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioWaveform/AudioWaveformQueue";
} // namespace

AudioWaveformRequest::AudioWaveformRequest() = default;

// Members go in reverse order: gate holder, buffer, generator.
AudioWaveformRequest::~AudioWaveformRequest() = default;

InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest> AudioWaveformRequest::CreateAudioWaveformRequest(
    InterfaceRef<IAudioWaveformGenerator> inGenerator, const TickTime& inStart, const TickTime& inEnd,
    unsigned long long inValue, InterfaceRef<IAudioWaveformBuffer> inBuffer,
    InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder)
{
    // Owned by a reference before the checks below, so an exception leaving this function would
    // release it.
    InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest> request(new AudioWaveformRequest());
    if (!request)
    {
        throw NullInterfaceException();
    }
    // The range must not be empty: equal start and end fail here, while a start of exactly zero
    // passes the next check.
    VL_REQUIRE(inEnd > inStart, kReportedSource, __LINE__);
    VL_REQUIRE(inStart >= Tessel::kTime_Zero, kReportedSource, __LINE__);
    AudioWaveformRequest& fields = *request;
    fields.mGenerator = inGenerator;
    fields.mStart = inStart;
    fields.mEnd = inEnd;
    fields.mValue = inValue;
    fields.mBuffer = inBuffer;
    fields.mGateHolder = inGateHolder;
    return request;
}

void AudioWaveformRequest::AddRef()
{
    mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void AudioWaveformRequest::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release ordering makes writes by threads that released earlier visible to the
    // destructor.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

int AudioWaveformRequest::QueryInterface(const InterfaceID& inID, void** outObject)
{
    return Detail::InterfaceTable<AudioWaveformRequest, IThreadedQueueRequest, IAudioPrefetchNotify>::Query(
        this, inID, outObject);
}

void AudioWaveformRequest::Process()
{
    // Taking this request freed a place in the queue.
    AudioWaveformQueue::Detail::MoveHeldRequests();
    // The factory accepts a null generator, so one shows up only here, when the job runs.
    if (!mGenerator)
    {
        throw NullInterfaceException();
    }
    // The copies are moved into the call; the members keep their own references until the request
    // is destroyed.
    InterfaceRef<IAudioWaveformWaitableGateHolder> gateHolder(mGateHolder);
    InterfaceRef<IAudioWaveformBuffer> buffer(mBuffer);
    (void)mGenerator->GenerateWaveform(mStart, mEnd, mValue, std::move(buffer), false, std::move(gateHolder),
                                       TickTime());
}

InterfaceRef<QelUnknown> AudioWaveformRequest::AsUnknown()
{
    return InterfaceRef<QelUnknown>(static_cast<IThreadedQueueRequest*>(this));
}

// The result code is ignored: the job is queued whatever the prefetch reported. A full queue does
// not block the caller, as the request is then held, and if the queue is not running the request
// is dropped without an error.
void AudioWaveformRequest::Complete(int)
{
    InterfaceRef<IThreadedQueueRequest> self(static_cast<IThreadedQueueRequest*>(this));
    InterfaceRef<ThreadedWorkQueue, QelUnknown> queue = AudioWaveformQueue::GetQueue();
    if (!queue)
    {
        throw NullInterfaceException();
    }
    (void)AudioWaveformQueue::Detail::QueueOrHold(std::move(queue), std::move(self));
}

// Compares the six values set at creation; the reference count takes no part.
bool AudioWaveformRequest::operator==(const AudioWaveformRequest& inOther) const
{
    return mGenerator == inOther.mGenerator && mStart == inOther.mStart && mEnd == inOther.mEnd &&
           mValue == inOther.mValue && mBuffer == inOther.mBuffer && mGateHolder == inOther.mGateHolder;
}

} // namespace VL
