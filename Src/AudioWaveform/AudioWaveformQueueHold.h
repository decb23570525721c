#pragma once

#include <cstddef>

#include "AudioWaveform/AudioWaveformQueue.h"
#include "Qel/IThreadedQueueRequest.h"

namespace VL::AudioWaveformQueue::Detail
{

// Queues inRequest on inQueue, the process-wide queue. When the queue is full
// the request is held instead, behind any held before it, and moved into the
// queue as room frees up (MoveHeldRequests), so it is neither dropped nor
// waited for: the caller never blocks, even on a paused queue. A queue taken
// out by Clear or Shutdown meanwhile is replaced by a new one, as GetQueue
// does. False only when the queue does not run (it could not start, or the
// host stopped it), and the request is then dropped. Held requests go with
// their queue: Clear and Shutdown drop them like the queued ones.
bool QueueOrHold(InterfaceRef<ThreadedWorkQueue, QelUnknown> inQueue,
                 InterfaceRef<Qel::IThreadedQueueRequest> inRequest);

// Moves held requests into the process-wide queue, oldest first, while it has
// room. Every waveform request's run starts with it: that run has just freed
// a place.
void MoveHeldRequests();

// For tests.
std::size_t GetHeldRequestCount();

} // namespace VL::AudioWaveformQueue::Detail
