/*
 * Turns the settings into one factory call: a bad rate or block size throws before it, an update
 * interval of 0 and a null prefetcher get defaults, and the factory's own result code is returned.
 */
#include "Kit/RenderContextSettings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "VorelFactory.h"

namespace VL::Kit
{

namespace
{

// Never pending, never looping: renderers only read it, so every context may
// share it.
Prefetcher gIdlePrefetcher;

} // namespace

unsigned int GetUpdateInterval(const RenderContextSettings& inSettings)
{
    if (inSettings.mUpdateInterval != 0)
    {
        return inSettings.mUpdateInterval;
    }
    // Scales 256 frames at 48000 Hz to the context's rate: 44100 gives 235.2, rounded to 235. The
    // lower clamp keeps a very low rate from rounding to 0.
    const double frames = std::round(inSettings.mSampleRate.GetValue() * 256.0 / 48000.0);
    return static_cast<unsigned int>(std::clamp(frames, 1.0, 65536.0));
}

int CreateRenderContext(const RenderContextSettings& inSettings,
                        InterfaceRef<IAudioRenderContext>* outContext)
{
    const double rate = inSettings.mSampleRate.GetValue();
    // The negated comparison also refuses NaN, which compares false with everything; isfinite is
    // left to catch infinity.
    if (!(rate > 0.0) || !std::isfinite(rate))
    {
        throw std::invalid_argument(
            "Vorel: CreateRenderContext: mSampleRate must be a positive rate in frames "
            "per second, e.g. FrameRate(48000.0)");
    }
    if (inSettings.mMaxFrames == 0)
    {
        throw std::invalid_argument(
            "Vorel: CreateRenderContext: mMaxFrames is 0; set it to the largest block "
            "any Render of the graph is asked for");
    }
    Prefetcher* prefetcher = inSettings.mPrefetcher != nullptr ? inSettings.mPrefetcher : &gIdlePrefetcher;
    return VorelFactory::CreateAudioRenderContext(
        inSettings.mMaxFrames, inSettings.mIsRealtime, inSettings.mRecordEnabled, inSettings.mRecordStart,
        inSettings.mRecordEnd, GetUpdateInterval(inSettings), inSettings.mReferenceTime, prefetcher,
        Qel::ImmutableString(inSettings.mName), inSettings.mFaderFlag, inSettings.mPannerFlag,
        inSettings.mFilterFlag, inSettings.mSendFlag, inSettings.mSmoothing, outContext);
}

} // namespace VL::Kit
