#pragma once

// The processors of one clip, run over a block either in one pass or in
// parameter-update blocks. Both clip track items use it.
//
// Update blocks are counted across render calls: the phase is the number of
// frames already processed in the current update block, so a block that one
// render cuts short is finished at the start of the next without a new
// evaluation. Per update block:
//   1. at phase 0 every parameter owner takes its values at the block's time;
//   2. the processors run, in order, over at most (interval - phase) frames;
//   3. the phase moves on (back to 0 at the interval) and so does the
//      parameter time, backwards when the clip plays reversed.
//
// With smoothing (the context's AutomationSmoothing::kLinear) step 1 starts
// the owners' lines to their values one interval on, in the direction the
// parameter time moves, and the owners hold no whole-block values: callers
// walk every block in update blocks.
//
// Built while the graph is built (allocating); rendering allocates nothing.

#include <set>
#include <vector>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "VorelTypes.h"

namespace VL
{
class AudioSubBuffer;
} // namespace VL

namespace VL::Detail
{

enum class ParameterDirection
{
    kForward,
    kBackward
};

class ClipProcessorChain
{
public:
    using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;

    ClipProcessorChain() = default;
    // Keeps a copy of the list and finds its parameter owners.
    explicit ClipProcessorChain(const ProcessorList& inProcessors, bool inSmoothing = false);
    ClipProcessorChain(const ClipProcessorChain&) = delete;
    ClipProcessorChain& operator=(const ClipProcessorChain&) = delete;
    ClipProcessorChain(ClipProcessorChain&&) noexcept = default;
    ClipProcessorChain& operator=(ClipProcessorChain&&) noexcept = default;

    // Every processor cloned for the given rate, largest block and interval,
    // in order; the phase is carried over.
    ClipProcessorChain Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                             unsigned int inUpdateInterval) const;

    bool IsEmpty() const noexcept { return mProcessors.empty(); }
    const ProcessorList& GetProcessors() const noexcept { return mProcessors; }
    // True at the first processor that keeps state.
    bool IsStateful() const;
    // Asks every processor that owns live parameters, in order.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) const;

    // The earliest next change after inTime over the parameter owners;
    // kTime_Max when none changes again.
    TickTime GetNextParameterChange(const TickTime& inTime) const;
    void UpdateParameters(const TickTime& inTime) const;

    // Values at inTime, then one pass over the first inNumFrames frames of
    // ioView; the next render starts a new update block.
    void ProcessWhole(AudioSubBuffer& ioView, unsigned int inNumFrames, const TickTime& inTime);
    // The update-block walk over the inNumFrames frames of ioView (moving the
    // view on), the parameter time starting at inTime and stepping at
    // inParameterRate. An interval of 0 is taken as 1.
    void ProcessInUpdateBlocks(AudioSubBuffer& ioView, unsigned int inNumFrames, TickTime inTime,
                               const FrameRate& inParameterRate, unsigned int inUpdateInterval,
                               ParameterDirection inDirection);

    unsigned int GetUpdatePhase() const noexcept { return mUpdatePhase; }
    bool IsSmoothing() const noexcept { return mSmoothing; }
    // With smoothing: the next block does not follow on from the last (a
    // seek), so the rest of its unfinished interval is drawn from its time.
    void RestartLines() noexcept { mHasLines = false; }

private:
    void ProcessAll(AudioSubBuffer& ioView) const;

    ProcessorList mProcessors;
    // The processors that are parameter owners, in processor order.
    std::vector<InterfaceRef<ParameterOwnerMixin>> mOwners;
    unsigned int mUpdatePhase = 0;
    bool mSmoothing = false;
    // The owners hold lines: false in a clone until its first update block,
    // whose unfinished rest is then drawn from its own time.
    bool mHasLines = false;
};

} // namespace VL::Detail
