/*
 * Walks the plugins the LV2 world lists and prints one line of tab-separated fields for each,
 * creating an effect where a latency can be measured.
 */
#include "PluginList.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "Host/Effect/Lv2Effect.h"
#include "Host/Effect/Lv2World.h"

namespace VL::Host
{

namespace
{

// Gives text such as "gain [0, 2] = 1". NaN marks a value the port lacks: the range needs both
// bounds, while the default shows with or without them.
std::string Range(const Lv2Port& inPort)
{
    std::ostringstream text;
    text << inPort.mSymbol;
    if (!std::isnan(inPort.mMinimum) && !std::isnan(inPort.mMaximum))
    {
        text << " [" << inPort.mMinimum << ", " << inPort.mMaximum << "]";
    }
    if (!std::isnan(inPort.mDefault))
    {
        text << " = " << inPort.mDefault;
    }
    return text.str();
}

} // namespace

int PluginList::Print()
{
    for (const Lv2PluginInfo& plugin : Lv2World::Get().List())
    {
        // Index 0 collects the input ports, 1 the outputs.
        std::string audio[2];
        std::string controls;
        for (const Lv2Port& port : plugin.mPorts)
        {
            if (port.mKind == Lv2Port::Kind::kAudio)
            {
                std::string& list = audio[port.mIsInput ? 0 : 1];
                list += (list.empty() ? "" : " ") + port.mSymbol;
            }
            else if (port.mKind == Lv2Port::Kind::kControl && port.mIsInput)
            {
                controls += (controls.empty() ? "" : ", ") + Range(port);
            }
        }
        std::string latency = "none";
        if (plugin.mLatencyPort)
        {
            // The port's name stands even when no measurement follows.
            latency = "port '" + plugin.mPorts[*plugin.mLatencyPort].mSymbol + "'";
            const unsigned int channels = static_cast<unsigned int>(plugin.GetAudioPorts(true).size());
            // Measuring takes a live effect, so it is tried only when there are channels and the
            // plugin can be instanced for that many.
            if (channels > 0 && plugin.GetInstancesFor(channels))
            {
                // A plugin that fails to create just goes without a figure, and the listing
                // continues.
                if (Outcome<InterfaceRef<Lv2Effect>> effect =
                        Lv2Effect::Create(plugin.mUri, channels, 48000.0))
                {
                    latency += ", " + std::to_string((*effect)->MeasureLatency()) + " frames at 48 kHz";
                }
            }
        }
        // A "-" fills an empty field, so each line has the same number of columns.
        std::printf("%s\t%s\tin: %s\tout: %s\tcontrols: %s\tlatency: %s\n", plugin.mUri.c_str(),
                    plugin.mName.c_str(), audio[0].empty() ? "-" : audio[0].c_str(),
                    audio[1].empty() ? "-" : audio[1].c_str(), controls.empty() ? "-" : controls.c_str(),
                    latency.c_str());
    }
    return 0;
}

} // namespace VL::Host
