#include "AudioWaveform/AudioWaveformQueue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "AudioWaveform/AudioWaveformQueueHold.h"
#include "Basalt/SmallBlockAllocator.h"
#include "Basalt/UTF16String.h"
#include "Qel/ConstString.h"

namespace VL::AudioWaveformQueue
{

namespace
{
using QueueRef = InterfaceRef<ThreadedWorkQueue, QelUnknown>;
using RequestRef = InterfaceRef<Qel::IThreadedQueueRequest>;
using HeldRequests = std::deque<RequestRef, Basalt::STLAllocator<RequestRef>>;

// The process-wide queue. The lock guards the reference and the held requests
// below: two first uses (host threads, or a prefetch thread in
// AudioWaveformRequest::Complete) make one queue, and Shutdown takes the
// reference out before it stops the queue, so a user holding its own
// reference is never left with a freed one. Stop runs outside the lock: a
// request finishing on the worker may call GetQueue.
//
// The held requests found the queue full, oldest first; they belong to the
// queue. The count lets the common case (none held) skip the lock. No
// reference is released under the lock: a request's last release runs host
// code, which may call back in here.
struct QueueState
{
    std::mutex mLock;
    QueueRef mQueue;
    HeldRequests mHeld;
    std::atomic<std::size_t> mHeldCount{0};
};

// Never destroyed, on purpose: at exit a waveform job may still run (until
// StopAtExit below joins its worker) and reach the lock and the held requests,
// and a prefetch queue stopped during exit (its holders are statics of other
// files, destroyed in no fixed order) completes its requests into here.
QueueState& State()
{
    alignas(QueueState) static unsigned char sStorage[sizeof(QueueState)];
    static QueueState* const sState = new (sStorage) QueueState();
    return *sState;
}

// Stops the worker at exit, as the release of the last reference to the queue
// did, and drops what it had not run.
struct StopAtExit
{
    ~StopAtExit() { Clear(); }
} gStopAtExit;

bool gAborted = false;

// Makes and starts the process-wide queue; under the lock, with none held.
void StartQueue(QueueState& ioState)
{
    ioState.mQueue = QueueRef(new ThreadedWorkQueue());
    (void)ioState.mQueue->Initialize(2, 0, Qel::ConstString(Basalt::AsciiToUTF16("VL::AudioWaveformQueue")),
                                     Qel::ConstString(Basalt::AsciiToUTF16("Vorel")));
}

// Moves held requests into inQueue while it has room and is still the
// process-wide one.
void MoveHeld(const QueueRef& inQueue)
{
    QueueState& state = State();
    while (state.mHeldCount.load(std::memory_order_relaxed) != 0)
    {
        RequestRef moved; // released after the lock
        std::lock_guard<std::mutex> lock(state.mLock);
        if (state.mHeld.empty() || state.mQueue.Get() != inQueue.Get() ||
            !inQueue->QueueRequest(state.mHeld.front()))
        {
            return;
        }
        moved = std::move(state.mHeld.front());
        state.mHeld.pop_front();
        state.mHeldCount.store(state.mHeld.size(), std::memory_order_relaxed);
    }
}
} // namespace

namespace Detail
{

bool QueueOrHold(QueueRef inQueue, RequestRef inRequest)
{
    QueueState& state = State();
    // Held requests go first, so the ones completed earlier run earlier.
    MoveHeld(inQueue);
    QueueRef replaced; // released after the lock
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        if (state.mQueue.Get() != inQueue.Get())
        {
            // Shutdown took the queue out under us: the request goes to the
            // next one, as it would after any Shutdown. That one is made under
            // the lock the request is queued under, so that Shutdowns in a row
            // cannot take each new queue out before the request reaches it.
            if (!state.mQueue)
            {
                StartQueue(state);
            }
            replaced = std::move(inQueue);
            inQueue = state.mQueue;
        }
        // Refused, the copy passed is released; ours is not the last.
        if (state.mHeld.empty() && inQueue->QueueRequest(inRequest))
        {
            return true;
        }
        if (!inQueue->IsRunning())
        {
            return false;
        }
        state.mHeld.push_back(std::move(inRequest));
        state.mHeldCount.store(state.mHeld.size(), std::memory_order_relaxed);
    }
    // Room may have freed up since the queue refused; requests that ran
    // meanwhile may have looked before this one was held.
    MoveHeld(inQueue);
    return true;
}

void MoveHeldRequests()
{
    QueueState& state = State();
    if (state.mHeldCount.load(std::memory_order_relaxed) == 0)
    {
        return;
    }
    QueueRef queue;
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        queue = state.mQueue;
    }
    if (queue)
    {
        MoveHeld(queue);
    }
}

std::size_t GetHeldRequestCount()
{
    QueueState& state = State();
    std::lock_guard<std::mutex> lock(state.mLock);
    return state.mHeld.size();
}

} // namespace Detail

InterfaceRef<ThreadedWorkQueue, QelUnknown> GetQueue()
{
    QueueState& state = State();
    std::lock_guard<std::mutex> lock(state.mLock);
    if (!state.mQueue)
    {
        StartQueue(state);
    }
    return state.mQueue;
}

void Pause(bool inPause)
{
    QueueState& state = State();
    QueueRef queue;
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        queue = state.mQueue;
    }
    if (inPause)
    {
        queue->Pause();
    }
    else
    {
        queue->Resume();
    }
}

void Clear()
{
    QueueState& state = State();
    QueueRef queue;
    HeldRequests held;
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        queue = std::move(state.mQueue);
        held.swap(state.mHeld);
        state.mHeldCount.store(0, std::memory_order_relaxed);
    }
    if (queue)
    {
        queue->Stop();
    }
    // The held requests go with their queue, after it stopped, like the
    // queued ones.
    held.clear();
}

void Shutdown()
{
    Clear();
}

bool IsAborted()
{
    return gAborted;
}

} // namespace VL::AudioWaveformQueue
