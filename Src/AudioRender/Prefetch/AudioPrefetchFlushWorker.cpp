/*
 * Lowers both flush counts, which ends one cancellation and makes room for another flush run.
 */
#include "AudioRender/Prefetch/AudioPrefetchFlushWorker.h"

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"

namespace VL
{

void AudioPrefetchFlushWorker::Process()
{
    mQueue.EndFlush();
}

} // namespace VL
