#pragma once

/// @file
/// Sample-rate conversion of a whole signal in one call.

#include <cstddef>

#include "Kit/ProcessedAudio.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// Converts a whole signal from inSourceRate to inDestinationRate and returns
/// ceil(frames x destination / source) frames of every channel, output frame 0
/// lying on input frame 0. inQuality picks the converter: draft linear, low
/// and medium cubic, high the windowed sinc, max the high-quality windowed
/// sinc; at high and max the exact 1:2 and 2:3 raisers where the rates are in
/// that ratio (their lead of one input frame is taken out). Equal rates copy.
/// Refused, with kResultNotSupported and a reason in mError: rates that are
/// not positive and finite, an invalid quality, channels of unequal length,
/// and at high and max quality rates the windowed sinc does not convert
/// (source / destination outside 0.04 to 16, which it would render as
/// silence) unless the exact raisers take them.
/// Allocates; not for the render thread.
VOREL_API ProcessedAudio Resample(const PlanarAudio& inInput, double inSourceRate, double inDestinationRate,
                                  RenderQuality inQuality = kRenderQuality_Max);

/// The same for inNumFrames frames of inNumChannels interleaved channels.
VOREL_API ProcessedAudio Resample(const float* inInterleaved, std::size_t inNumFrames,
                                  unsigned int inNumChannels, double inSourceRate, double inDestinationRate,
                                  RenderQuality inQuality = kRenderQuality_Max);

/// Where input frame 0 appears, in output frames, in the output of the
/// converter Resample picks for inQuality and these rates when a host drives
/// it itself from its first Process: 0 for the linear, cubic and windowed-sinc
/// resamplers (AudioResamplerFactory::CreateAudioResampler), whose output
/// frame 0 lies on input frame 0; -(destination / source) for the exact 1:2
/// and 2:3 raisers (CreateSpecializedResampler, at high and max quality),
/// whose output frame 0 lies on input frame 1: one frame of silence before the
/// input cancels it, as Resample does. NaN for rates that are not positive and
/// finite or an invalid quality.
VOREL_API double GetResamplerLatency(RenderQuality inQuality, double inSourceRate, double inDestinationRate);

} // namespace VL::Kit
