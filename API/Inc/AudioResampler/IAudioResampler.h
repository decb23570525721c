#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// Converts planar float audio from a source rate to a destination rate, one
/// block at a time, keeping the state that makes a stream converted in pieces
/// continuous. Only the quotient r = source / destination matters: the input
/// frames consumed per output frame. One thread uses an instance at a time.
///
/// Calling order per block: GetInputFrameCount(n) -> m; render m input frames;
/// Process(input, output, m, n). Process writes exactly n frames to the start
/// of every channel of the output and allocates nothing.
class IAudioResampler : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x371CA9AE, 0x17FA, 0x4DC9, {0x8D, 0xE6, 0x3B, 0xDC, 0xB9, 0x52, 0xD9, 0x9E}};

    /// Sets the rates and channel count and starts a new stream. Only the
    /// windowed-sinc class reads inHighQuality. Rates must be positive and
    /// finite: any other is reported as a broken contract, and the resampler
    /// then asks for little input and writes silence (linear and cubic until
    /// the next Init, the sinc for good). Allocates; call it off the render
    /// thread.
    virtual void Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate,
                      unsigned int inNumChannels, bool inHighQuality) = 0;
    /// Starts a new stream (the windowed-sinc class then needs Init again).
    virtual void Reset() = 0;
    /// True when SetRates re-times a running stream.
    virtual bool SupportsRateChange() = 0;
    /// Re-times a running stream (when SupportsRateChange).
    virtual void SetRates(const FrameRate& inSourceRate, const FrameRate& inDestinationRate) = 0;
    /// The source rate of the last Init or SetRates.
    virtual FrameRate GetSourceRate() = 0;
    /// The destination rate of the last Init or SetRates.
    virtual FrameRate GetDestinationRate() = 0;
    /// Output frames that inInputFrames input frames yield.
    virtual unsigned int GetOutputFrameCount(unsigned int inInputFrames) = 0;
    /// Input frames to render for the next Process of inOutputFrames frames.
    virtual unsigned int GetInputFrameCount(unsigned int inOutputFrames) = 0;
    /// inInputFrames must be what GetInputFrameCount returned for inOutputFrames.
    virtual void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                         unsigned int inOutputFrames) = 0;
};

} // namespace VL
