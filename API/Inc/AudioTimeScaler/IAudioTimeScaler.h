#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// Changes the duration of audio by a ratio r (output frames per input frame)
/// while keeping its pitch. Driven by one render thread; Process allocates
/// nothing. Calling order per block: GetInputFrameCount(n) -> m, render m
/// input frames, Process(input, output, m, n).
class IAudioTimeScaler : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xD3979AB5, 0x5DEE, 0x4CD5, {0x8D, 0x16, 0x15, 0x6B, 0x2E, 0xC2, 0xEB, 0xCA}};

    /// Sets the scaler up for ratio inRatio at inSampleRate with inNumChannels
    /// channels (at most 10), pitch factor, FFT size (a power of two) and window
    /// mode (0 to 3). A ratio outside [0.1, 10.0] gives silent mode: zero
    /// output and requests of 1 to 2048 frames. Returns kResultSuccess, or a
    /// failure when the set-up cannot be made (the object then stays
    /// uninitialised and every slot returns 0): kResultNotSupported for more
    /// than 10 channels, an FFT size that is not a power of two or too large,
    /// a window mode past 3, a sample rate that is not positive and finite, or
    /// sizes its arithmetic cannot hold. Allocates; call it off the render
    /// thread.
    virtual int Init(double inRatio, const FrameRate& inSampleRate, unsigned int inNumChannels,
                     double inPitchFactor, unsigned int inFFTSize, unsigned int inWindowMode) = 0;
    /// Makes the object uninitialised again; Init must follow.
    virtual void Reset() = 0;
    /// Output frames that inInputFrames input frames yield.
    virtual unsigned int GetOutputFrameCount(unsigned int inInputFrames) = 0;
    /// Input frames to render for the next Process of inOutputFrames frames:
    /// enough for it to write all of them, whatever the block size.
    virtual unsigned int GetInputFrameCount(unsigned int inOutputFrames) = 0;
    /// The most GetInputFrameCount can ask for; size input buffers with it.
    virtual unsigned int GetMaxInputFrameCount(unsigned int inOutputFrames) = 0;
    /// Reads inInputFrames frames of every channel of inInput and writes
    /// inOutputFrames frames to the same channels of outOutput. Returns the
    /// frames written to the last channel.
    virtual unsigned int Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                 unsigned int inInputFrames, unsigned int inOutputFrames) = 0;
    /// The effective ratio after Init (the hops' quotient), 0.0 before.
    virtual double GetRatio() = 0;
};

} // namespace VL
