#include "Basalt/SmallBlockAllocator.h"

#include <cstdlib>

namespace Basalt
{

// The system allocator already keeps per-size free lists for small blocks and
// per-thread caches; a second layer above it measured no faster.
void* SmallBlockAllocator::Allocate(std::size_t inSize)
{
    void* block = std::malloc(inSize == 0 ? 1 : inSize);
    if (block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}

void SmallBlockAllocator::Dispose(void* inPointer, std::size_t) noexcept
{
    std::free(inPointer);
}

} // namespace Basalt
