#pragma once

/// @file
/// The process-wide waveform queue: one background thread (priority 2) on
/// which AudioWaveformRequests run, one at a time, in the order queued. It is
/// started on first use and stopped by Clear or Shutdown; VL::Initialize and
/// VL::Shutdown do not touch it. Every function may be called from any thread.

#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "Qel/ThreadedWorkQueue.h"
#include "VorelTypes.h"

namespace VL
{

using Qel::ThreadedWorkQueue;

namespace AudioWaveformQueue
{

/// The queue, created and started on first use ("VL::AudioWaveformQueue",
/// category "Vorel"), and again after Clear or Shutdown.
VOREL_API InterfaceRef<ThreadedWorkQueue, QelUnknown> GetQueue();

/// True pauses the queue before its next request, false resumes it. Never
/// creates the queue: raises NullInterfaceException when there is none.
VOREL_API void Pause(bool inPause);

/// Both stop the queue (the running request finishes, queued ones are dropped)
/// and drop it; nothing happens when there is none.
VOREL_API void Clear();
/// Stops the waveform queue; pending requests complete as aborted.
VOREL_API void Shutdown();

/// Always false: the engine never aborts the queue.
VOREL_API bool IsAborted();

/// A new buffer with one reference, the one returned.
VOREL_API InterfaceRef<IAudioWaveformBuffer> CreateAudioWaveformBuffer();

} // namespace AudioWaveformQueue
} // namespace VL
