#include "AudioRender/Prefetch/AudioPrefetchQueue.h"

#include <atomic>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "AudioRender/AudioPrefetchQueueFailure.h"
#include "AudioRender/Prefetch/AudioPrefetchAbortWorker.h"
#include "AudioRender/Prefetch/AudioPrefetchFlushWorker.h"
#include "AudioRender/Prefetch/AudioPrefetchWorker.h"
#include "Basalt/SmallBlockAllocator.h"
#include "Qel/ConstString.h"
#include "Qel/CriticalSection.h"

namespace VL
{

namespace
{
// One slot of the ring. mSequence takes the place of a plain pending flag: it
// also says which lap the slot is in, so a claim can tell a free slot from one
// whose request of the previous lap is still waiting (steps 1 and 3).
struct PrefetchRequest
{
    InterfaceRef<IAsyncAudioSource> mSource;
    uint32_t mKind = AudioPrefetchQueue::kRequestEmpty;
    TickTime mTime;
    uint32_t mNumSamples = 0;
    std::atomic<uint32_t> mSequence{0};
    int64_t mEnqueueTime = 0;
    bool mExpires = true;
    InterfaceRef<IAudioPrefetchNotify> mNotify;
    // The cancellations begun before the request was published.
    uint64_t mCancelsBefore = 0;
};

// One slot of the refused ring, sequenced as the request ring is (step 6).
struct RefusedNotify
{
    std::atomic<uint32_t> mSequence{0};
    InterfaceRef<IAudioPrefetchNotify> mNotify;
};

void CompleteAborted(const InterfaceRef<IAudioPrefetchNotify>& inNotify)
{
    if (inNotify)
    {
        inNotify->Complete(kResultAborted);
    }
}

// Steps 1 and 6: claims the next number of a sequenced ring if its slot is
// free in this lap; empty if the slot still holds the previous lap's entry
// (the ring is full).
template <class SlotAt>
std::optional<uint32_t> ClaimSlot(std::atomic<uint32_t>& ioWrite, SlotAt inSlotAt)
{
    uint32_t number = ioWrite.load(std::memory_order_relaxed);
    for (;;)
    {
        // Acquire: the taker's emptying of the slot happens before our fill.
        const uint32_t sequence = inSlotAt(number).mSequence.load(std::memory_order_acquire);
        const int32_t lag = static_cast<int32_t>(sequence - number);
        if (lag == 0)
        {
            if (ioWrite.compare_exchange_weak(number, number + 1, std::memory_order_relaxed))
            {
                return number;
            }
        }
        else if (lag < 0)
        {
            return std::nullopt;
        }
        else
        {
            number = ioWrite.load(std::memory_order_relaxed);
        }
    }
}

// Step 3: whether the slot numbered inNumber holds a published entry to take.
// False when nothing is claimed there, or when its claimer has not published
// yet and inWaitForClaimer is false.
bool AwaitPublished(const std::atomic<uint32_t>& inWrite, uint32_t inNumber,
                    const std::atomic<uint32_t>& inSequence, bool inWaitForClaimer)
{
    for (;;)
    {
        if (inNumber == inWrite.load(std::memory_order_relaxed))
        {
            return false;
        }
        if (inSequence.load(std::memory_order_acquire) == inNumber + 1)
        {
            return true;
        }
        if (!inWaitForClaimer)
        {
            return false;
        }
        std::this_thread::yield();
    }
}
} // namespace

struct AudioPrefetchQueue::PrivateImpl : public Qel::Impl
{
    InterfaceRef<ThreadedWorkQueue> mWorkQueue;
    std::vector<PrefetchRequest, Basalt::STLAllocator<PrefetchRequest>> mRequests;
    // Claims so far. Relaxed: the slot sequences carry the ordering; the
    // index only hands out numbers.
    std::atomic<uint32_t> mWriteIndex;
    // The number of the next request to take; the work-queue thread's alone.
    uint32_t mReadIndex;
    // Sequentially consistent: a taker must see the increment of a CancelAll
    // whose flush worker is queued behind it.
    std::atomic<int32_t> mFlushCount{0};
    // Cancellations ever begun. A request published before one of them is
    // aborted even if its run comes only after that cancellation's flush run:
    // runs take requests in claim order, so the run queued before the flush
    // run for a request may have taken a slower claimer's slot ahead of it.
    std::atomic<uint64_t> mCancelCount{0};
    // Flush runs in the work queue (or about to be queued); below
    // kMaxPendingFlushes. A CancelAll can be counted in mFlushCount while it
    // still waits for room here.
    std::atomic<int32_t> mQueuedFlushes{0};
    InterfaceRef<AudioPrefetchWorker> mWorker;
    InterfaceRef<AudioPrefetchFlushWorker> mFlushWorker;
    InterfaceRef<AudioPrefetchAbortWorker> mAbortWorker;
    int64_t (*const mClock)();
    InterfaceRef<ThreadedWorkQueue> mGivenWorkQueue;

