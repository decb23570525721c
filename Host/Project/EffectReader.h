#pragma once

#include "Host/Project/Project.h"

namespace VL::Host
{

class JsonNode;

// Reads one entry of a track's "effects": a built-in effect ({"type": ...}
// and the settings its type takes, a filter's frequency below the project's
// Nyquist), or an installed LV2 plugin ({"lv2": URI, "controls": ...,
// "bypass": ...}) checked against its description. A broken rule throws a
// LoadFailure (Host/Project/JsonNode.h) at the value's JSON pointer.
class EffectReader
{
public:
    // inNumChannels: the track's, which the plugin's audio ports must map onto.
    static EffectSpec Read(const JsonNode& inNode, double inSampleRate, unsigned int inNumChannels);

private:
    static EffectSpec ReadBuiltIn(const JsonNode& inNode, double inSampleRate);
    static EffectSpec ReadLv2(const JsonNode& inNode, unsigned int inNumChannels);
};

} // namespace VL::Host
