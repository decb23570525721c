#include "Kit/MemoryAudioSource.h"

#include <algorithm>

#include "AudioBuffer/AudioBuffer.h"
#include "Kit/WholeSignal.h"

namespace VL::Kit
{

MemoryAudioSource::MemoryAudioSource(std::shared_ptr<const PlanarAudio> inAudio,
                                     const FrameRate& inSampleRate)
    : mAudio(std::move(inAudio)), mSampleRate(inSampleRate)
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
    return MakePlanar(Detail::Deinterleave(inSamples, inNumFrames, inNumChannels), inSampleRate);
}

int MemoryAudioSource::PrefetchFrames(const TickTime&, uint32_t)
{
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
        std::fill(out, out + frames, 0.0f);
        if (c >= mAudio->size())
        {
            continue;
        }
        const int64_t from = std::clamp<int64_t>(first, 0, length);
        const int64_t to = std::clamp<int64_t>(first + frames, 0, length);
        if (from < to)
        {
            const std::vector<float>& channel = (*mAudio)[c];
            std::copy(channel.begin() + from, channel.begin() + to, out + (from - first));
        }
    }
    ioBuffer.ClearSilent();
    return kResultSuccess;
}

} // namespace VL::Kit
