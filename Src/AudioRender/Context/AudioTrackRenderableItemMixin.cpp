/*
 * Places an item on its track in whole sample frames, keeping start, end, origin and an unsigned
 * frame count together.
 */
#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"

#include <cstdint>
#include <limits>

namespace VL
{

void AudioTrackRenderableItemMixin::SetPlacement(const TickTime& inStart, const TickTime& inEnd,
                                                 const TickTime& inOrigin, const FrameRate& inSampleRate)
{
    // Aligning all three first makes the span a difference of frame positions: start 100 and end
    // 148 give 48 frames.
    mStart = inStart.AlignToFrame(inSampleRate);
    mEnd = inEnd.AlignToFrame(inSampleRate);
    mOrigin = inOrigin.AlignToFrame(inSampleRate);

    // A negative span becomes a huge unsigned count and takes the second path.
    const auto frames = static_cast<uint64_t>((mEnd - mStart).ToFrame64(inSampleRate));
    constexpr uint64_t kMaxFrames = std::numeric_limits<unsigned int>::max();
    if (frames <= kMaxFrames)
    {
        mNumFrames = static_cast<unsigned int>(frames);
        // Start, end and length agree exactly.
        mEnd = mStart;
        mEnd.AddFrames(static_cast<long long>(frames), inSampleRate);
    }
    else
    {
        // The count saturates at the largest unsigned value and mEnd keeps its aligned time, so
        // here length and end need not agree.
        mNumFrames = std::numeric_limits<unsigned int>::max();
    }
}

void AudioTrackRenderableItemMixin::CopyPlacementFrom(const AudioTrackRenderableItemMixin& inOther) noexcept
{
    mStart = inOther.mStart;
    mOrigin = inOther.mOrigin;
    mEnd = inOther.mEnd;
    mNumFrames = inOther.mNumFrames;
}

} // namespace VL
