#pragma once

#include <cstdint>
#include <optional>

#include "AudioRender/IAudioFilter.h"
#include "Host/Effect/EffectParameters.h"
#include "Host/Project/Project.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// One of a track's effects as the project describes it, made ready for a
// filter renderer: the effect, the parameters it builds for itself, and the
// delay it adds.
struct TrackEffect
{
    InterfaceRef<IAudioFilter> mFilter;
    // In the effect's own order; the bypass switch the renderer takes first
    // is the caller's.
    EffectParameters mParameters;
    // Frames; 0 when the effect is bypassed.
    unsigned int mLatencyFrames = 0;
    // How many frames of the same input bring two of its states together
    // (the effect's GetSettleFrames); empty where the effect cannot say (a
    // plugin).
    std::optional<int64_t> mSettleFrames;

    // For a track of inChannels at inSampleRate. Errors: an LV2 plugin that
    // cannot be instantiated, as the plugin loader says (with no place).
    static Outcome<TrackEffect> Make(const EffectSpec& inEffect, unsigned int inChannels,
                                     const FrameRate& inSampleRate);
};

} // namespace VL::Host
