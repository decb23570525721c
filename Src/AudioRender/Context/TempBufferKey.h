#pragma once

#include <tuple>

namespace VL
{

// Where a scratch buffer is shared: its channel count and the nesting position
// (render-context client's iteration and level) of the renderers using it.
struct TempBufferKey
{
    unsigned int mNumChannels = 0;
    unsigned int mIteration = 0;
    unsigned int mLevel = 0;

    // By channel count, then level, then iteration.
    friend bool operator<(const TempBufferKey& inLeft, const TempBufferKey& inRight) noexcept
    {
        return std::tie(inLeft.mNumChannels, inLeft.mLevel, inLeft.mIteration) <
               std::tie(inRight.mNumChannels, inRight.mLevel, inRight.mIteration);
    }
};

} // namespace VL