    // The refused ring (step 6): claims so far (relaxed, as mWriteIndex), and
    // the next to tell, the work-queue thread's alone (Stop's once it ended).
    std::vector<RefusedNotify, Basalt::STLAllocator<RefusedNotify>> mRefused;
    std::atomic<uint32_t> mRefusedWrite{0};
    uint32_t mRefusedRead = 0;
    // Set while an abort run is queued and has not begun telling. The
    // refuser's exchange comes after its publish and the run's exchange before
    // it reads mRefusedWrite, so a refuser that finds it set is told by that
    // run (acquire-release: the run then sees the claim).
    std::atomic<bool> mAbortRunQueued{false};

    explicit PrivateImpl(AudioPrefetchQueueOptions& ioOptions)
        : mRequests(AudioPrefetchQueue::kNumSlots), mWriteIndex(ioOptions.mFirstIndex),
          mReadIndex(ioOptions.mFirstIndex), mClock(ioOptions.mClock),
          mGivenWorkQueue(std::move(ioOptions.mWorkQueue)), mRefused(AudioPrefetchQueue::kMaxRefused)
    {
        for (uint32_t k = 0; k < AudioPrefetchQueue::kMaxRefused; ++k)
        {
            mRefused[k].mSequence.store(k, std::memory_order_relaxed);
        }
        const int64_t now = mClock();
        for (uint32_t k = 0; k < AudioPrefetchQueue::kNumSlots; ++k)
        {
            const uint32_t number = ioOptions.mFirstIndex + k;
            PrefetchRequest& slot = mRequests[number & AudioPrefetchQueue::kSlotMask];
            slot.mEnqueueTime = now;
            slot.mSequence.store(number, std::memory_order_relaxed);
        }
    }
};

namespace Detail
{

int64_t GetWallClockSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

ObjectPtr<AudioPrefetchQueue> GetPrefetchQueue()
{
    static Qel::CriticalSection sLock;
    static ObjectPtr<AudioPrefetchQueue> sQueue;
    Qel::CriticalSectionLock lock(sLock);
    // A stopped queue cannot start again, so a later Initialize gets a new one.
    if (!sQueue || sQueue->IsStopped())
    {
        ObjectPtr<AudioPrefetchQueue> created(new AudioPrefetchQueue());
        created->Initialize();
        sQueue = created;
    }
    return sQueue;
}

} // namespace Detail

AudioPrefetchQueue::AudioPrefetchQueue(AudioPrefetchQueueOptions inOptions)
    : mImpl(std::make_unique<PrivateImpl>(inOptions))
{
}

AudioPrefetchQueue::~AudioPrefetchQueue()
{
    Stop();
}

void AudioPrefetchQueue::Initialize()
{
    PrivateImpl& impl = *mImpl;
    impl.mWorker = new AudioPrefetchWorker(*this);
    impl.mFlushWorker = new AudioPrefetchFlushWorker(*this);
    impl.mAbortWorker = new AudioPrefetchAbortWorker(*this);
    impl.mWorkQueue = impl.mGivenWorkQueue ? std::move(impl.mGivenWorkQueue) : new ThreadedWorkQueue();
    if (!impl.mWorkQueue->Initialize(5, 0, Qel::ConstString(Basalt::AsciiToUTF16("VL::AudioPrefetch")),
                                     Qel::ConstString(Basalt::AsciiToUTF16("Vorel"))))
    {
        impl.mWorkQueue.Reset();
    }
    if (!impl.mWorkQueue)
    {
        impl.mWorker.Reset();
        impl.mFlushWorker.Reset();
        impl.mAbortWorker.Reset();
        throw AudioPrefetchQueueFailure(
            Basalt::AsciiToUTF16("Qel::ThreadedWorkQueue::Initialize failed in Qel::AudioPrefetchQueue."));
    }
}

bool AudioPrefetchQueue::Enqueue(InterfaceRef<IAsyncAudioSource> inSource, const TickTime& inTime,
                                 uint32_t inNumSamples, bool inExpires,
                                 InterfaceRef<IAudioPrefetchNotify> inNotify)
{
    PrivateImpl& impl = *mImpl;
    if (!impl.mWorkQueue || !impl.mWorker)
    {
        CompleteAborted(inNotify);
        return false;
    }

    // Step 1: claim a free slot, or find the ring full.
    const std::optional<uint32_t> claimed = ClaimSlot(impl.mWriteIndex,
                                                      [&](uint32_t inNumber) -> PrefetchRequest&
                                                      { return impl.mRequests[inNumber & kSlotMask]; });
    if (!claimed)
    {
        DeferAbort(std::move(inNotify));
        return false;
    }
    const uint32_t number = *claimed;
    PrefetchRequest* slot = &impl.mRequests[number & kSlotMask];

    // Step 2: fill, publish, queue one run.
    slot->mSource = std::move(inSource);
    slot->mKind = kRequestPrefetch;
    slot->mTime = inTime;
    slot->mNumSamples = inNumSamples;
    slot->mEnqueueTime = impl.mClock();
    slot->mExpires = inExpires;
    slot->mNotify = std::move(inNotify);
    slot->mCancelsBefore = impl.mCancelCount.load();
    // Release: the fill happens before the taker reads the slot.
    slot->mSequence.store(number + 1, std::memory_order_release);
    impl.mWorkQueue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(impl.mWorker.Get()));
    return true;
}

