/*
 * Converts a whole planar signal from one sample rate to another in blocks of at most 4096 output
 * frames. Arguments are checked first and a refusal comes back as a result with an error text. The
 * work then goes either to an exact raiser, where the quality and the rates allow one, or to the
 * general resampler. Both share one loop that asks how many input frames a block needs, reads them
 * with silence outside the signal, processes them and moves the read position on.
 */
#include "Kit/Resample.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AudioResampler/AudioResamplerFactory.h"
#include "Kit/WholeSignal.h"

namespace VL::Kit
{

namespace
{

constexpr unsigned int kBlockFrames = 4096;
// Frames past each block that the exact raisers read and the next block
// reads again.
constexpr unsigned int kLookAhead = 4;
// The ratios (source / destination) the windowed sinc converts; outside them
// it gives silence.
constexpr double kSincMinRatio = 0.04;
constexpr double kSincMaxRatio = 16.0;

// NaN fails the first comparison and infinity the second, so neither reaches the divisions and
// length arithmetic below.
bool UsableRate(double inRate)
{
    return inRate > 0.0 && std::isfinite(inRate);
}

bool UsableQuality(RenderQuality inQuality)
{
    return inQuality >= kRenderQuality_Draft && inQuality <= kRenderQuality_Max;
}

// The exact raisers are used at high and max quality where the rates allow.
bool UsesExact(RenderQuality inQuality, const FrameRate& inSource, const FrameRate& inDestination)
{
    return inQuality >= kRenderQuality_High &&
           AudioResamplerFactory::IsSpecializedResamplerAvailable(inSource, inDestination);
}

} // namespace

ProcessedAudio Resample(const PlanarAudio& inInput, double inSourceRate, double inDestinationRate,
                        RenderQuality inQuality)
{
    if (!UsableRate(inSourceRate) || !UsableRate(inDestinationRate))
    {
        return Detail::Refused("Resample: the rates must be positive and finite (source " +
                               std::to_string(inSourceRate) + ", destination " +
                               std::to_string(inDestinationRate) + ")");
    }
    if (!UsableQuality(inQuality))
    {
        return Detail::Refused(
            "Resample: the quality must be one of kRenderQuality_Draft to kRenderQuality_Max");
    }
    std::size_t inFrames = 0;
    if (!Detail::CommonLength(inInput, inFrames))
    {
        return Detail::Refused("Resample: every channel must have as many frames as the first");
    }
    const FrameRate source(inSourceRate);
    const FrameRate destination(inDestinationRate);
    const double ratio = inSourceRate / inDestinationRate;
    // Applies only when the sinc would do the work: draft-side qualities and rate pairs with an
    // exact raiser skip it. For example, 192000 to 8000 is a ratio of 24 and is refused at high
    // quality unless an exact raiser takes that pair.
    if (inQuality >= kRenderQuality_High && !UsesExact(inQuality, source, destination) &&
        !(ratio >= kSincMinRatio && ratio <= kSincMaxRatio))
    {
        // The sinc would give silence for these rates.
        return Detail::Refused(
            "Resample: the windowed sinc (high and max quality) takes source / destination "
            "from 0.04 to 16, not " +
            std::to_string(inSourceRate) + " / " + std::to_string(inDestinationRate) +
            "; convert in two steps or at a lower quality");
    }
    ProcessedAudio result;
    // Equal rates return the input untouched at every quality. An input without channels also ends
    // here, so no resampler or buffer is set up for 0 channels.
    if (inSourceRate == inDestinationRate || inInput.empty())
    {
        result.mChannels = inInput;
        result.mNumFrames = inFrames;
        return result;
    }
    const auto channels = static_cast<unsigned int>(inInput.size());
    // Rounds up so that the output covers the last input frame: 1000 frames from 48000 to 44100
    // give 918.75, hence 919. An empty signal gives 0 frames and the loop below does not run.
    const auto outFrames = static_cast<std::size_t>(std::ceil(
        static_cast<long double>(inFrames) * inDestinationRate / static_cast<long double>(inSourceRate)));
    result.mChannels.assign(channels, std::vector<float>(outFrames));
    result.mNumFrames = outFrames;

    InterfaceRef<IAudioResamplerSpecialized> exact;
    InterfaceRef<IAudioResampler> general;
    if (UsesExact(inQuality, source, destination))
    {
        exact = AudioResamplerFactory::CreateSpecializedResampler(source, destination, channels);
    }
    else
    {
        general = AudioResamplerFactory::CreateAudioResampler(inQuality);
        general->Init(source, destination, channels, inQuality == kRenderQuality_Max);
    }
    AudioBuffer in;
    AudioBuffer out;
    out.Init(channels, kBlockFrames);
    // The next input frame to read; one frame early for the exact raisers,
    // whose output frame 0 lies on input frame 1.
    int64_t position = exact ? -1 : 0;
    // The resampler keeps its state from block to block, so the blocks must run in order. 10000
    // output frames are made as 4096, 4096 and 1808.
    for (std::size_t done = 0; done < outFrames; done += kBlockFrames)
    {
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(kBlockFrames, outFrames - done));
        const unsigned int m = exact ? exact->GetInputFrameCount(n) : general->GetInputFrameCount(n);
        // The exact raisers get m frames plus the look-ahead in the buffer, but are told m as the
        // input count.
        const unsigned int readable = exact ? m + kLookAhead : m;
        // The input need can differ between blocks, so the buffer is reallocated only when it is
        // too small.
        if (in.GetMaxFrames() < readable)
        {
            in.Init(channels, readable);
        }
        in.SetNumFrames(readable);
        Detail::ReadFrames(inInput, inFrames, position, readable, in);
        out.SetNumFrames(n);
        if (exact)
        {
            exact->Process(in, out, static_cast<int>(m), n);
        }
        else
        {
            general->Process(in, out, m, n);
        }
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(out.GetChannel(c), n,
                        result.mChannels[c].begin() + static_cast<std::ptrdiff_t>(done));
        }
        // Moves on by m and not by readable, so the look-ahead frames are read again at the start
        // of the next block.
        position += m;
    }
    return result;
}

ProcessedAudio Resample(const float* inInterleaved, std::size_t inNumFrames, unsigned int inNumChannels,
                        double inSourceRate, double inDestinationRate, RenderQuality inQuality)
{
    // A null pointer is accepted when there are no samples to read, as Deinterleave then never
    // dereferences it.
    if (inInterleaved == nullptr && inNumFrames * inNumChannels != 0)
    {
        return Detail::Refused("Resample: the samples are null");
    }
    return Resample(Detail::Deinterleave(inInterleaved, inNumFrames, inNumChannels), inSourceRate,
                    inDestinationRate, inQuality);
}

// The latency is in output frames. An exact raiser's output runs one input frame early, which is
// destination / source output frames: doubling the rate gives -2. Resample offsets this itself by
// starting to read at -1. Arguments that Resample would refuse for rate or quality give NaN.
double GetResamplerLatency(RenderQuality inQuality, double inSourceRate, double inDestinationRate)
{
    if (!UsableRate(inSourceRate) || !UsableRate(inDestinationRate) || !UsableQuality(inQuality))
    {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return UsesExact(inQuality, FrameRate(inSourceRate), FrameRate(inDestinationRate))
               ? -(inDestinationRate / inSourceRate)
               : 0.0;
}

} // namespace VL::Kit
