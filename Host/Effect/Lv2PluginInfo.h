#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// One port of an installed LV2 plugin, as its description gives it.
struct Lv2Port
{
    enum class Kind
    {
        kAudio,
        kControl,
        kOther // CV, atom, event: ports this host does not feed
    };

    uint32_t mIndex = 0;
    std::string mSymbol;
    std::string mName;
    Kind mKind = Kind::kOther;
    bool mIsInput = true;
    // The plugin runs with the port left unconnected.
    bool mIsOptional = false;
    // A NaN where the description gives no value.
    float mMinimum = 0.0f;
    float mMaximum = 0.0f;
    float mDefault = 0.0f;
};

// What an installed LV2 plugin is: its identity, ports and latency port. Plain
// data, read from the plugin's description without loading its code.
struct Lv2PluginInfo
{
    std::string mUri;
    std::string mName;
    std::vector<Lv2Port> mPorts; // by port index
    std::optional<uint32_t> mLatencyPort;
    // Features the plugin requires that this host does not offer.
    std::vector<std::string> mMissingFeatures;

    std::vector<uint32_t> GetAudioPorts(bool inInputs) const;
    // The control inputs in port order: effect parameter i is the i-th.
    std::vector<uint32_t> GetControlInputs() const;
    // The effect parameter number of the control input inSymbol.
    std::optional<unsigned int> FindControl(const std::string& inSymbol) const;

    // How many instances serve a track of inChannels channels: one when the
    // plugin has an audio input and output per channel, one per channel when
    // it is mono. An error names the plugin and the ports that do not fit.
    Outcome<unsigned int> GetInstancesFor(unsigned int inChannels) const;

    // "'Simple amplifier' <http://...>", the way messages name a plugin.
    std::string Describe() const;
};

} // namespace VL::Host
