#pragma once

// Applies an automated gain and mute switch in place. Stepped, values change
// only at update points (the owning track calls UpdateParameters); within an
// update block the gain is applied unchanged, no ramp. In a smoothing context
// the gain follows the lines of the parameter owner sample by sample, while
// the mute switch still changes at update points; where the gain does not move
// the stepped path runs. Silence and a gain of exactly 1.0 cost nothing.

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL
{

class AudioFaderRenderer
    : public Detail::RefCountedObject<AudioFaderRenderer, IAudioProcessor, ParameterOwnerMixin>
{
public:
    static constexpr InterfaceID kIID{
        0x8184E758, 0x2097, 0x49D4, {0x83, 0xBB, 0xF3, 0xCE, 0x2F, 0x69, 0x0E, 0xDB}};

    // Parameter positions.
    static constexpr unsigned int kGain = 0;
    static constexpr int kMuteSwitch = 1;

    AudioFaderRenderer() = default;

    // inParams: gain, mute switch (kResultNotSupported when shorter).
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const ParamList& inParams);

    // IAudioProcessor
    InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                        unsigned int inUpdateInterval) override;
    bool IsStateful() override { return false; }
    void Process(AudioBuffer& ioBuffer) override;

    // A track's chain may run a piece of this fader, its sends and its panner
    // in one pass. True where Process would scale a non-silent piece of
    // inFrames frames by one gain (outGain; 1 leaves it unchanged): no line,
    // no mute. TakePlainPiece then does the rest of what Process keeps.
    bool GetPlainGain(unsigned int inFrames, float& outGain);
    void TakePlainPiece(unsigned int inFrames);

private:
    // A block over which the gain moves.
    void ProcessLine(AudioBuffer& ioBuffer);
};

} // namespace VL
