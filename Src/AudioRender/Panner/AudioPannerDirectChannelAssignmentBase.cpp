#include "AudioRender/Panner/AudioPannerDirectChannelAssignmentBase.h"

#include <cstddef>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "Contract.h"

namespace VL
{

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/AudioPannerDirectChannelAssignmentBase";
} // namespace

void AudioPannerDirectChannelAssignmentBase::Init(const std::vector<unsigned int>& inInputChannelAssignment,
                                                  AudioChannelType inOutputChannelType)
{
    VL_REQUIRE(!inInputChannelAssignment.empty(), kReportedSource, __LINE__);
    VL_REQUIRE(inOutputChannelType != Ferro::kAudioChannelType_Any &&
                   inOutputChannelType != Ferro::kAudioChannelType_None,
               kReportedSource, __LINE__);
    mInputChannelAssignment.assign(inInputChannelAssignment.begin(), inInputChannelAssignment.end());
    mOutputChannelType = inOutputChannelType;
}

void AudioPannerDirectChannelAssignmentBase::CopyFrom(const AudioPannerDirectChannelAssignmentBase& inOther)
{
    mInputChannelAssignment = inOther.mInputChannelAssignment;
    mOutputChannelType = inOther.mOutputChannelType;
}

void AudioPannerDirectChannelAssignmentBase::Process(const AudioBuffer& inInput, AudioBuffer& outOutput) const
{
    VL_REQUIRE(!mInputChannelAssignment.empty(), kReportedSource, __LINE__);
    VL_REQUIRE(mOutputChannelType != Ferro::kAudioChannelType_Any &&
                   mOutputChannelType != Ferro::kAudioChannelType_None,
               kReportedSource, __LINE__);

    if (mInputChannelAssignment.size() < GetNumChannels(mOutputChannelType))
    {
        outOutput.Zero();
    }

    // Each copy runs over the output's length; an input holding fewer frames
    // than that gives only the frames it holds.
    const bool length = outOutput.GetNumFrames() <= inInput.GetMaxFrames();
    VL_REQUIRE(length, kReportedSource, __LINE__);
    const unsigned int frames = length ? outOutput.GetNumFrames() : inInput.GetMaxFrames();

    // The views only read the input; Assign takes a modifiable parent.
    AudioBuffer& input = const_cast<AudioBuffer&>(inInput);
    AudioBufferChannel source;
    AudioBufferChannel destination;
    bool copied = false;
    for (std::size_t i = 0; i < mInputChannelAssignment.size(); ++i)
    {
        const uint32_t target = mInputChannelAssignment[i];
        // A table longer than the input has channels stops where the input
        // ends instead of reading channels that do not exist.
        if (target >= outOutput.GetNumChannels() || i >= input.GetNumChannels())
        {
            // Whatever was copied before stays, and must not hide behind the
            // silent flag of step 2.
            if (copied)
            {
                outOutput.ClearSilent();
            }
            return;
        }
        source.Assign(input, static_cast<unsigned int>(i));
        destination.Assign(outOutput, target);
        destination.CopyFrom(source, frames);
        copied = true;
    }
    outOutput.ClearSilent();
}

} // namespace VL
