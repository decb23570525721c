#pragma once

namespace VL::Host
{

// --list-plugins: one line per installed LV2 plugin on stdout: URI, name,
// audio ports, control inputs with their ranges and defaults, latency
// (measured at 48 kHz with the defaults, for plugins that report one and can
// run here).
class PluginList
{
public:
    // Returns the exit status.
    static int Print();
};

} // namespace VL::Host
