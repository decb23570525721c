/*
 * Brings a spooled render to a target loudness by choosing a gain and, where gain alone would pass
 * the true-peak ceiling, a limiter setting. MakePlan settles both by sending the spool through
 * Apply into a meter and correcting them after a pass that misses. The caller then runs Apply with
 * the finished plan, over the same path. The object holds only its settings; the plan carries the
 * results between calls.
 */
#include "Host/Output/LoudnessNormalizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Effect/LookAheadLimiter.h"
#include "Host/Meter/LoudnessMeter.h"
#include "Host/Output/Interruption.h"

namespace VL::Host
{

// A block size of 0 becomes 1: Apply advances by the frames it reads, and with blocks of 0 frames
// its loop would never end.
LoudnessNormalizer::LoudnessNormalizer(double inTargetLufs, double inCeilingDbtp, double inSampleRate,
                                       unsigned int inBlockFrames)
    : mTargetLufs(inTargetLufs), mCeilingDbtp(inCeilingDbtp), mSampleRate(inSampleRate),
      mBlockFrames(std::max(1u, inBlockFrames))
{
}

Outcome<LoudnessNormalizer::Plan> LoudnessNormalizer::MakePlan(SampleSpool& ioSpool,
                                                               std::optional<double> inLufs,
                                                               std::optional<double> inTruePeakDb) const
{
    if (!inLufs)
    {
        return HostError{"cannot normalize a render without loudness (silent, or shorter than 0.4 s)",
                         "--normalize"};
    }
    // 2.
    Plan plan;
    plan.mMeasuredLufs = *inLufs;
    plan.mGainDb = mTargetLufs - *inLufs;
    // For a target of -16 and a measured -20 the gain is +4 dB. A true peak of -6 then lands at
    // -2, which a ceiling of -1 allows; a peak of -3 would land at +1 and needs the limiter.
    if (!inTruePeakDb || *inTruePeakDb + plan.mGainDb <= mCeilingDbtp)
    {
        return plan;
    }
    // 3.
    plan.mLimiterCeilingDb = mCeilingDbtp;
    const unsigned int channels = ioSpool.GetNumChannels();
    while (plan.mTrials < kMaxTrials && !Interruption::IsRequested())
    {
        // A new meter for each trial, since a reused one would mix in the audio of earlier passes.
        LoudnessMeter meter(channels, mSampleRate, ioSpool.GetNumFrames());
        if (std::optional<HostError> error = Apply(ioSpool, plan,
                                                   [&](const float* const* inChannels, unsigned int inFrames)
                                                   {
                                                       meter.Add(inChannels, inFrames);
                                                       return std::optional<HostError>();
                                                   }))
        {
            return *error;
        }
        ++plan.mTrials;
        const std::optional<double> lufs = meter.GetIntegratedLufs();
        const std::optional<double> peak = meter.GetTruePeakDb();
        const bool loudnessMet = lufs && std::fabs(*lufs - mTargetLufs) <= kToleranceLu;
        const bool peakMet = !peak || *peak <= mCeilingDbtp;
        // Leaves before the corrections below, so that the plan returned is the one just measured.
        if (loudnessMet && peakMet)
        {
            break;
        }
        if (lufs)
        {
            plan.mGainDb += mTargetLufs - *lufs;
        }
        if (!peakMet)
        {
            // A little more than the excess, so that the next pass lands under.
            *plan.mLimiterCeilingDb -= *peak - mCeilingDbtp + 0.02;
        }
    }
    return plan;
}

std::optional<HostError> LoudnessNormalizer::Apply(SampleSpool& ioSpool, const Plan& inPlan,
                                                   const Sink& inSink) const
{
    const unsigned int channels = ioSpool.GetNumChannels();
    const FrameRate rate(mSampleRate);
    AudioBuffer block;
    block.Init(channels, mBlockFrames);
    std::vector<float*> pointers(channels);
    std::vector<const float*> out(channels);
    for (unsigned int c = 0; c < channels; ++c)
    {
        pointers[c] = block.GetChannel(c);
    }
    // Made anew on every call, so that no trial leaves limiter state behind for the next pass.
    InterfaceRef<LookAheadLimiter> limiter;
    int64_t latency = 0;
    if (inPlan.mLimiterCeilingDb)
    {
        limiter = Kit::MakeRef<LookAheadLimiter>(channels, kLookAheadSeconds,
                                                 static_cast<float>(*inPlan.mLimiterCeilingDb), kReleaseMs);
        limiter->Initialize(mBlockFrames, rate);
        latency = limiter->GetLatencyFrames(rate);
    }
    const float gain = static_cast<float>(std::pow(10.0, inPlan.mGainDb / 20.0));
    const int64_t total = ioSpool.GetNumFrames();
    // The limiter's output is late by its latency: that many frames more are
    // read (zeros past the end) and the first ones dropped.
    for (int64_t done = 0; done < total + latency && !Interruption::IsRequested();)
    {
        // The first reads stop exactly at the latency, so that a block is either dropped whole or
        // handed on whole. With blocks of 512 and a latency of 240, the first 240 frames are
        // dropped, then blocks run from 240 to total + 240, which gives the sink total frames.
        const unsigned int frames = static_cast<unsigned int>(
            std::min<int64_t>(mBlockFrames, (done < latency ? latency : total + latency) - done));
        if (std::optional<HostError> error = ioSpool.Read(done, pointers.data(), frames))
        {
            return error;
        }
        block.SetNumFrames(frames);
        block.ClearSilent();
        for (unsigned int c = 0; c < channels; ++c)
        {
            for (unsigned int i = 0; i < frames; ++i)
            {
                pointers[c][i] *= gain;
            }
        }
        if (limiter)
        {
            limiter->Process(block);
        }
        if (done >= latency)
        {
            for (unsigned int c = 0; c < channels; ++c)
            {
                out[c] = block.GetChannel(c);
            }
            if (std::optional<HostError> error = inSink(out.data(), frames))
            {
                return error;
            }
        }
        done += frames;
    }
    // Also reached when an interruption ended the loop early, so a return without an error does
    // not mean that the sink got every frame.
    return std::nullopt;
}

} // namespace VL::Host
