#pragma once

// The process-wide prefetch queue: read-ahead requests of host sources, run on
// one background work queue.
//
// Thread model: any thread enqueues (PrefetchAudio) and cancels (CancelAll),
// and neither ever waits, locks or allocates; the one work-queue thread takes
// the requests, one per run of the worker object, in the order their slots
// were claimed, performs or aborts them and tells their notifiers, refused
// ones included (step 6), so that a render thread that enqueues runs no host
// code. Start and Stop belong to the host's thread while nothing prefetches
// (Stop may also come from a notifier or source on the prefetch thread, see
// step 5); Stop tells what is left on its own thread, and a stopped queue
// tells a request's notifier at once.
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
// Beside it, the refused ring (kMaxRefused slots, numbered and sequenced the
// same way) holds the notifiers of requests refused on a full ring until the
// worker tells them:
//
//            refused read                    refused write
//                v                               v
//   | free | notifier | filling | notifier | free | free | ...
//
// 1. Enqueue reads the write index w. If slot w's sequence is w the slot is
//    free and is claimed by a compare-and-swap of w to w + 1 (a loser tries
//    again). If the sequence is behind, request w - 4096 still occupies the
//    slot: the ring is full, nothing is claimed, and the request's notifier
//    goes to the refused ring (step 6). So a claim never overwrites a request
//    and never leaves a hole.
// 2. The claimer fills the slot, noting how many cancellations have begun,
//    publishes it (sequence = w + 1) and queues one run of the worker object.
// 3. A worker run takes the slot at the read index. A slot that is claimed but
//    still being filled is waited for: its claimer is between two plain steps
//    and holds no lock. So each run takes exactly one request, in claim order,
//    and no published request is left behind another.
// 4. While a cancellation is pending (flush count >= 1), or when one began
//    after its claimer noted the count, the request completes as aborted;
//    otherwise it is performed (an expired one completes as aborted).
// 5. Before step 4 runs any host code, the request is moved out, its slot
//    emptied and freed for the next lap, and the read index advanced: a
//    notifier that throws, or that stops the queue on this thread, cannot
//    have the request taken and told again.
// 6. A refused notifier is claimed a refused slot and published like a
//    request. The refuser then sets the abort-run flag; if it was clear it
//    queues the abort worker, whose run clears the flag, then tells every
//    published notifier kResultAborted (waiting for a claimer still filling)
//    until the refused ring is empty. A notifier published after that run
//    looked finds the flag clear and queues the next run, so at most one
//    abort run waits and none is missed. Only when the refused ring is full
//    as well is the notifier told on the refusing thread, the one place left
//    where a notifier runs outside the prefetch thread before Stop.
//
// Cancellation: CancelAll raises the flush count and the count of
// cancellations begun, and queues the flush worker behind every run queued
// so far; those runs abort their requests, and the flush worker's run lowers
// the flush count again. The begun count aborts a request published before
// the cancellation even if its run comes only after the flush run: a claimer
// still filling its slot while CancelAll runs queues its run behind the
// flush run, and the run queued before the flush run for an earlier request
// takes the slower claimer's slot first (step 3).
//
// The work queue holds a bounded number of runs. At most one worker run waits
// per untaken request (at most 4096), at most one abort run, and at most
// kMaxPendingFlushes flush runs, so the run of a published request always
// finds room. A CancelAll that finds the flush runs at that bound queues none
// and lowers the flush count again at once: the begun count alone aborts
// every request published before it, and it never waits for the worker.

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
    // Flush runs not yet run; beyond this CancelAll queues none. Together with
    // one run per ring slot and the one abort run they must fit the work
    // queue, with room for callers that pass the check at once.
    static constexpr int32_t kMaxPendingFlushes = 16384;
    static_assert(kNumSlots + kMaxPendingFlushes + 1 + 4096 <= ThreadedWorkQueue::kCapacity);
    // Notifiers of refused requests waiting for the worker to tell them.
    static constexpr uint32_t kMaxRefused = 16384;

    explicit AudioPrefetchQueue(AudioPrefetchQueueOptions inOptions = AudioPrefetchQueueOptions());
    // Stops the queue if it still runs.
    ~AudioPrefetchQueue();
    AudioPrefetchQueue(const AudioPrefetchQueue&) = delete;
    AudioPrefetchQueue& operator=(const AudioPrefetchQueue&) = delete;

    // Makes the workers and starts the work queue (priority 5, "VL::AudioPrefetch",
    // category "Vorel"); raises AudioPrefetchQueueFailure when it cannot start.
    void Initialize();

    // Claims a slot and queues a worker run; never waits. False when nothing
    // was queued. On a full ring inNotify, if any, is told kResultAborted
    // later on the prefetch thread (on this thread only when kMaxRefused
    // refused notifiers wait already); on a stopped queue it is told at once.
    bool Enqueue(InterfaceRef<IAsyncAudioSource> inSource, const TickTime& inTime, uint32_t inNumSamples,
                 bool inExpires, InterfaceRef<IAudioPrefetchNotify> inNotify);

    // Every request queued before this call and not yet taken completes as
    // aborted. Does nothing once stopped. Never waits, from any thread, also
    // while the worker is paused or busy: when kMaxPendingFlushes flush runs
    // still wait it queues none, and the requests queued before it are
    // aborted by their cancellation count.
    void CancelAll();

    // Cancels, stops the work queue and releases it and the workers; requests still
    // in the ring, and refused notifiers not yet told, then complete as
    // aborted on this thread, so none is lost.
    void Stop();
    bool IsStopped() const noexcept;

    // The worker bodies, run on the work-queue thread.
    void TakeNextRequest();
    void EndFlush() noexcept;
    void CompleteRefusedRequests();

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
    void DeferAbort(InterfaceRef<IAudioPrefetchNotify> inNotify);
    bool TakeRefused(FillWait inWait);

    std::unique_ptr<PrivateImpl> mImpl;
};

} // namespace VL
