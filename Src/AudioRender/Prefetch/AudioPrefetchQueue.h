#pragma once

// The process-wide prefetch queue: read-ahead requests of host sources, run on
// one background work queue.
//
// Thread model: any thread enqueues (PrefetchAudio) and cancels (CancelAll);
// the one work-queue thread takes the requests, one per run of the worker
// object, in the order their slots were claimed, and performs or aborts them.
// Start and Stop belong to the host's thread while nothing prefetches.
//
// The request ring has 4096 slots; request number i (the count of requests
// ever claimed, a 32-bit value that wraps) lives in slot i AND 0xFFF.
//
//            read index                      write index
//                v                               v
//   | free | pending | filling | pending | pending | free | free | ...
//
// Each slot carries a sequence number that says whose turn it is:
//   sequence == i        free: waiting for request i to be claimed
//   sequence == i + 1    request i is published; no worker has taken it
//   taken and emptied    sequence = i + 4096: free for the next lap
//
// 1. Enqueue reads the write index w. If slot w's sequence is w the slot is
//    free and is claimed by a compare-and-swap of w to w + 1 (a loser tries
//    again). If the sequence is behind, request w - 4096 still occupies the
//    slot: the ring is full, nothing is claimed and the new request completes
//    as aborted on the calling thread. So a claim never overwrites a request
//    and never leaves a hole.
// 2. The claimer fills the slot, publishes it (sequence = w + 1) and queues one
//    run of the worker object.
// 3. A worker run takes the slot at the read index. A slot that is claimed but
//    still being filled is waited for: its claimer is between two plain steps
//    and holds no lock. So each run takes exactly one request, in claim order,
//    and no published request is left behind another.
// 4. While a cancellation is pending (flush count >= 1), or when one began
//    after the request was published, the request completes as aborted;
//    otherwise it is performed (an expired one completes as aborted).
// 5. The slot is emptied, freed for the next lap, and the read index advances.
//
// Cancellation: CancelAll increments the flush count and queues the flush
// worker behind every run queued so far; those runs abort their requests, and
// the flush worker's run decrements the count again.
//
// The work queue holds a bounded number of runs. At most one worker run waits
// per untaken request (at most 4096), and CancelAll keeps the waiting flush
// runs below kMaxPendingFlushes, so the run of a published request always
// finds room and no request is left in the ring without one.

#include <cstdint>
#include <memory>

#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioPrefetchNotify.h"
#include "Qel/ThreadedWorkQueue.h"
#include "VorelTypes.h"

namespace VL
{

using Qel::ThreadedWorkQueue;

class AudioPrefetchQueue;

namespace Detail
{
// Seconds of wall-clock time.
int64_t GetWallClockSeconds();

// The one process-wide queue, created and started on first use, and again
// after the one it holds was stopped. Raises AudioPrefetchQueueFailure when the
// work queue cannot be started.
ObjectPtr<AudioPrefetchQueue> GetPrefetchQueue();
} // namespace Detail

struct AudioPrefetchQueueOptions
{
    // The clock of enqueue stamps and expiry, in seconds.
    int64_t (*mClock)() = &Detail::GetWallClockSeconds;
    // The number the first request gets (the write index at start).
    uint32_t mFirstIndex = 0;
    // A work queue to start instead of a new one.
    InterfaceRef<ThreadedWorkQueue> mWorkQueue;
};

class AudioPrefetchQueue : public Qel::Allocated<AudioPrefetchQueue>
{
public:
    static constexpr uint32_t kNumSlots = 4096;
    static constexpr uint32_t kSlotMask = 0xFFF;
    static constexpr int64_t kExpirySeconds = 3;
    static constexpr uint32_t kRequestPrefetch = 0;
    static constexpr uint32_t kRequestEmpty = 2;
    // Flush runs not yet run; CancelAll waits for the worker beyond this. Together with one run per ring slot
    // they must fit the work queue, with room for callers that pass the check at once.
    static constexpr int32_t kMaxPendingFlushes = 16384;
    static_assert(kNumSlots + kMaxPendingFlushes + 4096 <= ThreadedWorkQueue::kCapacity);

    explicit AudioPrefetchQueue(AudioPrefetchQueueOptions inOptions = AudioPrefetchQueueOptions());
    // Stops the queue if it still runs.
    ~AudioPrefetchQueue();
    AudioPrefetchQueue(const AudioPrefetchQueue&) = delete;
    AudioPrefetchQueue& operator=(const AudioPrefetchQueue&) = delete;

    // Makes the workers and starts the work queue (priority 5, "VL::AudioPrefetch",
    // category "Vorel"); raises AudioPrefetchQueueFailure when it cannot start.
    void Initialize();

    // Claims a slot and queues a worker run; never waits. False when nothing
    // was queued (ring full, or queue stopped): inNotify, if any, has then been
    // told kResultAborted on this thread.
    bool Enqueue(InterfaceRef<IAsyncAudioSource> inSource, const TickTime& inTime, uint32_t inNumSamples,
                 bool inExpires, InterfaceRef<IAudioPrefetchNotify> inNotify);

    // Every request queued before this call and not yet taken completes as
    // aborted. Does nothing once stopped. Never waits unless the flush runs of
    // kMaxPendingFlushes cancellations are still waiting for the worker; the
    // cancellation holds from the start of the call even then. On the worker
    // thread (a notifier or source that cancels) it never waits: with no room
    // it queues no flush run, and the requests queued before it are still
    // aborted by their cancellation count.
    void CancelAll();

    // Cancels, releases the workers and stops the work queue; requests still
    // in the ring then complete as aborted on this thread, so none is lost.
    void Stop();
    bool IsStopped() const noexcept;

    // The worker bodies, run on the work-queue thread.
    void TakeNextRequest();
    void EndFlush() noexcept;

    // For tests and diagnostics.
    InterfaceRef<ThreadedWorkQueue> GetWorkQueue() const;
    uint32_t GetWriteIndex() const noexcept;
    int32_t GetFlushCount() const noexcept;

private:
    struct PrivateImpl;
    enum class FillWait
    {
        kWaitForClaimer,
        kTakePublishedOnly
    };
    enum class Outcome
    {
        kPerformOrCancel,
        kAbort
    };
    bool TakeRequest(FillWait inWait, Outcome inOutcome);

    std::unique_ptr<PrivateImpl> mImpl;
};

} // namespace VL
