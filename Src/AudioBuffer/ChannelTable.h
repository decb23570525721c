#pragma once

#include <cstddef>

#include "Qel/MemoryRecycler.h"

namespace VL::Detail
{

// Replaces ioTable by a table of inNumChannels null channel pointers from the
// memory recycler (the old table goes back) and returns it; null for none.
inline float** RemakeChannelTable(Qel::MemoryBuffer& ioTable, unsigned int inNumChannels)
{
    Qel::MemoryRecycler& recycler = *Qel::MemoryRecycler::Instance().Get();
    recycler.RecycleBuffer(ioTable);
    if (inNumChannels == 0)
    {
        return nullptr;
    }
    ioTable = recycler.AllocateBuffer(sizeof(float*) * inNumChannels);
    auto** table = static_cast<float**>(ioTable.GetData());
    for (unsigned int channel = 0; channel < inNumChannels; ++channel)
    {
        table[channel] = nullptr;
    }
    return table;
}

inline void ReleaseChannelTable(Qel::MemoryBuffer& ioTable) noexcept
{
    Qel::MemoryRecycler::Instance()->RecycleBuffer(ioTable);
}

} // namespace VL::Detail
