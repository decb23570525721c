#pragma once

#include <functional>
#include <optional>

#include "Host/Output/SampleSpool.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// Scales a spooled render to an integrated loudness (EBU R128, measured by
// LoudnessMeter) with its true peak at most a ceiling:
//   1. The render's loudness L and true peak P are measured as it is
//      spooled (the caller's first pass).
//   2. Gain alone, G = target - L, when P + G stays under the ceiling.
//   3. Otherwise a look-ahead limiter follows the gain, its ceiling on the
//      samples first set to the true-peak ceiling. Trial passes through gain
//      and limiter measure loudness and true peak again; the gain takes up
//      the loudness the limiter removed, and the limiter's ceiling comes down
//      by the peaks that still pass between the samples, until the loudness
//      is within kToleranceLu of the target and the true peak under the
//      ceiling (or kMaxTrials passes were made).
//   4. The caller's last pass writes what Apply gives.
class LoudnessNormalizer
{
public:
    static constexpr double kToleranceLu = 0.05;
    static constexpr int kMaxTrials = 6;
    // The limiter's look-ahead and release.
    static constexpr double kLookAheadSeconds = 0.005;
    static constexpr float kReleaseMs = 80.0f;

    struct Plan
    {
        double mMeasuredLufs = 0.0;
        double mGainDb = 0.0;
        // The limiter's ceiling on the samples, when it is needed.
        std::optional<double> mLimiterCeilingDb;
        int mTrials = 0;
    };
    // Planar blocks as Apply hands them on, at most the block size long.
    using Sink =
        std::function<std::optional<HostError>(const float* const* inChannels, unsigned int inFrames)>;

    LoudnessNormalizer(double inTargetLufs, double inCeilingDbtp, double inSampleRate,
                       unsigned int inBlockFrames);

    // Steps 2 and 3, from the loudness and true peak of step 1 (empty: the
    // render has no loudness, which is an error). Stops early, with what it
    // has, when an interruption is asked for.
    Outcome<Plan> MakePlan(SampleSpool& ioSpool, std::optional<double> inLufs,
                           std::optional<double> inTruePeakDb) const;
    // The spool through the plan's gain and limiter, in order, to inSink.
    // Stops between blocks when an interruption is asked for.
    std::optional<HostError> Apply(SampleSpool& ioSpool, const Plan& inPlan, const Sink& inSink) const;

private:
    const double mTargetLufs;
    const double mCeilingDbtp;
    const double mSampleRate;
    const unsigned int mBlockFrames;
};

} // namespace VL::Host
