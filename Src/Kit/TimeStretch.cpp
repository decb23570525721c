/*
 * Changes the length of a whole planar signal with a time scaler made by the installed factory.
 * Arguments, factory and settings are checked in turn, and the first that fails returns a refusal
 * with its reason. The signal then passes through the scaler in blocks of at most 4096 output
 * frames, the scaler saying how much input each block takes. The interleaved overload only
 * rearranges the samples and calls the planar one.
 */
#include "Kit/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Kit/WholeSignal.h"

namespace VL::Kit
{

namespace
{

constexpr unsigned int kBlockFrames = 4096;
constexpr unsigned int kMaxChannels = 10;

// NaN fails both comparisons and is refused like a value out of range.
bool UsableRatio(double inRatio)
{
    return inRatio >= 0.1 && inRatio <= 10.0;
}

} // namespace

ProcessedAudio TimeStretch(const PlanarAudio& inInput, double inRatio, const TimeStretchSettings& inSettings)
{
    if (!UsableRatio(inRatio))
    {
        return Detail::Refused(
            "TimeStretch: the ratio must lie in [0.1, 10] (output frames per input frame), not " +
            std::to_string(inRatio));
    }
    std::size_t inFrames = 0;
    if (!Detail::CommonLength(inInput, inFrames))
    {
        return Detail::Refused("TimeStretch: every channel must have as many frames as the first");
    }
    if (inInput.size() > kMaxChannels)
    {
        return Detail::Refused("TimeStretch: at most 10 channels, not " + std::to_string(inInput.size()));
    }
    const InterfaceRef<IAudioTimeScalerFactory> factory = GetAudioTimeScalerFactory();
    if (!factory)
    {
        return Detail::Refused("TimeStretch: no time-scaler factory is installed; call VL::Initialize first");
    }
    const InterfaceRef<IAudioTimeScaler> scaler = factory->CreateAudioTimeScaler(inSettings.mQuality);
    if (!scaler)
    {
        return Detail::Refused("TimeStretch: the installed factory made no time scaler for this quality");
    }
    const auto channels = static_cast<unsigned int>(inInput.size());
    // Init is given at least one channel, so that an input without channels still has its settings
    // checked before the empty result is returned.
    if (IsFailure(scaler->Init(inRatio, FrameRate(inSettings.mSampleRate), std::max(channels, 1u),
                               inSettings.mPitchFactor, inSettings.mFFTSize, inSettings.mWindowMode)))
    {
        return Detail::Refused(
            "TimeStretch: the time scaler refused the settings (the FFT size must be a power "
            "of two, the window mode 0 to 3, the sample rate positive and finite)");
    }
    ProcessedAudio result;
    // The length follows the ratio the scaler reports after Init, not the one passed in, so that
    // it matches what the scaler works with. llround rounds halves away from zero: 1001 frames at
    // 0.5 give 500.5, hence 501.
    const double ratio = scaler->GetRatio();
    const auto outFrames = static_cast<std::size_t>(std::llround(static_cast<double>(inFrames) * ratio));
    result.mChannels.assign(channels, std::vector<float>(outFrames));
    result.mNumFrames = outFrames;
    if (channels == 0)
    {
        return result;
    }
    AudioBuffer in;
    // Sized once for the largest input the scaler expects for a full block; the check in the loop
    // covers a block that asks for more.
    in.Init(channels, scaler->GetMaxInputFrameCount(kBlockFrames));
    AudioBuffer out;
    out.Init(channels, kBlockFrames);
    int64_t position = 0;
    for (std::size_t done = 0; done < outFrames; done += kBlockFrames)
    {
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(kBlockFrames, outFrames - done));
        // Asked anew for every block, since m is both the input handed to Process and the step of
        // the read position. A fixed step would let the two drift apart.
        const unsigned int m = scaler->GetInputFrameCount(n);
        if (in.GetMaxFrames() < m)
        {
            in.Init(channels, m);
        }
        in.SetNumFrames(m);
        // Near the end m may reach past the signal; the frames beyond it are read as silence, so
        // the last block is still full.
        Detail::ReadFrames(inInput, inFrames, position, m, in);
        out.SetNumFrames(n);
        scaler->Process(in, out, m, n);
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(out.GetChannel(c), n,
                        result.mChannels[c].begin() + static_cast<std::ptrdiff_t>(done));
        }
        position += m;
    }
    return result;
}

ProcessedAudio TimeStretch(const float* inInterleaved, std::size_t inNumFrames, unsigned int inNumChannels,
                           double inRatio, const TimeStretchSettings& inSettings)
{
    if (inInterleaved == nullptr && inNumFrames * inNumChannels != 0)
    {
        return Detail::Refused("TimeStretch: the samples are null");
    }
    return TimeStretch(Detail::Deinterleave(inInterleaved, inNumFrames, inNumChannels), inRatio, inSettings);
}

double GetTimeScalerLatency(double inRatio)
{
    // Zero because TimeStretch reads from input frame 0 with no offset; a ratio it would refuse
    // gives NaN.
    return UsableRatio(inRatio) ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

} // namespace VL::Kit
