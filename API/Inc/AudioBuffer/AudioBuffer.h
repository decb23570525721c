#pragma once

#include <cstdint>

#include "Qel/Allocated.h"
#include "Qel/MemoryRecycler.h"
#include "VorelExport.h"

namespace VL
{

/// Planar buffer of 32-bit float samples, full scale +-1.0.
///
/// Storage made by Init(N, F) at an alignment of A floats is one block of
/// (A + F + 6) x N floats from the memory recycler:
///
///     [ N channel pointers ][ pad ][ ch 0: F frames | >= 4 slack ][ ch 1 ... ]
///                                   ^ aligned to 4A bytes, channels A + F + 4 apart
///
/// Every operation works on GetNumFrames() frames; renderers shorten the length
/// below the capacity for short blocks. When IsAligned(), Mix, operator*= and
/// CopyFromScale run four samples per step (SSE2); their results are the same
/// bits as the per-sample loop. The silent flag marks a buffer known to hold
/// zeros so consumers may skip it. One thread uses a buffer at a time.
class VOREL_API AudioBuffer : public Qel::Allocated<AudioBuffer>
{
public:
    /// inAlignment is in bytes (16 by default); a negative value gives a buffer
    /// whose four-wide paths are never used. Every buffer made this way owns
    /// its memory, whatever inOwnsMemory says.
    explicit AudioBuffer(int inAlignment = 16, bool inOwnsMemory = true);
    /// A copy with memory of its own: the same channels, frames and silent flag.
    AudioBuffer(const AudioBuffer& inOther);
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer();

    /// True when the buffer is known to hold only zeros (set by Zero, cleared by writers).
    virtual bool IsSilent() const;
    /// Says the buffer holds sound; whoever writes samples calls it.
    virtual void ClearSilent();

    /// (Re)allocates inNumChannels x inNumFrames; samples are not cleared and
    /// the silent flag is kept. Requires a buffer that owns its memory.
    void Init(unsigned int inNumChannels, unsigned int inNumFrames);

    /// Zeroes the current frames of every channel and sets the silent flag.
    void Zero();
    /// The copies and Mix read inSource over this buffer's channels and
    /// length; the counted copy reads inNumFrames frames, independent of the
    /// length and at most the capacity. A source with fewer channels or
    /// frames than that (or a count above the capacity) is reported as a
    /// broken contract, and then only what both buffers hold is touched.
    /// CopyChannel reports a channel index out of range and copies nothing.
    void CopyFrom(const AudioBuffer& inSource);
    /// Copies inNumFrames frames of every channel of inSource, and its silent flag.
    void CopyFrom(const AudioBuffer& inSource, unsigned int inNumFrames);
    /// Copies inSource multiplied by inScale.
    void CopyFromScale(const AudioBuffer& inSource, float inScale);
    /// Copies channel inFrom over channel inTo.
    void CopyChannel(unsigned int inFrom, unsigned int inTo);
    /// Adds inSource to this buffer, channel by channel.
    void Mix(const AudioBuffer& inSource);
    /// Multiplies every sample by inGain.
    void operator*=(float inGain);
    /// Reverses the order of the frames of every channel.
    void Reverse();

    /// Float to integer: scale, clamp, round half away from zero.
    void Cast(short** outChannels) const;
    /// Writes the frames as interleaved 16-bit samples.
    void Cast(short* outInterleaved) const;
    /// Writes each channel as 8-bit samples to its own array.
    void Cast(char** outChannels) const;
    /// Writes the frames as interleaved 8-bit samples.
    void Cast(char* outInterleaved) const;
    /// Integer to float.
    void operator=(const short** inChannels);
    /// Reads the frames from interleaved 16-bit samples.
    void operator=(const short* inInterleaved);
    /// Reads each channel from its own array of 8-bit samples.
    void operator=(const char** inChannels);
    /// Reads the frames from interleaved 8-bit samples.
    void operator=(const char* inInterleaved);

    /// Channels.
    unsigned int GetNumChannels() const noexcept { return mNumChannels; }
    /// Frames of every channel that operations work on (at most GetMaxFrames).
    unsigned int GetNumFrames() const noexcept { return mNumFrames; }
    /// Frames the memory holds per channel.
    unsigned int GetMaxFrames() const noexcept { return mMaxFrames; }
    /// Sets the length (at most the capacity) and recomputes IsAligned().
    void SetNumFrames(unsigned int inNumFrames) noexcept;
    /// The samples of channel inChannel.
    float* GetChannel(unsigned int inChannel) const noexcept { return mChannels[inChannel]; }
    /// The channel pointers, GetNumChannels() of them.
    float** GetChannels() const noexcept { return mChannels; }
    /// The alignment, in bytes, the buffer was made with.
    int GetAlignment() const noexcept { return mAlignment; }
    /// True when every channel starts on that alignment.
    bool IsAligned() const noexcept { return mIsAligned; }
    /// False for views of another buffer's memory.
    bool OwnsMemory() const noexcept { return mOwnsMemory; }
    /// The flag field itself, which a view's IsSilent does not read.
    bool GetOwnSilentFlag() const noexcept { return mIsSilent; }
    /// Sets the silent flag without touching the samples.
    void SetSilent() noexcept { mIsSilent = true; }

protected:
    /// One pointer per channel.
    float** mChannels = nullptr;
    /// Channels.
    unsigned int mNumChannels = 0;
    /// Current frames.
    unsigned int mNumFrames = 0;
    /// Capacity in frames.
    unsigned int mMaxFrames = 0;
    /// Alignment in bytes.
    int mAlignment;
    /// Whether the channels are aligned.
    bool mIsAligned;
    /// The silent flag.
    bool mIsSilent = false;
    /// False for views.
    bool mOwnsMemory = true;
    /// The samples, when the buffer owns them.
    Qel::MemoryBuffer mMemory;
};

/// Replaces inCount signed 32-bit integers by 32-bit floats (v x 2^-31) in the
/// same memory.
VOREL_API void ConvertInt32ToFloat32InPlace(int32_t* ioSamples, uint64_t inCount);

} // namespace VL
