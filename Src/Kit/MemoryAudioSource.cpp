/*
 * Serves audio held in memory from any start time, with silence wherever the audio has no frames
 * or channels. Both factories lead to the constructor, which rejects null audio and channels of
 * unequal length before keeping the shared, read-only data. ReadAudio relies on that check, since
 * it applies one length to every channel.
 */
#include "Kit/MemoryAudioSource.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "Kit/WholeSignal.h"

namespace VL::Kit
{

namespace
{

// A read copies every channel over the first one's length: a shorter channel
// would be read past its end.
std::shared_ptr<const PlanarAudio> OfOneLength(std::shared_ptr<const PlanarAudio> inAudio)
{
    if (!inAudio)
    {
        throw std::invalid_argument("Vorel: MemoryAudioSource: the audio is null");
    }
    // Audio with no channels passes, because the loop starts at 1 and front() is then not reached.
    for (std::size_t c = 1; c < inAudio->size(); ++c)
    {
        if ((*inAudio)[c].size() != inAudio->front().size())
        {
            throw std::invalid_argument(
                "Vorel: MemoryAudioSource: every channel must have as many frames as the first (channel " +
                std::to_string(c) + " has " + std::to_string((*inAudio)[c].size()) + ", channel 0 has " +
                std::to_string(inAudio->front().size()) + ")");
        }
    }
    return inAudio;
}

} // namespace

MemoryAudioSource::MemoryAudioSource(std::shared_ptr<const PlanarAudio> inAudio,
                                     const FrameRate& inSampleRate)
    : mAudio(OfOneLength(std::move(inAudio))), mSampleRate(inSampleRate)
{
}

InterfaceRef<MemoryAudioSource> MemoryAudioSource::MakePlanar(PlanarAudio inAudio,
                                                              const FrameRate& inSampleRate)
{
    return MakeRef<MemoryAudioSource>(std::make_shared<const PlanarAudio>(std::move(inAudio)), inSampleRate);
}

InterfaceRef<MemoryAudioSource> MemoryAudioSource::MakeInterleaved(const float* inSamples,
                                                                   std::size_t inNumFrames,
                                                                   unsigned int inNumChannels,
                                                                   const FrameRate& inSampleRate)
{
    // Null is accepted when either count is zero, as there are no samples to read.
    if (inSamples == nullptr && inNumFrames != 0 && inNumChannels != 0)
    {
        throw std::invalid_argument("Vorel: MemoryAudioSource::MakeInterleaved: the samples are null");
    }
    return MakePlanar(Detail::Deinterleave(inSamples, inNumFrames, inNumChannels), inSampleRate);
}

int MemoryAudioSource::PrefetchFrames(const TickTime&, uint32_t)
{
    // The samples are already in memory, so there is nothing to fetch.
    return kResultSuccess;
}

int MemoryAudioSource::ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool)
{
    const int64_t first = inStart.ToFrame64(mSampleRate);
    const int64_t length = GetNumFrames();
    const unsigned int frames = ioBuffer.GetNumFrames();
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        float* out = ioBuffer.GetChannel(c);
        // Clearing first lets the copy below write only the overlap; frames before the start, past
        // the end or in channels the audio lacks stay zero.
        std::fill(out, out + frames, 0.0f);
        if (c >= mAudio->size())
        {
            continue;
        }
        // Both ends are clamped to the audio, as first can be negative or past the end. With 100
        // frames of audio, first at -10 and a buffer of 64, from is 0 and to is 54, so 54 frames
        // land at out + 10 after 10 zeros.
        const int64_t from = std::clamp<int64_t>(first, 0, length);
        const int64_t to = std::clamp<int64_t>(first + frames, 0, length);
        if (from < to)
        {
            const std::vector<float>& channel = (*mAudio)[c];
            std::copy(channel.begin() + from, channel.begin() + to, out + (from - first));
        }
    }
    ioBuffer.ClearSilent();
    // A read wholly outside the audio also succeeds, delivering zeros.
    return kResultSuccess;
}

} // namespace VL::Kit
