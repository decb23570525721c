/*
 * Gives the mono channel type its own silent class, and with it its own shared instance and count.
 */
#pragma once

#include "AudioRender/Context/SilentRenderer.h"

namespace VL
{

class SilentMonoRenderer final : public Detail::SilentRendererOf<SilentMonoRenderer, kAudioChannelType_Mono>
{
public:
    static constexpr InterfaceID kIID{
        0xAFE5B57B, 0x96A7, 0x45BD, {0x9A, 0x80, 0x75, 0xC4, 0x7A, 0xAB, 0xFC, 0x09}};

private:
    // Lets SilentInstance alone create and destroy the object, since both operations are private.
    friend class Detail::SilentInstance<SilentMonoRenderer>;
    SilentMonoRenderer() = default;
    ~SilentMonoRenderer() override = default;
};

} // namespace VL
