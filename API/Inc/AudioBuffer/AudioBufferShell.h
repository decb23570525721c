#pragma once

#include "AudioBuffer/AudioBuffer.h"
#include "VorelExport.h"

namespace VL
{

/// Channel arrays the caller owns, shown as an AudioBuffer without copying
/// (host memory handed to the library). The arrays must outlive its use and
/// hold at least the assigned number of frames. Their alignment is unknown,
/// so the four-wide paths are never used. The shell keeps its own silent flag.
class VOREL_API AudioBufferShell : public AudioBuffer
{
public:
    AudioBufferShell();
    AudioBufferShell(const AudioBufferShell&) = delete;
    AudioBufferShell& operator=(const AudioBufferShell&) = delete;
    ~AudioBufferShell() override;

    /// The sample conversions of AudioBuffer.
    using AudioBuffer::operator=;

    /// Makes the table for inNumChannels channels (from the memory recycler);
    /// length and capacity become 0 until Assign.
    void Init(unsigned int inNumChannels);

    /// Shows the first GetNumChannels() arrays of inChannels, inNumFrames long.
    void Assign(float** inChannels, unsigned int inNumFrames);

private:
    Qel::MemoryBuffer mChannelTable;
};

} // namespace VL
