#pragma once

#include <cstddef>

namespace Qel
{

// General allocation of counted objects and counts. Blocks are 16-byte
// aligned. Allocate raises std::bad_alloc when memory is exhausted.
class Allocator
{
public:
    static void* Allocate(std::size_t inSize);
    static void Dispose(void* inPointer, std::size_t inSize) noexcept;
};

} // namespace Qel
