#pragma once

#include <string_view>

namespace VL::Host
{

// The project vorel-render plays when it is given none: built-in signals
// only, 12 seconds of stereo at 48 kHz with a crossfade, gain and pan
// automation, a bus fed by a send, a nested sequence used twice and a
// limiter whose latency the other tracks are delayed to match.
class DemoProject
{
public:
    static std::string_view GetText();
    static constexpr std::string_view kName = "demo";
};

} // namespace VL::Host
