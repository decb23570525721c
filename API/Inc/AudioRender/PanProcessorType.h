/*
 * Numbers the panners by input and output layout; the two creators accept separate ranges and
 * answer kResultNotSupported for each other's values.
 */
#pragma once

#include <cstdint>

namespace VL
{

/// Selects the panner CreateAudioPanProcessorRenderer (0 to 10) or
/// CreateDirectAudioPanProcessorRenderer (11 to 13) builds.
enum PanProcessorType : int32_t
{
    kPanProcessorType_NoneMono = 0,
    kPanProcessorType_NoneStereo = 1,
    kPanProcessorType_None51 = 2,
    kPanProcessorType_None16Channel = 3,
    // This balance and MonoToStereo each read one automated parameter, x.
    kPanProcessorType_StereoToStereo = 4,
    kPanProcessorType_MonoToStereo = 5,
    kPanProcessorType_StereoToMono = 6,
    kPanProcessorType_MonoTo51 = 7,
    kPanProcessorType_StereoTo51 = 8,
    kPanProcessorType_51ToMono = 9,
    kPanProcessorType_51ToStereo = 10,
    // From here on a channel table replaces automation: with {4, 5}, input 0 goes to output 4 and
    // input 1 to output 5, without gain.
    kPanProcessorType_MonoTo16Channel = 11,
    kPanProcessorType_StereoTo16Channel = 12,
    kPanProcessorType_51To16Channel = 13
};

} // namespace VL
