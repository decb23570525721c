#pragma once

#include <cstddef>

#include "Qel/PlatformExport.h"

namespace Qel
{

/// General allocation of counted objects and counts. Blocks are 16-byte
/// aligned. Allocate raises std::bad_alloc when memory is exhausted.
class VOREL_PLATFORM_API Allocator
{
public:
    /// inSize bytes.
    static void* Allocate(std::size_t inSize);
    /// Frees a block of inSize bytes.
    static void Dispose(void* inPointer, std::size_t inSize) noexcept;
};

} // namespace Qel
