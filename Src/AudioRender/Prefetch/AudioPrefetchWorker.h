#pragma once

#include "ObjectModel.h"
#include "Qel/IThreadedQueueRequest.h"

namespace VL
{

using Qel::IThreadedQueueRequest;

class AudioPrefetchQueue;

// Queued once per prefetch request; each run takes one request of its queue.
// Holds a plain pointer to the queue that made it: the queue stops its work
// queue, joining the thread, before it goes away, so no run outlives it.
class AudioPrefetchWorker : public Detail::RefCountedObject<AudioPrefetchWorker, IThreadedQueueRequest>
{
public:
    static constexpr InterfaceID kIID{
        0x5853D0A7, 0x97D6, 0x4642, {0x9A, 0xBF, 0xD6, 0x1A, 0x07, 0xD7, 0x91, 0x5F}};

    explicit AudioPrefetchWorker(AudioPrefetchQueue& inQueue) : mQueue(inQueue) {}

    void Process() override;

private:
    AudioPrefetchQueue& mQueue;
};

} // namespace VL
