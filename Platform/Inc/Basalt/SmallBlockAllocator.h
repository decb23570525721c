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
    static void* Allocate(std::size_t inSize);
    static void Dispose(void* inPointer, std::size_t inSize) noexcept;
};

/// Standard-library allocator on SmallBlockAllocator.
template <class T>
class STLAllocator
{
public:
    using value_type = T;

    STLAllocator() noexcept = default;
    template <class U>
    STLAllocator(const STLAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t inCount)
    {
        if (inCount > std::size_t(-1) / sizeof(T))
        {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(SmallBlockAllocator::Allocate(inCount * sizeof(T)));
    }

    void deallocate(T* inPointer, std::size_t inCount) noexcept
    {
        SmallBlockAllocator::Dispose(inPointer, inCount * sizeof(T));
    }

    template <class U>
    friend bool operator==(const STLAllocator&, const STLAllocator<U>&) noexcept
    {
        return true;
    }
};

} // namespace Basalt
