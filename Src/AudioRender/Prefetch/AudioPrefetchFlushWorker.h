#pragma once

#include "ObjectModel.h"
#include "Qel/IThreadedQueueRequest.h"

namespace VL
{

using Qel::IThreadedQueueRequest;

class AudioPrefetchQueue;

// Queued once per cancellation, behind the runs of the requests it cancels;
// its run ends that cancellation. Holds a plain pointer to its queue, as
// AudioPrefetchWorker does.
class AudioPrefetchFlushWorker
    : public Detail::RefCountedObject<AudioPrefetchFlushWorker, IThreadedQueueRequest>
{
public:
    static constexpr InterfaceID kIID{
        0x8636A207, 0x78E0, 0x4E29, {0x8E, 0x90, 0x23, 0xC2, 0x7D, 0x1F, 0xDD, 0x36}};

    explicit AudioPrefetchFlushWorker(AudioPrefetchQueue& inQueue) : mQueue(inQueue) {}

    void Process() override;

private:
    AudioPrefetchQueue& mQueue;
};

} // namespace VL
