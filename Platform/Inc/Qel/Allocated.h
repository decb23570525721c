#pragma once

#include <cstddef>
#include <new>

#include "Qel/Allocator.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// Base class whose instances created with new come from the Allocator.
template <class T>
class Allocated
{
public:
    /// From the Allocator.
    static void* operator new(std::size_t inSize) { return Allocator::Allocate(inSize); }
    /// Back to the Allocator.
    static void operator delete(void* inPointer, std::size_t inSize) noexcept
    {
        Allocator::Dispose(inPointer, inSize);
    }
    /// Placement: constructs at inPlace.
    static void* operator new(std::size_t, void* inPlace) noexcept { return inPlace; }
    /// Pairs with the placement new; frees nothing.
    static void operator delete(void*, void*) noexcept {}
};

/// Base class of private implementation objects.
class VOREL_PLATFORM_API Impl
{
public:
    /// Destroyed through the base.
    virtual ~Impl();
};

} // namespace Qel
