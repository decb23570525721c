/*
 * Holds the library's global state and the calls that set it up and take it down. Initialize
 * stores the prefetch queue, installs a time-scaler factory and reads the nesting limit from the
 * debug database; Shutdown stops and drops the queue and removes the factory, but leaves the limit
 * as it is. The host must call both while nothing renders, since the queue pointer is read without
 * a lock.
 */
#include "VorelLibrary.h"

#include <atomic>

#include "AudioRender/AudioPrefetch.h"
#include "AudioRender/Prefetch/AudioPrefetchQueue.h"
#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Basalt/Debug.h"
#include "Basalt/UTF16String.h"
#include "LibraryGlobals.h"

namespace VL
{

namespace
{
ObjectPtr<AudioPrefetchQueue> gPrefetchQueue;
// Relaxed: a plain setting, written by the host while nothing renders.
std::atomic<unsigned int> gMaxNestableSequenceInstances{200};

constexpr const char* kComplexityKey = "Halm.Vorel.ComplexityBeforeRender";

// Passes the current limit as the default text and parses the entry that comes back. Text that
// does not start with a number gives 0, not the current limit, while "12abc" gives 12.
unsigned int ReadMaxNestableSequenceInstances(unsigned int inCurrent)
{
    Basalt::oUTF16StringStream defaultText;
    defaultText << inCurrent;
    const Basalt::UTF16String key = Basalt::AsciiToUTF16(kComplexityKey);
    const std::string entry = Basalt::debug::DebugDatabase::Instance().GetEntry(
        Basalt::UTF16to8(key), Basalt::UTF16to8(defaultText.str()));
    Basalt::iUTF16StringStream parser(Basalt::UTF8to16(entry));
    unsigned int value = 0;
    parser >> value;
    return parser.fail() ? 0 : value;
}
} // namespace

AudioPrefetchQueue* Detail::GetLibraryPrefetchQueue() noexcept
{
    // A borrowed pointer: no reference is added for the caller, and Shutdown drops the one held
    // here.
    return gPrefetchQueue.Get();
}

void Initialize()
{
    // 1. The prefetch queue; its failure ends Initialize here.
    gPrefetchQueue = Detail::GetPrefetchQueue();

    // 2. A new time-scaler factory, installed through its interface.
    InterfaceRef<AudioTimeScalerFactory> factory(new AudioTimeScalerFactory());
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(factory));

    // 3. The nesting limit, with the current value as the default.
    gMaxNestableSequenceInstances.store(
        ReadMaxNestableSequenceInstances(gMaxNestableSequenceInstances.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
}

void Shutdown()
{
    // 1. Stop the prefetch queue and drop the library's reference.
    if (gPrefetchQueue)
    {
        // Stopped before the reference is dropped, because afterwards there is no pointer left to
        // stop it through. The null check lets Shutdown run twice or without Initialize.
        gPrefetchQueue->Stop();
        gPrefetchQueue.Reset();
    }

    // 2. Uninstall the factory.
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>());
}

unsigned int GetMaxNestableSequenceInstances()
{
    return gMaxNestableSequenceInstances.load(std::memory_order_relaxed);
}

void CancelAllPendingPrefetchRequests()
{
    AudioPrefetch::CancelAllPendingPrefetchRequests();
}

const char* GetVersion() noexcept
{
    return VOREL_VERSION_STRING;
}

const char* GetResultText(int inResult) noexcept
{
    // Each text is a string literal, so the caller may keep the pointer and must not free it.
    switch (inResult)
    {
    case kResultSuccess:
        return "success";
    case kResultNoInterface:
        return "the object does not answer the interface asked for";
    case kResultNotSupported:
        return "not supported: an argument or a combination of arguments the call does not take";
    case kResultAborted:
        return "aborted: the request was cancelled or its queue stopped before it ran";
    case kResultTimedOut:
        return "timed out: the wait ended before the request completed (not a failure)";
    case kResultRenderFailed:
        return "the render failed inside and the block was filled with silence; "
               "Kit::RenderGuard::TakeFailure says why";
    default:
        return "unknown result code";
    }
}

} // namespace VL
