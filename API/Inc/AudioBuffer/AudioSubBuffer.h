#pragma once

#include "AudioBuffer/AudioBuffer.h"
#include "VorelExport.h"

namespace VL
{

/// Another buffer from a frame offset on, shown as an AudioBuffer: renderers
/// use it to render into the later part of a block. It owns no samples, only
/// its table of channel pointers, made once by Init (at renderer creation, so
/// Assign and ShiftOffset allocate nothing). The parent must outlive its use.
/// The silent flag it reports and clears is the parent's; Zero through the
/// view sets only the view's own field.
///
/// Alignment after Assign/ShiftOffset: a parent without vector alignment gives
/// -1; otherwise 4 when the first channel starts on a 16-byte boundary, else 1.
class VOREL_API AudioSubBuffer : public AudioBuffer
{
public:
    AudioSubBuffer();
    AudioSubBuffer(const AudioSubBuffer&) = delete;
    AudioSubBuffer& operator=(const AudioSubBuffer&) = delete;
    ~AudioSubBuffer() override;

    /// The sample conversions of AudioBuffer.
    using AudioBuffer::operator=;

    /// The viewed buffer's silent flag.
    bool IsSilent() const override;
    /// Clears the viewed buffer's silent flag.
    void ClearSilent() override;

    /// Makes the table for inNumChannels channels (from the memory recycler);
    /// length and capacity become 0 until Assign.
    void Init(unsigned int inNumChannels);

    /// Shows inParent from frame inOffset on; inParent must have at least as
    /// many channels as this view. An offset at or past the parent's capacity
    /// leaves an empty view of inParent; past its length, an empty length.
    void Assign(AudioBuffer& inParent, unsigned int inOffset);

    /// Moves inFrames further into the parent, shrinking length and capacity.
    void ShiftOffset(unsigned int inFrames);

    /// The buffer this views.
    AudioBuffer* GetParent() const noexcept { return mParent; }

private:
    void UpdateAlignmentFromPointer() noexcept;

    AudioBuffer* mParent;
    Qel::MemoryBuffer mChannelTable;
};

} // namespace VL
