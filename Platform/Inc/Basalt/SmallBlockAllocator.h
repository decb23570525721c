#pragma once

#include <cstddef>
#include <new>

#include "Qel/PlatformExport.h"

namespace Basalt
{

/// Allocator behind every standard container of the engine. Small blocks come
/// from per-size free lists; larger ones straight from the heap.
class VOREL_PLATFORM_API SmallBlockAllocator
{
public:
    /// inSize bytes from the pool.
    static void* Allocate(std::size_t inSize);
    /// Returns a block of inSize bytes to the pool.
    static void Dispose(void* inPointer, std::size_t inSize) noexcept;
};

/// Standard-library allocator on SmallBlockAllocator.
template <class T>
class STLAllocator
{
public:
    /// The element type.
    using value_type = T;

    STLAllocator() noexcept = default;
    template <class U>
    /// Converts from the allocator of another type.
    STLAllocator(const STLAllocator<U>&) noexcept
    {
    }

    /// Room for inCount elements.
    T* allocate(std::size_t inCount)
    {
        if (inCount > std::size_t(-1) / sizeof(T))
        {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(SmallBlockAllocator::Allocate(inCount * sizeof(T)));
    }

    /// Frees room for inCount elements.
    void deallocate(T* inPointer, std::size_t inCount) noexcept
    {
        SmallBlockAllocator::Dispose(inPointer, inCount * sizeof(T));
    }

    template <class U>
    /// Always equal: the pool is shared.
    friend bool operator==(const STLAllocator&, const STLAllocator<U>&) noexcept
    {
        return true;
    }
};

} // namespace Basalt
