#pragma once

/// @file
/// A render call for the audio thread that never throws.

#include <atomic>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/IAudioGenerator.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// Renders a graph's root from the audio thread without letting an exception
/// out. The engine's renderers and the host's objects report failures by
/// throwing (NullInterfaceException for an empty interface, a contract
/// violation without a hook installed, whatever a host object raises); a
/// throw out of an audio callback ends the process. Render catches all of
/// them, fills the block with silence and returns kResultRenderFailed; the
/// first failure's text is kept, without allocating, until TakeFailure reads
/// it on another thread. Every Render tries again: a graph that fails once
/// may render the next block.
///
/// Threads: Render on the one render thread; TakeFailure and GetFailureCount
/// from any other. The guard holds a reference to the root; release the
/// guard off the render thread (the last release of a graph frees memory).
class VOREL_API RenderGuard
{
public:
    /// A guard over inRoot, the graph's root (an empty root renders silence and fails).
    explicit RenderGuard(InterfaceRef<IAudioGenerator> inRoot);

    /// inRoot->Render(inTime, ioBuffer, inReverse), or silence and
    /// kResultRenderFailed when it throws (or the root is empty). Allocates
    /// nothing and takes no lock of its own.
    int Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse = false) noexcept;

    /// The text of the first failure since the last call, and clears it;
    /// empty when nothing failed. Not for the render thread (it allocates).
    std::string TakeFailure();

    /// Failed renders since the guard was made.
    unsigned long GetFailureCount() const noexcept;

private:
    void Keep(const char* inText) noexcept;

    InterfaceRef<IAudioGenerator> mRoot;
    // 0 empty, 1 being written by the render thread, 2 ready for TakeFailure.
    std::atomic<int> mState{0};
    std::atomic<unsigned long> mFailures{0};
    char mText[512] = {};
};

} // namespace VL::Kit
