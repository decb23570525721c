#include "Host/Meter/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ebur128.h>

#include "Host/Meter/TruePeakMeter.h"

namespace VL::Host
{

struct LoudnessMeter::State
{
    ebur128_state* mMeter = nullptr;
    unsigned int mNumChannels = 0;
    std::vector<float> mInterleaved;
    bool mHasAudio = false;
    std::unique_ptr<TruePeakMeter> mTruePeak;
};

LoudnessMeter::LoudnessMeter(unsigned int inNumChannels, double inSampleRate)
    : mState(std::make_unique<State>())
{
    mState->mNumChannels = inNumChannels;
    // The gating from libebur128; the true peak from our own oversampler,
    // which costs a tenth of libebur128's.
    mState->mMeter = ebur128_init(inNumChannels, static_cast<unsigned long>(inSampleRate), EBUR128_MODE_I);
    mState->mTruePeak = std::make_unique<TruePeakMeter>(inNumChannels);
    if (mState->mMeter != nullptr && inNumChannels == 6)
    {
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
    mState->mTruePeak->Add(inChannels, inNumFrames);
    mState->mHasAudio = true;
}

std::optional<double> LoudnessMeter::GetIntegratedLufs() const
{
    double loudness = 0.0;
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
    // Every channel counts, the LFE too, as libebur128's true peak did.
    const double peak = mState->mTruePeak->GetPeak();
    if (peak <= 0.0)
    {
        return std::nullopt;
    }
    return 20.0 * std::log10(peak);
}

} // namespace VL::Host
