#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "AudioRender/IAudioGenerator.h"
#include "Basalt/SmallBlockAllocator.h"
#include "VorelTypes.h"

namespace VL
{

/// Which channel of one input's block feeds which channel of a clip: output
/// channel index -> input channel index. Only the low 32 bits of each index
/// are used.
using AudioClipChannelMap = std::map<uint64_t, uint64_t, std::less<uint64_t>,
                                     Basalt::STLAllocator<std::pair<const uint64_t, uint64_t>>>;

/// A clip's inputs, each with its channel map. Inputs are visited in key order
/// (the order of the InterfaceRefs), not in the order the map was filled.
using AudioClipInputMap =
    std::map<InterfaceRef<IAudioGenerator>, AudioClipChannelMap, std::less<InterfaceRef<IAudioGenerator>>,
             Basalt::STLAllocator<std::pair<const InterfaceRef<IAudioGenerator>, AudioClipChannelMap>>>;

} // namespace VL
