/*
 * Looks up a panner by its pair of layouts in a constant table, after one special case for centred
 * stereo. A pair without a row gives an empty result.
 */
#include "Host/Render/PannerRoute.h"

namespace VL::Host
{

namespace
{

using Input = PannerRoute::Input;

constexpr AudioChannelType kMono = kAudioChannelType_Mono;
constexpr AudioChannelType kStereo = kAudioChannelType_Stereo;
constexpr AudioChannelType k51 = kAudioChannelType_51;
constexpr AudioChannelType k16 = kAudioChannelType_16Channel;

// Each pair of layouts appears once, so the order of the rows does not matter. A k16 source has a
// row only to k16: k16 to kStereo finds nothing.
constexpr PannerRoute kRoutes[] = {
    {kMono, kMono, kPanProcessorType_NoneMono, Input::kNothing},
    {kMono, kStereo, kPanProcessorType_MonoToStereo, Input::kPosition},
    {kMono, k51, kPanProcessorType_MonoTo51, Input::kSurround},
    {kMono, k16, kPanProcessorType_MonoTo16Channel, Input::kAssignment},
    {kStereo, kMono, kPanProcessorType_StereoToMono, Input::kNothing},
    {kStereo, kStereo, kPanProcessorType_StereoToStereo, Input::kPosition},
    {kStereo, k51, kPanProcessorType_StereoTo51, Input::kSurround},
    {kStereo, k16, kPanProcessorType_StereoTo16Channel, Input::kAssignment},
    {k51, kMono, kPanProcessorType_51ToMono, Input::kNothing},
    {k51, kStereo, kPanProcessorType_51ToStereo, Input::kNothing},
    {k51, k51, kPanProcessorType_None51, Input::kNothing},
    {k51, k16, kPanProcessorType_51To16Channel, Input::kAssignment},
    {k16, k16, kPanProcessorType_None16Channel, Input::kNothing},
};

// Kept out of the table, where its pair already stands with kPosition.
constexpr PannerRoute kCentredStereo{kStereo, kStereo, kPanProcessorType_NoneStereo, Input::kNothing};

} // namespace

std::optional<PannerRoute> PannerRoute::Find(AudioChannelType inFrom, AudioChannelType inTo, bool inCentred)
{
    // Tested before the table, whose stereo row would otherwise match and ask for a position.
    // Other pairs ignore inCentred: mono to stereo still takes a position.
    if (inCentred && inFrom == kStereo && inTo == kStereo)
    {
        return kCentredStereo;
    }
    for (const PannerRoute& route : kRoutes)
    {
        if (route.mFrom == inFrom && route.mTo == inTo)
        {
            return route;
        }
    }
    return std::nullopt;
}

} // namespace VL::Host
