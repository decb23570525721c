#pragma once

/// @file
/// Changing the duration of a whole signal, pitch kept, in one call.

#include <cstddef>

#include "Kit/ProcessedAudio.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// How TimeStretch sets the time scaler up (IAudioTimeScaler::Init).
struct TimeStretchSettings
{
    /// The rate of the signal, in frames per second.
    double mSampleRate = 48000.0;
    /// Asked of the installed time-scaler factory.
    RenderQuality mQuality = kRenderQuality_High;
    /// 1.0 keeps the pitch.
    double mPitchFactor = 1.0;
    /// A power of two.
    unsigned int mFFTSize = 2048;
    /// 0 to 3; 1 is what the engine's own clip items use.
    unsigned int mWindowMode = 1;
};

/// Changes the duration of a whole signal by inRatio (output frames per input
/// frame, 0.1 to 10) keeping its pitch, and returns round(frames x r) frames
/// of every channel, r being the effective ratio the scaler settles on
/// (IAudioTimeScaler::GetRatio, within a fraction of a percent of inRatio).
/// The output is aligned with the input: input frame f lies at output frame
/// f x r. Uses the installed time scaler, so VL::Initialize must have run.
/// Refused, with kResultNotSupported and a reason in mError: no factory
/// installed, a ratio outside [0.1, 10], settings the scaler does not take,
/// channels of unequal length or more than 10. Allocates; not for the render
/// thread.
VOREL_API ProcessedAudio TimeStretch(const PlanarAudio& inInput, double inRatio,
                                     const TimeStretchSettings& inSettings = {});

/// The same for inNumFrames frames of inNumChannels interleaved channels.
VOREL_API ProcessedAudio TimeStretch(const float* inInterleaved, std::size_t inNumFrames,
                                     unsigned int inNumChannels, double inRatio,
                                     const TimeStretchSettings& inSettings = {});

/// Where input frame 0 appears in a time scaler's output, in output frames:
/// 0, since the scaler aligns its output with its input (it asks for more
/// input on the first request instead). NaN for a ratio outside [0.1, 10].
VOREL_API double GetTimeScalerLatency(double inRatio);

} // namespace VL::Kit
