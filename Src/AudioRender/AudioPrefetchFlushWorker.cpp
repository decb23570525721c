/*
 * Forwards each Process call to EndFlush on the prefetch queue.
 */
#include "AudioRender/AudioPrefetchFlushWorker.h"

#include "AudioRender/AudioPrefetchQueue.h"

namespace VL
{

void AudioPrefetchFlushWorker::Process()
{
    mQueue.EndFlush();
}

} // namespace VL
