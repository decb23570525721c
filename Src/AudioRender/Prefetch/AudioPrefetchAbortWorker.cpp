/*
 * One run empties the whole refused ring, so many refusals can share it.
 */
#include "AudioRender/Prefetch/AudioPrefetchAbortWorker.h"

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"

namespace VL
{

void AudioPrefetchAbortWorker::Process()
{
    mQueue.CompleteRefusedRequests();
}

} // namespace VL
