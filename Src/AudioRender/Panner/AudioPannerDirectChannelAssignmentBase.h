#pragma once

// Shared behaviour of the direct-assignment panners: each input channel is
// copied, without gain, onto the output channel its table entry names.
//
// Process, per block:
//   1. the table and output layout are checked (reported, then going on);
//   2. an output with more channels than the table has entries is zeroed;
//   3. input channel i is copied to output channel table[i], in order; an
//      entry beyond the output's channels ends the copying;
//   4. the output is flagged not silent once anything was copied.
// The input's silent flag is not consulted: silence is copied like anything
// else. No state changes after creation, so concurrent Process calls on one
// instance with different buffers do not interfere.

#include <cstdint>
#include <vector>

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

class AudioPannerDirectChannelAssignmentBase
{
public:
    AudioPannerDirectChannelAssignmentBase() = default;
    virtual ~AudioPannerDirectChannelAssignmentBase() = default;

    // Reports an empty table and an output layout of Any or None, then keeps
    // both as given.
    void Init(const std::vector<unsigned int>& inInputChannelAssignment,
              AudioChannelType inOutputChannelType);
    void CopyFrom(const AudioPannerDirectChannelAssignmentBase& inOther);
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput) const;

    const std::vector<uint32_t>& GetInputChannelAssignment() const noexcept
    {
        return mInputChannelAssignment;
    }

protected:
    std::vector<uint32_t> mInputChannelAssignment;
    AudioChannelType mOutputChannelType = kAudioChannelType_Any;
};

} // namespace VL
