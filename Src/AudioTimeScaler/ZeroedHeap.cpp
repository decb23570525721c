#include "AudioTimeScaler/ZeroedHeap.h"

#include <cstdlib>
#include <cstring>

namespace VL::Detail
{

void* ZeroedHeap::Allocate(std::size_t inBytes) noexcept
{
    // aligned_alloc needs a multiple of the alignment (and something to hand out).
    const std::size_t rounded = ((inBytes == 0 ? 1 : inBytes) + 15) / 16 * 16;
    void* block = std::aligned_alloc(16, rounded);
    if (block != nullptr)
    {
        std::memset(block, 0, rounded);
    }
    return block;
}

void ZeroedHeap::Free(void* inBlock) noexcept
{
    std::free(inBlock);
}

} // namespace VL::Detail
