#pragma once

/// @file
/// Start and stop of the library's process-wide services, and its one setting.

#include "VorelTypes.h"
#include "VorelVersion.h"

namespace VL
{

/// Call once, before creating any renderer, on one thread while nothing renders:
/// starts the prefetch queue (AudioPrefetchQueueFailure propagates when its
/// thread cannot be started; then nothing else is done), installs the
/// library's time-scaler factory and reads the debug setting
/// "Halm.Vorel.ComplexityBeforeRender" (an unsigned decimal; the current value,
/// 200 at first start, is its default, and an entry that is not a number
/// gives 0). May be called again after Shutdown.
VOREL_API void Initialize();

/// Call once after every renderer has been released: stops the prefetch queue
/// (pending requests complete as aborted) and uninstalls the time-scaler
/// factory. The waveform queue has its own Shutdown.
VOREL_API void Shutdown();

/// How many clones of one stateful nested sequence a graph may hold before
/// further uses render silence. 200 until Initialize reads the setting.
VOREL_API unsigned int GetMaxNestableSequenceInstances();

/// Same as AudioPrefetch::CancelAllPendingPrefetchRequests.
VOREL_API void CancelAllPendingPrefetchRequests();

/// A sentence that says what inResult means, for every result code the library
/// returns ("success", "the object does not answer that interface", ...); an
/// unknown code gives "unknown result code". Never null; any thread, at any
/// time.
VOREL_API const char* GetResultText(int inResult) noexcept;

/// The version of the loaded library, "major.minor.patch". May be called at any
/// time, from any thread, before Initialize as well. VOREL_VERSION_STRING is
/// that of the headers compiled against (VorelVersion.h).
VOREL_API const char* GetVersion() noexcept;

} // namespace VL
