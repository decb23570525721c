#include "AudioRender/AudioPrefetch.h"

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"
#include "Contract.h"
#include "LibraryGlobals.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioPrefetch";
} // namespace

namespace VL::AudioPrefetch
{

void PrefetchAudio(InterfaceRef<IAsyncAudioSource> inSource, const TickTime& inTime,
                   unsigned int inNumSamples, bool inExpires, InterfaceRef<IAudioPrefetchNotify> inNotify)
{
    const bool inContract = inNumSamples <= 0x80000000 && inTime >= Tessel::kTime_Zero;
    VL_REQUIRE(inNumSamples <= 0x80000000, kReportedSource, 87);
    VL_REQUIRE(inTime >= Tessel::kTime_Zero, kReportedSource, 88);

    AudioPrefetchQueue* queue = Detail::GetLibraryPrefetchQueue();
    if (!inContract || queue == nullptr)
    {
        // Nothing is queued; the notifier still hears of its request once.
        if (inNotify)
        {
            inNotify->Complete(kResultAborted);
        }
        return;
    }
    (void)queue->Enqueue(std::move(inSource), inTime, inNumSamples, inExpires, std::move(inNotify));
}

// A request the worker has already taken may still run to its end.
void CancelAllPendingPrefetchRequests()
{
    if (AudioPrefetchQueue* queue = Detail::GetLibraryPrefetchQueue())
    {
        queue->CancelAll();
    }
}

} // namespace VL::AudioPrefetch
