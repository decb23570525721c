/*
 * A run carries no request of its own; the queue picks one.
 */
#include "AudioRender/Prefetch/AudioPrefetchWorker.h"

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"

namespace VL
{

void AudioPrefetchWorker::Process()
{
    mQueue.TakeNextRequest();
}

} // namespace VL
