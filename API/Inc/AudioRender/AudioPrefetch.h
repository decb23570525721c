#pragma once

/// @file
/// Read-ahead of host sources on one process-wide background queue. VL::Initialize
/// starts the queue and VL::Shutdown stops it.

#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioPrefetchNotify.h"
#include "VorelTypes.h"

namespace VL::AudioPrefetch
{

/// Queues one read-ahead of inNumSamples frames of inSource from inTime and
/// returns at once; any thread may call it, a render thread included: it takes
/// no lock, allocates nothing and never waits. inSource and inNotify may be
/// empty. On the prefetch thread, in queue order, the request is performed
/// (inSource->PrefetchFrames) and inNotify->Complete gets 0, or it is dropped
/// and inNotify gets kResultAborted: when it was cancelled, or when inExpires
/// and it waited 3 seconds or more.
///
/// When the queue already holds 4096 requests that no worker has taken,
/// nothing is queued and inNotify gets kResultAborted later, on the prefetch
/// thread (on the calling thread only when 16384 such notifiers still wait to
/// be told). Out of contract (inNumSamples above 0x80000000, inTime negative:
/// both reported as input contract violations), and before VL::Initialize or
/// after VL::Shutdown, nothing is queued: the request completes at once as
/// aborted, and inNotify->Complete(kResultAborted) runs on the calling thread.
/// Every request's notifier is called exactly once.
VOREL_API void PrefetchAudio(InterfaceRef<IAsyncAudioSource> inSource, const TickTime& inTime,
                             unsigned int inNumSamples, bool inExpires,
                             InterfaceRef<IAudioPrefetchNotify> inNotify);

/// Every request queued before this call and not yet taken completes as
/// aborted. Does nothing while the library holds no prefetch queue.
VOREL_API void CancelAllPendingPrefetchRequests();

} // namespace VL::AudioPrefetch
