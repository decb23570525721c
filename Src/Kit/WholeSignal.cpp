/*
 * Helpers for converters that take a whole signal at once: they check that the channels match in
 * length, split interleaved samples into channels, and cut out blocks padded with silence.
 */
#include "Kit/WholeSignal.h"

namespace VL::Kit::Detail
{

bool CommonLength(const PlanarAudio& inInput, std::size_t& outFrames)
{
    // No channels count as a common length of 0, which succeeds.
    outFrames = inInput.empty() ? 0 : inInput.front().size();
    for (const std::vector<float>& channel : inInput)
    {
        if (channel.size() != outFrames)
        {
            return false;
        }
    }
    return true;
}

PlanarAudio Deinterleave(const float* inSamples, std::size_t inNumFrames, unsigned int inNumChannels)
{
    PlanarAudio audio(inNumChannels, std::vector<float>(inNumFrames));
    for (std::size_t frame = 0; frame < inNumFrames; ++frame)
    {
        for (unsigned int c = 0; c < inNumChannels; ++c)
        {
            audio[c][frame] = inSamples[frame * inNumChannels + c];
        }
    }
    return audio;
}

void ReadFrames(const PlanarAudio& inInput, std::size_t inLength, int64_t inFirst, unsigned int inFrames,
                AudioBuffer& outBlock)
{
    const auto length = static_cast<int64_t>(inLength);
    for (unsigned int c = 0; c < outBlock.GetNumChannels(); ++c)
    {
        float* out = outBlock.GetChannel(c);
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            const int64_t frame = inFirst + i;
            // The position may be negative or past the end, hence the signed arithmetic. With 10
            // frames, reading 4 from -1 gives silence, then frames 0, 1 and 2.
            out[i] = frame >= 0 && frame < length ? inInput[c][static_cast<std::size_t>(frame)] : 0.0f;
        }
    }
    outBlock.ClearSilent();
}

} // namespace VL::Kit::Detail
