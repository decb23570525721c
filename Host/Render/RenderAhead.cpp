/*
 * Renders a stretch of a generator offline, block by block, into planar memory that is sized and
 * zeroed beforehand, and turns an exception from the generator into a HostError.
 */
#include "Host/Render/RenderAhead.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{

Outcome<Kit::PlanarAudio> RenderAhead(const InterfaceRef<IAudioGenerator>& inGenerator,
                                      unsigned int inChannels, int64_t inFirstFrame, int64_t inFrames,
                                      unsigned int inBlockFrames, const FrameRate& inSampleRate)
{
    Kit::PlanarAudio audio(inChannels, std::vector<float>(inFrames));
    AudioBuffer block;
    block.Init(inChannels, inBlockFrames);
    try
    {
        inGenerator->Preroll();
        for (int64_t done = 0; done < inFrames;)
        {
            // The last block is cut to what is left: 2500 frames in blocks of 1024 go as 1024,
            // 1024 and 452.
            const unsigned int count =
                static_cast<unsigned int>(std::min<int64_t>(inBlockFrames, inFrames - done));
            block.SetNumFrames(count);
            inGenerator->Render(TickTime(inFirstFrame + done, inSampleRate), block, false);
            for (unsigned int c = 0; c < inChannels; ++c)
            {
                // A silent block is not copied; its stretch keeps the zeros the vectors were made
                // with.
                if (!block.IsSilent())
                {
                    std::copy_n(block.GetChannel(c), count, audio[c].begin() + done);
                }
            }
            done += count;
        }
    }
    catch (const std::exception& error)
    {
        return HostError{error.what(), ""};
    }
    return audio;
}

} // namespace VL::Host
