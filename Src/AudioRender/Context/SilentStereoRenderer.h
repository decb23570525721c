/*
 * Gives the stereo channel type its own silent class, and with it its own shared instance and
 * count.
 */
#pragma once

#include "AudioRender/Context/SilentRenderer.h"

namespace VL
{

class SilentStereoRenderer final
    : public Detail::SilentRendererOf<SilentStereoRenderer, kAudioChannelType_Stereo>
{
public:
    static constexpr InterfaceID kIID{
        0xE27ACC5C, 0x696D, 0x40F5, {0xBC, 0xFD, 0x76, 0xB2, 0x63, 0xDF, 0xB0, 0x18}};

private:
    // Construction and destruction are private, so instances come only from SilentInstance's
    // static storage.
    friend class Detail::SilentInstance<SilentStereoRenderer>;
    SilentStereoRenderer() = default;
    ~SilentStereoRenderer() override = default;
};

} // namespace VL
