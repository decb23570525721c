#include "Qel/Allocator.h"

#include <cstdlib>
#include <new>

namespace Qel
{

void* Allocator::Allocate(std::size_t inSize)
{
    // malloc's blocks are 16-byte aligned on the 64-bit targets we build for.
    void* block = std::malloc(inSize == 0 ? 1 : inSize);
    if (block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}

void Allocator::Dispose(void* inPointer, std::size_t) noexcept
{
    std::free(inPointer);
}

} // namespace Qel
