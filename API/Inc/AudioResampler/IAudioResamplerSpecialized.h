#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// An exact fixed-ratio rate raiser (1:2 or 2:3) with fixed polyphase filters.
/// Made by AudioResamplerFactory::CreateSpecializedResampler, which sets the
/// channel count for the object's life.
///
/// Calling order per block: m = GetInputFrameCount(n); fill the input with the
/// next m frames of the stream plus the look-ahead (4 more frames for 1:2, 3
/// for 2:3, which the next block receives again); Process(input, output, m, n).
class IAudioResamplerSpecialized : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x5A5BAF66, 0xEFD9, 0x40BF, {0xAA, 0x78, 0x06, 0x4E, 0x4E, 0x18, 0x3E, 0xAB}};

    /// Starts a new stream whose first output frame lies at output position
    /// inPosition (its fraction of an input frame is what counts); the
    /// history is silent.
    virtual void Reset(long long inPosition) = 0;
    /// Length of the filters in output frames (20 for 1:2, 15 for 2:3).
    virtual unsigned int GetOutputFilterLength() = 0;
    /// Length of the filters in input frames (10).
    virtual unsigned int GetInputFilterLength() = 0;
    /// Input frames the next Process of inOutputFrames (at least 1) consumes.
    virtual unsigned int GetInputFrameCount(unsigned int inOutputFrames) = 0;
    /// Writes inOutputFrames frames of every channel; allocates nothing.
    virtual void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                         unsigned int inOutputFrames) = 0;
};

} // namespace VL
