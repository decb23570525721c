/*
 * Adds up a track's levels block by block and, if asked, draws its envelope. Meter places each
 * block twice, in Restart's window for the levels and in KeepEnvelope's range for the picture,
 * using two separate frame counters. Both advance by the whole block even when it is silent or
 * outside, so later blocks keep their place. Begin clears the levels but leaves the window, the
 * counters and the envelope alone.
 */
#include "Host/Meter/TrackMeter.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Meter/SampleLevels.h"

namespace VL::Host
{

double TrackMeter::GetRms() const
{
    const uint64_t samples = GetSampleCount();
    return samples == 0 ? 0.0 : std::sqrt(mSumOfSquares.load(std::memory_order_relaxed) / samples);
}

void TrackMeter::Begin(TickTime)
{
    mPeak.store(0.0f, std::memory_order_relaxed);
    mSumOfSquares.store(0.0, std::memory_order_relaxed);
    mSamples.store(0, std::memory_order_relaxed);
    mOverFullScale.store(0, std::memory_order_relaxed);
    mBegun.store(true, std::memory_order_relaxed);
}

void TrackMeter::Restart(int64_t inFirst, int64_t inLast)
{
    Begin(kTime_Zero);
    mPosition = 0;
    mFirst = inFirst;
    mLast = inLast;
}

void TrackMeter::KeepEnvelope(unsigned int inColumns, int64_t inFrames, int64_t inFirst)
{
    // Two floats a column, minimum then maximum; 0 columns leave the envelope empty, which turns
    // it off in Meter.
    mEnvelope.assign(static_cast<std::size_t>(inColumns) * 2, 0.0f);
    mEnvelopeFrames = inFrames;
    mEnvelopeFirst = inFirst;
    mFramesMetered = 0;
}

void TrackMeter::Meter(AudioBuffer& ioBuffer)
{
    const unsigned int frames = ioBuffer.GetNumFrames();
    const unsigned int channels = ioBuffer.GetNumChannels();
    // The block's frames within the window.
    const int64_t at = mPosition;
    mPosition += frames;
    // With a window of [1000, 1100), a block of 512 frames at 768 is measured from 232 to 332. A
    // block wholly before the window gets 512 and 512, so nothing.
    const auto measuredFrom = static_cast<unsigned int>(std::clamp<int64_t>(mFirst - at, 0, frames));
    const auto measuredTo = static_cast<unsigned int>(std::clamp<int64_t>(mLast - at, measuredFrom, frames));
    const unsigned int measured = measuredTo - measuredFrom;
    float peak = mPeak.load(std::memory_order_relaxed);
    double sum = 0.0;
    uint64_t over = 0;
    if (!ioBuffer.IsSilent() && measured > 0)
    {
        for (unsigned int c = 0; c < channels; ++c)
        {
            // The running peak passes through every channel, while sums and overs are added up
            // here.
            const SampleLevels::Levels levels =
                SampleLevels::Measure(ioBuffer.GetChannel(c) + measuredFrom, measured, peak);
            peak = levels.mPeak;
            sum += levels.mSumOfSquares;
            over += levels.mOverFullScale;
        }
    }
    // The block's frames within the envelope's, counted as envelope frames.
    const int64_t first = mFramesMetered - mEnvelopeFirst;
    mFramesMetered += frames;
    // Before the envelope starts, first is negative: at -36, the block's first 36 frames are
    // skipped.
    const int64_t from = std::max<int64_t>(0, -first);
    const int64_t to = std::min<int64_t>(frames, mEnvelopeFrames - first);
    if (!mEnvelope.empty() && !ioBuffer.IsSilent() && from < to)
    {
        const int64_t columns = static_cast<int64_t>(mEnvelope.size() / 2);
        for (unsigned int c = 0; c < channels; ++c)
        {
            const float* samples = ioBuffer.GetChannel(c);
            for (int64_t i = from; i < to; ++i)
            {
                // Multiplied before dividing, to keep the fraction: frame 250 of 1000 in 10
                // columns falls in column 2. The test from < to implies mEnvelopeFrames is above 0
                // and keeps the column in range.
                const std::size_t column = static_cast<std::size_t>((first + i) * columns / mEnvelopeFrames);
                mEnvelope[column * 2] = std::min(mEnvelope[column * 2], samples[i]);
                mEnvelope[column * 2 + 1] = std::max(mEnvelope[column * 2 + 1], samples[i]);
            }
        }
    }
    mPeak.store(peak, std::memory_order_relaxed);
    // A load and a store, not one atomic step: this relies on there being a single writer.
    mSumOfSquares.store(mSumOfSquares.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
    mOverFullScale.fetch_add(over, std::memory_order_relaxed);
    // Silent frames in the window count too, and so lower the RMS.
    mSamples.fetch_add(static_cast<uint64_t>(measured) * channels, std::memory_order_relaxed);
}

} // namespace VL::Host
