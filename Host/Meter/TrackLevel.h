#pragma once

#include <cstdint>
#include <string>

namespace VL::Host
{

// What a track's meter measured over a render: a render's report lists one
// for each track, and a segment file carries them to the join.
struct TrackLevel
{
    std::string mName;
    float mPeak = 0.0f;
    double mRms = 0.0;
    // The sum of x^2 that mRms is the root mean of; the sample count goes
    // beside it.
    double mSumOfSquares = 0.0;
    // Samples above full scale.
    uint64_t mOverFullScale = 0;
};

} // namespace VL::Host
