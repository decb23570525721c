#pragma once

#include <cstdint>

#include "VorelTypes.h"

namespace VL::Host
{

enum class SignalShape
{
    kSine,
    kSweep, // exponential, from mFrequency to mEndFrequency over the duration
    kNoise, // white, uniform, a different sequence per channel
    kSilence
};

struct SignalSettings
{
    SignalShape mShape = SignalShape::kSine;
    double mFrequency = 440.0;    // Hz
    double mEndFrequency = 440.0; // Hz, sweeps only
    double mAmplitude = 0.5;      // linear, full scale 1
    double mDuration = 1.0;       // seconds
    uint64_t mSeed = 1;           // noise only
    unsigned int mNumChannels = 1;
};

// A built-in signal, so that a project needs no files. Every sample is a
// function of its frame number alone, so any stretch can be read in any
// order (backwards, after a jump, twice) and always gives the same values.
// Frames before 0 and at or after the duration are silence.
class Signal
{
public:
    Signal(const SignalSettings& inSettings, const FrameRate& inSampleRate);

    const SignalSettings& GetSettings() const { return mSettings; }
    const FrameRate& GetSampleRate() const { return mSampleRate; }
    int64_t GetNumFrames() const { return mNumFrames; }

    // Writes inNumFrames frames from inFirstFrame into the first inNumChannels
    // channels of outChannels; channels beyond the signal's are silent.
    void Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumChannels,
              unsigned int inNumFrames) const;

    // One sample.
    float At(int64_t inFrame, unsigned int inChannel) const;

private:
    double SweepPhase(double inSeconds) const;

    const SignalSettings mSettings;
    const FrameRate mSampleRate;
    const int64_t mNumFrames;
};

} // namespace VL::Host
