#pragma once

#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "ObjectModel.h"

namespace VL
{

// The library's time scaler (a phase vocoder).
class AudioTimeScaler : public Detail::RefCountedObject<AudioTimeScaler, IAudioTimeScaler>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioTimeScaler::kIID;

    AudioTimeScaler();
    ~AudioTimeScaler() override;
    AudioTimeScaler(const AudioTimeScaler&) = delete;
    AudioTimeScaler& operator=(const AudioTimeScaler&) = delete;

    int Init(double inRatio, const FrameRate& inSampleRate, unsigned int inNumChannels, double inPitchFactor,
             unsigned int inFFTSize, unsigned int inWindowMode) override;
    void Reset() override;
    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override;
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override;
    unsigned int GetMaxInputFrameCount(unsigned int inOutputFrames) override;
    unsigned int Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                         unsigned int inOutputFrames) override;
    double GetRatio() override;

private:
    bool mInited = false;
    bool mFirstRequest = true;
    bool mSilent = false;
};

} // namespace VL
