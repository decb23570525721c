#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "Host/Render/RenderGraph.h"
#include "Host/Render/RenderJob.h"

namespace VL::Host
{

// The segments of a parallel render (ParallelRenderJob), handed out to the
// threads that render them, so that no thread waits while another has
// much left (segments differ in cost, and a loaded machine gives threads
// unequal time):
//
//   1. An idle thread takes the next segment of the plan that nobody has
//      taken.
//   2. With none left, it takes the end of the segment with the most frames
//      left: that one now ends at a bound (SegmentPlan) past what its thread
//      has claimed, and a new segment renders the rest with its own pre-roll
//      and lead. Only where both parts keep kMinSplitSeconds and the new
//      part, pre-roll included, is shorter than what was left.
//   3. Before each block a thread claims the frames the block renders and
//      learns where its segment ends now; a split never moves an end before
//      what was claimed.
// Segments are numbered in the order they are made (the plan's first);
// GetOrder gives them in timeline order. Every call takes the queue's mutex:
// threads call Claim once a block, the engine's render path never.
class SegmentQueue
{
public:
    static constexpr double kMinSplitSeconds = 0.25;

    enum class Splits
    {
        kAllowed,
        kNone
    };

    struct Taken
    {
        std::size_t mNumber = 0;
        RenderJob::Range mRange;
    };

    // inFirst: the render's first output frame.
    SegmentQueue(const RenderGraph& inGraph, unsigned int inUpdateInterval, int64_t inFirst,
                 std::vector<RenderJob::Range> inPlan, Splits inSplits);

    // Steps 1 and 2; empty when there is nothing worth taking.
    std::optional<Taken> Take();
    // Step 3: the segment's renderer has rendered up to output frame
    // inUntil (exclusive) once its block is done. Returns where the segment
    // ends now.
    int64_t Claim(std::size_t inNumber, int64_t inUntil);
    // The segment is rendered (or given up): it is split no more.
    void Finish(std::size_t inNumber);
    // Step 2 no more, for instance once a joint failed.
    void StopSplitting();

    std::vector<std::size_t> GetOrder() const;
    // The number of the segment at inPosition in timeline order once it is
    // finished (and every part split off it placed after it); empty while
    // it, or the position, is still to come.
    std::optional<std::size_t> GetFinished(std::size_t inPosition) const;
    RenderJob::Range GetRange(std::size_t inNumber) const;

private:
    enum class State
    {
        kWaiting,
        kRunning,
        kDone
    };
    struct Entry
    {
        RenderJob::Range mRange;
        int64_t mClaimed = 0;
        State mState = State::kWaiting;
    };

    std::optional<Taken> Split();

    const RenderGraph& mGraph;
    const unsigned int mUpdateInterval;
    const int64_t mFirst;
    const int64_t mMinSplitFrames;
    mutable std::mutex mMutex;
    bool mSplits;
    std::vector<Entry> mEntries;     // by number
    std::vector<std::size_t> mOrder; // numbers in timeline order
};

} // namespace VL::Host
