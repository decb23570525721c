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
    AudioBuffer(const AudioBuffer& inOther);
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer();

    virtual bool IsSilent() const;
    virtual void ClearSilent();

    /// (Re)allocates inNumChannels x inNumFrames; samples are not cleared and
    /// the silent flag is kept. Requires a buffer that owns its memory.
    void Init(unsigned int inNumChannels, unsigned int inNumFrames);

    void Zero();
    /// The copies and Mix read inSource over this buffer's channels and
    /// length; the counted copy reads inNumFrames frames, independent of the
    /// length and at most the capacity. A source with fewer channels or
    /// frames than that (or a count above the capacity) is reported as a
    /// broken contract, and then only what both buffers hold is touched.
    /// CopyChannel reports a channel index out of range and copies nothing.
    void CopyFrom(const AudioBuffer& inSource);
    void CopyFrom(const AudioBuffer& inSource, unsigned int inNumFrames);
    void CopyFromScale(const AudioBuffer& inSource, float inScale);
    void CopyChannel(unsigned int inFrom, unsigned int inTo);
    void Mix(const AudioBuffer& inSource);
    void operator*=(float inGain);
    void Reverse();

    /// Float to integer: scale, clamp, round half away from zero.
    void Cast(short** outChannels) const;
    void Cast(short* outInterleaved) const;
    void Cast(char** outChannels) const;
    void Cast(char* outInterleaved) const;
    /// Integer to float.
    void operator=(const short** inChannels);
    void operator=(const short* inInterleaved);
    void operator=(const char** inChannels);
    void operator=(const char* inInterleaved);

    unsigned int GetNumChannels() const noexcept { return mNumChannels; }
    unsigned int GetNumFrames() const noexcept { return mNumFrames; }
    unsigned int GetMaxFrames() const noexcept { return mMaxFrames; }
    /// Sets the length (at most the capacity) and recomputes IsAligned().
    void SetNumFrames(unsigned int inNumFrames) noexcept;
    float* GetChannel(unsigned int inChannel) const noexcept { return mChannels[inChannel]; }
    float** GetChannels() const noexcept { return mChannels; }
    int GetAlignment() const noexcept { return mAlignment; }
    bool IsAligned() const noexcept { return mIsAligned; }
    bool OwnsMemory() const noexcept { return mOwnsMemory; }
    /// The flag field itself, which a view's IsSilent does not read.
    bool GetOwnSilentFlag() const noexcept { return mIsSilent; }
    void SetSilent() noexcept { mIsSilent = true; }

protected:
    float** mChannels = nullptr;
    unsigned int mNumChannels = 0;
    unsigned int mNumFrames = 0;
    unsigned int mMaxFrames = 0;
    int mAlignment;
    bool mIsAligned;
    bool mIsSilent = false;
    bool mOwnsMemory = true;
    Qel::MemoryBuffer mMemory;
};

/// Replaces inCount signed 32-bit integers by 32-bit floats (v x 2^-31) in the
/// same memory.
VOREL_API void ConvertInt32ToFloat32InPlace(int32_t* ioSamples, uint64_t inCount);

} // namespace VL