void AudioPrefetchQueue::CancelAll()
{
    PrivateImpl& impl = *mImpl;
    if (impl.mFlushWorker && impl.mWorkQueue)
    {
        // The cancellation counts from here on: every request taken until its
        // flush run has run is aborted, and every one published before it is
        // aborted whenever it is taken.
        impl.mFlushCount.fetch_add(1);
        impl.mCancelCount.fetch_add(1);
        // The work queue is bounded. Keeping the flush runs below their share
        // leaves room for a run of every request the ring can hold, so a
        // request is never published without its run.
        int32_t queued = impl.mQueuedFlushes.load();
        do
        {
            if (queued >= kMaxPendingFlushes)
            {
                // Only the worker makes room, and it may be paused, busy in a
                // slow source, or this very thread: do not wait for it. Nothing
                // is lost without this flush run: every request published so
                // far has an older cancellation count and is aborted when
                // taken, and the flush runs already queued keep aborting the
                // ones published until they have run.
                impl.mFlushCount.fetch_sub(1);
                return;
            }
        } while (!impl.mQueuedFlushes.compare_exchange_weak(queued, queued + 1));
        if (!impl.mWorkQueue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(impl.mFlushWorker.Get())))
        {
            // Stopped under us: no run will end this cancellation.
            impl.mQueuedFlushes.fetch_sub(1);
            impl.mFlushCount.fetch_sub(1);
        }
    }
}

void AudioPrefetchQueue::Stop()
{
    PrivateImpl& impl = *mImpl;
    // Cancel what the worker might still take before it stops. No flush run is
    // queued (none would run), so this never waits for room, even on a paused
    // queue.
    if (impl.mWorkQueue)
    {
        impl.mFlushCount.fetch_add(1);
    }
    // The workers are let go only once the work queue has stopped: until then
    // a notifier or source on the prefetch thread may still enqueue or cancel,
    // and reads them. What it queues then is refused and told below.
    if (impl.mWorkQueue)
    {
        try
        {
            impl.mWorkQueue->Stop();
        }
        catch (const std::exception&)
        {
        }
    }
    impl.mWorker.Reset();
    impl.mFlushWorker.Reset();
    impl.mAbortWorker.Reset();
    impl.mWorkQueue.Reset();
    // The work queue drops the runs it had not started; their requests would
    // never be told anything. The worker thread is gone, so take them here; a
    // notifier that throws does not keep the others from hearing (and Stop
    // runs in the destructor, which must not throw).
    for (;;)
    {
        try
        {
            if (!TakeRequest(FillWait::kTakePublishedOnly, Outcome::kAbort))
            {
                break;
            }
        }
        catch (...)
        {
        }
    }
    while (TakeRefused(FillWait::kTakePublishedOnly))
    {
    }
}

bool AudioPrefetchQueue::IsStopped() const noexcept
{
    return !mImpl->mWorkQueue;
}

void AudioPrefetchQueue::TakeNextRequest()
{
    (void)TakeRequest(FillWait::kWaitForClaimer, Outcome::kPerformOrCancel);
}

void AudioPrefetchQueue::EndFlush() noexcept
{
    mImpl->mQueuedFlushes.fetch_sub(1);
    mImpl->mFlushCount.fetch_sub(1);
}

