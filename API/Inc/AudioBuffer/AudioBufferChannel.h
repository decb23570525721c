#pragma once

#include "AudioBuffer/AudioBuffer.h"
#include "VorelExport.h"

namespace VL
{

/// One channel of another buffer, shown as a one-channel AudioBuffer. It owns
/// no samples: the parent must outlive its use, and a later Init of the parent
/// invalidates it until the next Assign. The silent flag it reports and clears
/// is the parent's; Zero through the view sets only the view's own field, so
/// zeroing one channel never marks the whole parent silent.
class VOREL_API AudioBufferChannel : public AudioBuffer
{
public:
    AudioBufferChannel();
    /// Shows the same channel of the same parent as inOther.
    AudioBufferChannel(const AudioBufferChannel& inOther);
    AudioBufferChannel& operator=(const AudioBufferChannel&) = delete;
    ~AudioBufferChannel() override;

    /// The integer conversions of AudioBuffer stay reachable on the view.
    using AudioBuffer::operator=;

    /// The parent's flag; without a parent (outside the contract) the view's own.
    bool IsSilent() const override;
    /// Clears the parent's flag; requires a parent.
    void ClearSilent() override;

    /// Shows channel inChannel of inParent, with its length, capacity and
    /// alignment. inChannel must be below inParent's channel count.
    void Assign(AudioBuffer& inParent, unsigned int inChannel);

    /// The buffer this channel belongs to.
    AudioBuffer* GetParent() const noexcept { return mParent; }

private:
    AudioBuffer* mParent;
    float* mChannel;
};

} // namespace VL
