#include "AudioWaveform/AudioWaveformQueue.h"

#include <mutex>
#include <utility>

#include "Basalt/UTF16String.h"
#include "Qel/ConstString.h"

namespace VL::AudioWaveformQueue
{

namespace
{
using QueueRef = InterfaceRef<ThreadedWorkQueue, QelUnknown>;

// The process-wide queue. The lock guards only the reference: two first uses
// (host threads, or a prefetch thread in AudioWaveformRequest::Complete) make
// one queue, and Shutdown takes the reference out before it stops the queue,
// so a user holding its own reference is never left with a freed one. Stop
// runs outside the lock: a request finishing on the worker may call GetQueue.
std::mutex gLock;
QueueRef gQueue;
bool gAborted = false;

QueueRef TakeQueue()
{
    std::lock_guard<std::mutex> lock(gLock);
    return std::move(gQueue);
}
} // namespace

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
    QueueRef queue = TakeQueue();
    if (queue)
    {
        queue->Stop();
    }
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
