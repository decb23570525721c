#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"

#include <algorithm>

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/CompensatingDelayOwnerMixin";
} // namespace

namespace VL
{

int CompensatingDelayOwnerMixin::InitProcessDelays(unsigned int inCount, unsigned int inMaxBufferSize,
                                                   unsigned int inNumChannels)
{
    // Delays that survive a resize keep their ring and amount, because Init replaces only the
    // output buffer.
    mProcessDelays.resize(inCount);
    for (CompensatingDelay& delay : mProcessDelays)
    {
        delay.Init(inMaxBufferSize, inNumChannels);
    }
    return 0;
}

void CompensatingDelayOwnerMixin::SetProcessDelays(const std::vector<DelayDependency>& inDependencies)
{
    VL_REQUIRE(inDependencies.size() == mProcessDelays.size(), kReportedSource, 82);
    // A plan of the wrong length must not be read or applied past either end.
    const std::size_t count = std::min(inDependencies.size(), mProcessDelays.size());
    for (std::size_t k = 0; k < count; ++k)
    {
        mProcessDelays[k].SetDelay(inDependencies[k].mDelay);
    }
    if (!mProcessDelays.empty())
    {
        mProcessDelays.back().SetInPlace();
    }
}

void CompensatingDelayOwnerMixin::CopyProcessDelays(const CompensatingDelayOwnerMixin& inOther)
{
    // Fresh delays, so that nothing of an earlier setting survives.
    mProcessDelays.assign(inOther.mProcessDelays.size(), CompensatingDelay());
    // front() below needs at least one element.
    if (inOther.mProcessDelays.empty())
    {
        return;
    }
    const CompensatingDelay& first = inOther.mProcessDelays.front();
    for (CompensatingDelay& delay : mProcessDelays)
    {
        delay.Init(first.GetMaxBufferSize(), first.GetNumChannels());
    }
}

} // namespace VL
