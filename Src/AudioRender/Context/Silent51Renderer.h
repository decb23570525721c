/*
 * Gives the 5.1 channel type its own silent class, and with it its own shared instance and count.
 */
#pragma once

#include "AudioRender/Context/SilentRenderer.h"

namespace VL
{

class Silent51Renderer final : public Detail::SilentRendererOf<Silent51Renderer, kAudioChannelType_51>
{
public:
    static constexpr InterfaceID kIID{
        0xC29C1975, 0xAA35, 0x4140, {0xA4, 0x74, 0x80, 0xFC, 0xF0, 0xA4, 0x69, 0x77}};

private:
    // SilentInstance constructs and destroys the object in static storage, so it needs the private
    // constructor and destructor.
    friend class Detail::SilentInstance<Silent51Renderer>;
    Silent51Renderer() = default;
    ~Silent51Renderer() override = default;
};

} // namespace VL
