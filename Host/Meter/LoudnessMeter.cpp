/*
 * Feeds planar blocks to libebur128 and reads the results back. The constructor creates the
 * measurement, Add interleaves each block into a reused buffer and passes it on, and the getters
 * answer for all the audio added so far. When libebur128 cannot create a measurement, mMeter stays
 * null, Add does nothing and both getters come back empty.
 */
#include "Host/Meter/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ebur128.h>

namespace VL::Host
{

struct LoudnessMeter::State
{
    ebur128_state* mMeter = nullptr;
    unsigned int mNumChannels = 0;
    std::vector<float> mInterleaved;
    bool mHasAudio = false;
};

LoudnessMeter::LoudnessMeter(unsigned int inNumChannels, double inSampleRate)
    : mState(std::make_unique<State>())
{
    mState->mNumChannels = inNumChannels;
    mState->mMeter = ebur128_init(inNumChannels, static_cast<unsigned long>(inSampleRate),
                                  EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (mState->mMeter != nullptr && inNumChannels == 6)
    {
        // Entry c is the role of engine channel c. By default libebur128 would take channel 2 for
        // the centre and leave out channel 3, which here are the two rears.
        const int order[] = {EBUR128_LEFT,           EBUR128_RIGHT,  EBUR128_LEFT_SURROUND,
                             EBUR128_RIGHT_SURROUND, EBUR128_CENTER, EBUR128_UNUSED};
        for (unsigned int c = 0; c < 6; ++c)
        {
            ebur128_set_channel(mState->mMeter, c, order[c]);
        }
    }
}

LoudnessMeter::~LoudnessMeter()
{
    if (mState->mMeter != nullptr)
    {
        ebur128_destroy(&mState->mMeter);
    }
}

void LoudnessMeter::Add(const float* const* inChannels, unsigned int inNumFrames)
{
    if (mState->mMeter == nullptr || inNumFrames == 0)
    {
        return;
    }
    const unsigned int channels = mState->mNumChannels;
    // The buffer only grows, so a block no longer than an earlier one allocates nothing.
    mState->mInterleaved.resize(
        std::max<std::size_t>(mState->mInterleaved.size(), static_cast<std::size_t>(inNumFrames) * channels));
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int c = 0; c < channels; ++c)
        {
            mState->mInterleaved[static_cast<std::size_t>(i) * channels + c] = inChannels[c][i];
        }
    }
    ebur128_add_frames_float(mState->mMeter, mState->mInterleaved.data(), inNumFrames);
    mState->mHasAudio = true;
}

std::optional<double> LoudnessMeter::GetIntegratedLufs() const
{
    double loudness = 0.0;
    // The loudness of silence is minus infinity, which the last test turns into an empty result.
    if (mState->mMeter == nullptr || ebur128_loudness_global(mState->mMeter, &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness))
    {
        return std::nullopt;
    }
    return loudness;
}

std::optional<double> LoudnessMeter::GetTruePeakDb() const
{
    if (mState->mMeter == nullptr || !mState->mHasAudio)
    {
        return std::nullopt;
    }
    double peak = 0.0;
    // The highest channel decides; channels are not summed. A peak of 1.0 gives 0 dB, 0.5 about
    // -6.02.
    for (unsigned int c = 0; c < mState->mNumChannels; ++c)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak(mState->mMeter, c, &channelPeak) == EBUR128_SUCCESS)
        {
            peak = std::max(peak, channelPeak);
        }
    }
    if (peak <= 0.0)
    {
        return std::nullopt;
    }
    return 20.0 * std::log10(peak);
}

} // namespace VL::Host
