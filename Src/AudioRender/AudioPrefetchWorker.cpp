/*
 * Forwards each Process call to TakeNextRequest on the prefetch queue.
 */
#include "AudioRender/AudioPrefetchWorker.h"

#include "AudioRender/AudioPrefetchQueue.h"

namespace VL
{

void AudioPrefetchWorker::Process()
{
    mQueue.TakeNextRequest();
}

} // namespace VL
