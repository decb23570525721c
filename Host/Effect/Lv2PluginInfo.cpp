/*
 * Answers questions about a plugin from its list of ports, and decides whether and with how many
 * instances it fits a track. Port numbers returned by the queries are used as positions in mPorts,
 * so each port's mIndex must equal its place in that list.
 */
#include "Host/Effect/Lv2PluginInfo.h"

namespace VL::Host
{

namespace
{

std::string PortList(const Lv2PluginInfo& inInfo, const std::vector<uint32_t>& inPorts)
{
    if (inPorts.empty())
    {
        return "none";
    }
    std::string list;
    for (const uint32_t port : inPorts)
    {
        list += (list.empty() ? "'" : ", '") + inInfo.mPorts[port].mSymbol + "'";
    }
    return list;
}

} // namespace

std::vector<uint32_t> Lv2PluginInfo::GetAudioPorts(bool inInputs) const
{
    std::vector<uint32_t> ports;
    for (const Lv2Port& port : mPorts)
    {
        if (port.mKind == Lv2Port::Kind::kAudio && port.mIsInput == inInputs)
        {
            ports.push_back(port.mIndex);
        }
    }
    return ports;
}

// The order of this result defines the parameter numbers, in FindControl as well as in Lv2Effect.
std::vector<uint32_t> Lv2PluginInfo::GetControlInputs() const
{
    std::vector<uint32_t> ports;
    for (const Lv2Port& port : mPorts)
    {
        if (port.mKind == Lv2Port::Kind::kControl && port.mIsInput)
        {
            ports.push_back(port.mIndex);
        }
    }
    return ports;
}

std::optional<unsigned int> Lv2PluginInfo::FindControl(const std::string& inSymbol) const
{
    const std::vector<uint32_t> controls = GetControlInputs();
    // The result counts control inputs only. If ports 0 and 1 are audio and 2 and 3 are control
    // inputs, the symbol of port 3 gives 1.
    for (unsigned int i = 0; i < controls.size(); ++i)
    {
        if (mPorts[controls[i]].mSymbol == inSymbol)
        {
            return i;
        }
    }
    return std::nullopt;
}

Outcome<unsigned int> Lv2PluginInfo::GetInstancesFor(unsigned int inChannels) const
{
    for (const Lv2Port& port : mPorts)
    {
        // An optional port of another kind is accepted, as Lv2Effect connects it to null.
        if (port.mKind == Lv2Port::Kind::kOther && !port.mIsOptional)
        {
            return HostError{"LV2 plugin " + Describe() + ": port '" + port.mSymbol +
                                 "' is neither audio nor control and must be connected",
                             ""};
        }
    }
    if (!mMissingFeatures.empty())
    {
        return HostError{
            "LV2 plugin " + Describe() + " requires the feature <" + mMissingFeatures.front() + ">", ""};
    }
    const std::vector<uint32_t> inputs = GetAudioPorts(true);
    const std::vector<uint32_t> outputs = GetAudioPorts(false);
    // Tested before the mono case, so a plugin whose ports match the track runs once: two inputs
    // and two outputs on a stereo track need one instance.
    if (inputs.size() == outputs.size() && inputs.size() == inChannels)
    {
        return 1u;
    }
    // One instance per channel: a mono plugin on a track of six channels gives 6. A plugin with
    // two inputs and two outputs on a mono track matches neither case and is refused.
    if (inputs.size() == 1 && outputs.size() == 1)
    {
        return inChannels;
    }
    return HostError{"LV2 plugin " + Describe() + ": audio inputs " + PortList(*this, inputs) +
                         " and outputs " + PortList(*this, outputs) + " do not map onto a track of " +
                         std::to_string(inChannels) + (inChannels == 1 ? " channel" : " channels"),
                     ""};
}

std::string Lv2PluginInfo::Describe() const
{
    return "'" + mName + "' <" + mUri + ">";
}

} // namespace VL::Host
