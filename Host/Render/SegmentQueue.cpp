/*
 * Hands out the segments of a render under one mutex and cuts a running one in two when none is
 * waiting. A worker gets a number and range from Take, calls Claim before each block to reserve
 * frames and learn the current end, then calls Finish. Entries stay in mEntries at the index that
 * is their number, so a number remains valid, while mOrder takes new numbers in the middle to keep
 * timeline order. Claim and Split share the mutex, so a cut lands past what was claimed and the
 * worker meets the new end at its next Claim.
 */
#include "Host/Render/SegmentQueue.h"

#include <algorithm>
#include <cmath>

#include "Host/Render/SegmentPlan.h"

namespace VL::Host
{

// The graph is held by reference and must outlive the queue. The split minimum rounds up to whole
// frames: 0.25 s at 44100 Hz gives 11025.
SegmentQueue::SegmentQueue(const RenderGraph& inGraph, unsigned int inUpdateInterval, int64_t inFirst,
                           std::vector<RenderJob::Range> inPlan, Splits inSplits)
    : mGraph(inGraph), mUpdateInterval(inUpdateInterval), mFirst(inFirst),
      mMinSplitFrames(static_cast<int64_t>(std::ceil(kMinSplitSeconds * inGraph.mSampleRate.GetValue()))),
      mSplits(inSplits == Splits::kAllowed)
{
    for (const RenderJob::Range& range : inPlan)
    {
        mOrder.push_back(mEntries.size());
        mEntries.push_back({range, range.mFirst, State::kWaiting});
    }
}

std::optional<SegmentQueue::Taken> SegmentQueue::Take()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // 1.
    for (const std::size_t number : mOrder)
    {
        Entry& entry = mEntries[number];
        if (entry.mState == State::kWaiting)
        {
            entry.mState = State::kRunning;
            return Taken{number, entry.mRange};
        }
    }
    return mSplits ? Split() : std::nullopt;
}

// Runs with mMutex already held by Take; locking here again would deadlock.
std::optional<SegmentQueue::Taken> SegmentQueue::Split()
{
    // 2. The segment with the most left holds the render up longest.
    std::optional<std::size_t> best;
    RenderJob::Range made;
    int64_t bestLeft = 0;
    for (std::size_t position = 0; position < mOrder.size(); ++position)
    {
        const Entry& entry = mEntries[mOrder[position]];
        if (entry.mState != State::kRunning)
        {
            continue;
        }
        const int64_t claimed = std::max(entry.mClaimed, entry.mRange.mFirst);
        const int64_t left = entry.mRange.mLast - claimed;
        if (left < 2 * mMinSplitFrames)
        {
            continue;
        }
        // Where the two parts take about as long, the new one with its
        // pre-roll (as a segment of the plan has it; a clip that must play
        // from its start can make it longer, which the test below sees).
        const RenderJob::Range plain = SegmentPlan::MakeSegment(
            mGraph, mUpdateInterval, mFirst, entry.mRange.mFirst, entry.mRange.mLast, entry.mRange.mLast);
        const int64_t preRoll = entry.mRange.mLast - plain.mFrom;
        // With 20000 claimed, the end at 100000 and a pre-roll of 10000, this is 65000 before
        // rounding down: 45000 frames stay with the old part, and the new one renders 35000 plus
        // its pre-roll.
        const int64_t bound = SegmentPlan::FloorToBound(mGraph, mUpdateInterval, mFirst,
                                                        (claimed + entry.mRange.mLast + preRoll) / 2);
        if (bound - claimed < mMinSplitFrames || entry.mRange.mLast - bound < mMinSplitFrames)
        {
            continue;
        }
        const RenderJob::Range range = SegmentPlan::MakeSegment(
            mGraph, mUpdateInterval, mFirst, entry.mRange.mFirst, bound, entry.mRange.mLast);
        const int64_t longer = std::max(bound - claimed, range.mLast - range.mFrom);
        // A cut must shorten the longer side, or the extra pre-roll gains nothing. On equal frames
        // left, the earlier segment wins.
        if (longer >= left || (best && left <= bestLeft))
        {
            continue;
        }
        best = mOrder[position];
        made = range;
        bestLeft = left;
    }
    if (!best)
    {
        return std::nullopt;
    }
    mEntries[*best].mRange.mLast = made.mFirst;
    const std::size_t number = mEntries.size();
    mEntries.push_back({made, made.mFirst, State::kRunning});
    // Directly after the segment it was cut from, which keeps mOrder in timeline order.
    mOrder.insert(std::find(mOrder.begin(), mOrder.end(), *best) + 1, number);
    return Taken{number, made};
}

int64_t SegmentQueue::Claim(std::size_t inNumber, int64_t inUntil)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    Entry& entry = mEntries[inNumber];
    // Blocks of the pre-roll end before mFirst, so the maximum keeps the claim from falling back;
    // the minimum holds a last block that overshoots to the segment's end.
    entry.mClaimed = std::max(entry.mClaimed, std::min(inUntil, entry.mRange.mLast));
    return entry.mRange.mLast;
}

void SegmentQueue::Finish(std::size_t inNumber)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mEntries[inNumber].mState = State::kDone;
}

void SegmentQueue::StopSplitting()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mSplits = false;
}

std::vector<std::size_t> SegmentQueue::GetOrder() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mOrder;
}

// A split of an earlier running segment shifts later positions, so a position is settled only once
// all segments before it are done.
std::optional<std::size_t> SegmentQueue::GetFinished(std::size_t inPosition) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    if (inPosition >= mOrder.size() || mEntries[mOrder[inPosition]].mState != State::kDone)
    {
        return std::nullopt;
    }
    return mOrder[inPosition];
}

RenderJob::Range SegmentQueue::GetRange(std::size_t inNumber) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mEntries[inNumber].mRange;
}

} // namespace VL::Host
