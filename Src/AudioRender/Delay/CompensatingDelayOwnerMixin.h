#pragma once

#include <cstddef>
#include <vector>

#include "AudioRender/Delay/CompensatingDelay.h"
#include "AudioRender/DelayDependency.h"
#include "Basalt/SmallBlockAllocator.h"
#include "VorelTypes.h"

namespace VL
{

// Base of the clip and mix tracks: one compensating delay per send, then one
// for the track's output (the last, which runs in place). The track group
// sets the amounts once from the track's plan. Counting and QueryInterface
// come from the concrete class; listed as a base of Detail::RefCountedObject
// it answers its own identifier at this sub-object.
class CompensatingDelayOwnerMixin : public QelUnknown
{
public:
    static constexpr InterfaceID kIID{
        0xBD9C87EC, 0xF17F, 0x421F, {0xB1, 0x42, 0xD3, 0x11, 0x71, 0x73, 0xA2, 0x48}};

    ~CompensatingDelayOwnerMixin() override = default;

    // inCount delays (sends + 1), each for blocks of inMaxBufferSize frames of
    // inNumChannels channels. Returns 0.
    int InitProcessDelays(unsigned int inCount, unsigned int inMaxBufferSize, unsigned int inNumChannels);
    // Entry k of the plan sets delay k; the last delay then runs in place. A
    // plan of another length is reported, and only the entries both have are
    // applied.
    void SetProcessDelays(const std::vector<DelayDependency>& inDependencies);
    // As many delays as inOther, of the shape of its first, all inactive and
    // none in place (for the tracks' Clone).
    void CopyProcessDelays(const CompensatingDelayOwnerMixin& inOther);

    std::size_t GetProcessDelayCount() const noexcept { return mProcessDelays.size(); }
    CompensatingDelay& GetProcessDelay(std::size_t inIndex) { return mProcessDelays[inIndex]; }
    CompensatingDelay& GetOutputDelay() { return mProcessDelays.back(); }

protected:
    CompensatingDelayOwnerMixin() = default;

private:
    std::vector<CompensatingDelay, Basalt::STLAllocator<CompensatingDelay>> mProcessDelays;
};

} // namespace VL