void AudioPrefetchQueue::DeferAbort(InterfaceRef<IAudioPrefetchNotify> inNotify)
{
    if (!inNotify)
    {
        return;
    }
    PrivateImpl& impl = *mImpl;

    // Step 6: claim a refused slot as step 1 claims a request slot.
    const std::optional<uint32_t> claimed =
        ClaimSlot(impl.mRefusedWrite,
                  [&](uint32_t inNumber) -> RefusedNotify& { return impl.mRefused[inNumber % kMaxRefused]; });
    if (!claimed)
    {
        // The worker has not told the last kMaxRefused yet: rather than
        // lose this one, tell it here.
        CompleteAborted(inNotify);
        return;
    }
    const uint32_t number = *claimed;
    RefusedNotify* slot = &impl.mRefused[number % kMaxRefused];
    slot->mNotify = std::move(inNotify);
    slot->mSequence.store(number + 1, std::memory_order_release);

    if (!impl.mAbortRunQueued.exchange(true, std::memory_order_acq_rel))
    {
        if (!impl.mWorkQueue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(impl.mAbortWorker.Get())))
        {
            // Stopping: Stop tells what the ring holds.
            impl.mAbortRunQueued.store(false);
        }
    }
}

void AudioPrefetchQueue::CompleteRefusedRequests()
{
    // Cleared before looking, so a notifier published after the last look
    // queues a run of its own (step 6).
    mImpl->mAbortRunQueued.exchange(false, std::memory_order_acq_rel);
    while (TakeRefused(FillWait::kWaitForClaimer))
    {
    }
}

bool AudioPrefetchQueue::TakeRefused(FillWait inWait)
{
    PrivateImpl& impl = *mImpl;
    const uint32_t number = impl.mRefusedRead;
    RefusedNotify& slot = impl.mRefused[number % kMaxRefused];
    if (!AwaitPublished(impl.mRefusedWrite, number, slot.mSequence, inWait == FillWait::kWaitForClaimer))
    {
        return false;
    }
    InterfaceRef<IAudioPrefetchNotify> notify = std::move(slot.mNotify);
    slot.mSequence.store(number + kMaxRefused, std::memory_order_release);
    impl.mRefusedRead = number + 1;
    // A notifier that throws must not keep the others waiting.
    try
    {
        CompleteAborted(notify);
    }
    catch (...)
    {
    }
    return true;
}

bool AudioPrefetchQueue::TakeRequest(FillWait inWait, Outcome inOutcome)
{
    PrivateImpl& impl = *mImpl;
    const uint32_t number = impl.mReadIndex;
    PrefetchRequest& slot = impl.mRequests[number & kSlotMask];

    // Step 3: nothing claimed, or wait for the claimer to publish.
    if (!AwaitPublished(impl.mWriteIndex, number, slot.mSequence, inWait == FillWait::kWaitForClaimer))
    {
        return false;
    }

    // Step 5 comes first: the request is moved out and its slot freed before
    // any host code runs, so a notifier that throws (the work queue drops the
    // exception) or that stops the queue from this thread cannot have the
    // request taken, and told, a second time.
    const InterfaceRef<IAsyncAudioSource> source = std::move(slot.mSource);
    const uint32_t kind = slot.mKind;
    const TickTime time = slot.mTime;
    const uint32_t numSamples = slot.mNumSamples;
    const int64_t enqueueTime = slot.mEnqueueTime;
    const bool expires = slot.mExpires;
    const InterfaceRef<IAudioPrefetchNotify> notify = std::move(slot.mNotify);
    const uint64_t cancelsBefore = slot.mCancelsBefore;
    slot.mKind = kRequestEmpty;
    slot.mTime = TickTime();
    slot.mNumSamples = 0;
    slot.mEnqueueTime = impl.mClock();
    slot.mExpires = true;
    slot.mSequence.store(number + kNumSlots, std::memory_order_release);
    impl.mReadIndex = number + 1;

    // Step 4: perform, or complete as aborted.
    if (inOutcome == Outcome::kPerformOrCancel && impl.mFlushCount.load() < 1 &&
        cancelsBefore == impl.mCancelCount.load())
    {
        int result = kResultSuccess;
        if (expires && impl.mClock() - enqueueTime >= kExpirySeconds)
        {
            result = kResultAborted;
        }
        else if (kind == kRequestPrefetch && source)
        {
            // What the source reports, failures included, is not examined.
            try
            {
                (void)source->PrefetchFrames(time, numSamples);
            }
            catch (...)
            {
            }
        }
        if (notify)
        {
            notify->Complete(result);
        }
    }
    else
    {
        CompleteAborted(notify);
    }
    return true;
}

InterfaceRef<ThreadedWorkQueue> AudioPrefetchQueue::GetWorkQueue() const
{
    return mImpl->mWorkQueue;
}

uint32_t AudioPrefetchQueue::GetWriteIndex() const noexcept
{
    return mImpl->mWriteIndex.load(std::memory_order_relaxed);
}

int32_t AudioPrefetchQueue::GetFlushCount() const noexcept
{
    return mImpl->mFlushCount.load();
}

} // namespace VL
