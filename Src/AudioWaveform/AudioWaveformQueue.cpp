#include "AudioWaveform/AudioWaveformQueue.h"

#include <atomic>
#include <deque>
#include <mutex>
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

// The process-wide queue. The lock guards the reference and the held requests
// below: two first uses (host threads, or a prefetch thread in
// AudioWaveformRequest::Complete) make one queue, and Shutdown takes the
// reference out before it stops the queue, so a user holding its own
// reference is never left with a freed one. Stop runs outside the lock: a
// request finishing on the worker may call GetQueue.
std::mutex gLock;
QueueRef gQueue;
bool gAborted = false;

// Requests that found gQueue full, oldest first; they belong to gQueue. The
// lock guards them too; the count lets the common case (none held) skip it.
// No reference is released under the lock: a request's last release runs
// host code, which may call back in here.
using RequestRef = InterfaceRef<Qel::IThreadedQueueRequest>;
using HeldRequests = std::deque<RequestRef, Basalt::STLAllocator<RequestRef>>;
HeldRequests gHeld;
std::atomic<std::size_t> gHeldCount{0};

// Moves held requests into inQueue while it has room and is still the
// process-wide one.
void MoveHeld(const QueueRef& inQueue)
{
    while (gHeldCount.load(std::memory_order_relaxed) != 0)
    {
        RequestRef moved; // released after the lock
        std::lock_guard<std::mutex> lock(gLock);
        if (gHeld.empty() || gQueue.Get() != inQueue.Get() || !inQueue->QueueRequest(gHeld.front()))
        {
            return;
        }
        moved = std::move(gHeld.front());
        gHeld.pop_front();
        gHeldCount.store(gHeld.size(), std::memory_order_relaxed);
    }
}
} // namespace

namespace Detail
{

bool QueueOrHold(QueueRef inQueue, RequestRef inRequest)
{
    for (;;)
    {
        // Held requests go first, so the ones completed earlier run earlier.
        MoveHeld(inQueue);
        {
            std::lock_guard<std::mutex> lock(gLock);
            if (gQueue.Get() == inQueue.Get())
            {
                // Refused, the copy passed is released; ours is not the last.
                if (gHeld.empty() && inQueue->QueueRequest(inRequest))
                {
                    return true;
                }
                if (!inQueue->IsRunning())
                {
                    return false;
                }
                gHeld.push_back(std::move(inRequest));
                gHeldCount.store(gHeld.size(), std::memory_order_relaxed);
                break;
            }
        }
        // Shutdown took the queue out under us: the request goes to the next
        // one, as it would after any Shutdown.
        inQueue = GetQueue();
    }
    // Room may have freed up since the queue refused; requests that ran
    // meanwhile may have looked before this one was held.
    MoveHeld(inQueue);
    return true;
}

void MoveHeldRequests()
{
    if (gHeldCount.load(std::memory_order_relaxed) == 0)
    {
        return;
    }
    QueueRef queue;
    {
        std::lock_guard<std::mutex> lock(gLock);
        queue = gQueue;
    }
    if (queue)
    {
        MoveHeld(queue);
    }
}

std::size_t GetHeldRequestCount()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gHeld.size();
}

} // namespace Detail

InterfaceRef<ThreadedWorkQueue, QelUnknown> GetQueue()
{
    std::lock_guard<std::mutex> lock(gLock);
    if (!gQueue)
    {
        gQueue = QueueRef(new ThreadedWorkQueue());
        (void)gQueue->Initialize(2, 0, Qel::ConstString(Basalt::AsciiToUTF16("VL::AudioWaveformQueue")),
                                 Qel::ConstString(Basalt::AsciiToUTF16("Vorel")));
    }
    return gQueue;
}

void Pause(bool inPause)
{
    QueueRef queue;
    {
        std::lock_guard<std::mutex> lock(gLock);
        queue = gQueue;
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
    QueueRef queue;
    HeldRequests held;
    {
        std::lock_guard<std::mutex> lock(gLock);
        queue = std::move(gQueue);
        held.swap(gHeld);
        gHeldCount.store(0, std::memory_order_relaxed);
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
