#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "AudioRender/IBufferedAudioSource.h"
#include "Kit/RefCounted.h"

namespace VL::Kit
{

/// Planar float samples, one vector per channel, all of one length.
using PlanarAudio = std::vector<std::vector<float>>;

/// A source whose audio is in memory at the session rate: a file decoded and
/// converted once, before rendering. Reads are copies, so any thread may read
/// at any time, in realtime too, and PrefetchFrames has nothing to do.
class VOREL_API MemoryAudioSource : public RefCounted<MemoryAudioSource, IBufferedAudioSource>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x1D6B8E27, 0x40AF, 0x4C95, {0x9B, 0x62, 0xE3, 0x7A, 0x05, 0xD1, 0xC8, 0x4B}};

    /// A source over inAudio (shared, not copied) at inSampleRate. Throws
    /// std::invalid_argument for null audio or channels of unequal length,
    /// as MakePlanar does.
    MemoryAudioSource(std::shared_ptr<const PlanarAudio> inAudio, const FrameRate& inSampleRate);

    /// A source over a copy of inAudio (one vector per channel).
    static InterfaceRef<MemoryAudioSource> MakePlanar(PlanarAudio inAudio, const FrameRate& inSampleRate);
    /// A source over a copy of inNumFrames frames of inNumChannels interleaved
    /// channels (frame 0's channels first). Throws std::invalid_argument when
    /// inSamples is null and there are frames to copy.
    static InterfaceRef<MemoryAudioSource> MakeInterleaved(const float* inSamples, std::size_t inNumFrames,
                                                           unsigned int inNumChannels,
                                                           const FrameRate& inSampleRate);

    /// Channels of the audio.
    unsigned int GetNumChannels() const { return static_cast<unsigned int>(mAudio->size()); }
    /// Frames of every channel.
    int64_t GetNumFrames() const
    {
        return mAudio->empty() ? 0 : static_cast<int64_t>(mAudio->front().size());
    }

    /// IBufferedAudioSource
    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait) override;

private:
    const std::shared_ptr<const PlanarAudio> mAudio;
    const FrameRate mSampleRate;
};

} // namespace VL::Kit
