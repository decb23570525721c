#pragma once

#include "ObjectModel.h"
#include "Qel/IThreadedQueueRequest.h"

namespace VL
{

using Qel::IThreadedQueueRequest;

class AudioPrefetchQueue;

// Queued when a request refused on a full ring leaves its notifier to be told;
// its run tells every such notifier, so that none is told on the refusing
// thread. Holds a plain pointer to its queue, as AudioPrefetchWorker does.
class AudioPrefetchAbortWorker
    : public Detail::RefCountedObject<AudioPrefetchAbortWorker, IThreadedQueueRequest>
{
public:
    static constexpr InterfaceID kIID{
        0x2E6B41C8, 0xA3D5, 0x4F17, {0x8B, 0x62, 0x0C, 0x94, 0xE1, 0x5A, 0x37, 0xD9}};

    explicit AudioPrefetchAbortWorker(AudioPrefetchQueue& inQueue) : mQueue(inQueue) {}

    void Process() override;

private:
    AudioPrefetchQueue& mQueue;
};

} // namespace VL
