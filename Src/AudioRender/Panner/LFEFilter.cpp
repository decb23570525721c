#include "AudioRender/Panner/LFEFilter.h"

#include <cmath>

#include "Ferro/Constants.h"

namespace VL
{

LFEFilter::LFEFilter(double inSampleRate) noexcept
{
    const float w = static_cast<float>(120.0 / inSampleRate * 2.0 * static_cast<double>(Ferro::kPi));
    const float alpha = static_cast<float>(static_cast<double>(std::sin(w)) * Ferro::kSqrt2Over264);
    mA2 = (1.0f - alpha) / (1.0f + alpha);
    mA1 = static_cast<float>((static_cast<double>(mA2) + 1.0) * static_cast<double>(std::cos(w)));
    mB0 = ((1.0f + mA2) - mA1) * 0.25f;
}

LFEFilter LFEFilter::FreshCopy(const LFEFilter& inOther) noexcept
{
    LFEFilter copy;
    copy.mA2 = inOther.mA2;
    copy.mA1 = inOther.mA1;
    copy.mB0 = inOther.mB0;
    return copy;
}

// One loop for both feeds; inFeed(n) forms the filter's input for frame n.
template <class Feed>
void LFEFilter::Run(Feed inFeed, float inLevel, float* outLFE, unsigned int inNumFrames) noexcept
{
    const History start = Load();
    History history = start;
    const float a2 = mA2;
    const float a1 = mA1;
    const float b0 = mB0;
    for (unsigned int n = 0; n < inNumFrames; ++n)
    {
        outLFE[n] = Step(history, inFeed(n), a2, a1, b0) * inLevel;
    }
    // A NaN or infinity in the feed would stay in the recursion for good (once
    // a y[n] is not finite, no later one is). Rarely so: the block runs again,
    // and the filter starts afresh after each frame it cannot carry. The check
    // stays out of the loop above, whose speed is that of the recursion.
    if (!std::isfinite(history.mY1))
    {
        history = start;
        for (unsigned int n = 0; n < inNumFrames; ++n)
        {
            const float y = Step(history, inFeed(n), a2, a1, b0);
            outLFE[n] = y * inLevel;
            if (!std::isfinite(y))
            {
                history = {0.0f, 0.0f, 0.0f, 0.0f};
            }
        }
    }
    Store(history);
}

void LFEFilter::ProcessMono(const float* inFeed, float inLevel, float* outLFE,
                            unsigned int inNumFrames) noexcept
{
    Run([inFeed](unsigned int n) { return inFeed[n]; }, inLevel, outLFE, inNumFrames);
}

void LFEFilter::ProcessStereo(const float* inLeft, const float* inRight, float inLeftWeight,
                              float inRightWeight, float inLevel, float* outLFE,
                              unsigned int inNumFrames) noexcept
{
    Run([=](unsigned int n) { return inLeft[n] * inLeftWeight + inRight[n] * inRightWeight; }, inLevel,
        outLFE, inNumFrames);
}

} // namespace VL
