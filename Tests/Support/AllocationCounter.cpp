/*
 * Replaces the global allocation functions of the test program so that heap use can be counted per
 * thread. The malloc family adds to a thread-local tally and forwards to glibc's own entry points;
 * operator new goes through that family, and delete ends in free. An AllocationCounter only
 * remembers the tally at its start and reports the difference. Under a sanitizer the malloc
 * replacements are left out and operator new does the counting itself.
 */
#include "Support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VL_TEST_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature check is nested because a preprocessor without __has_feature could not parse the
// call in the outer condition.
#define VL_TEST_COUNT_MALLOC 0
#endif
#endif
#ifndef VL_TEST_COUNT_MALLOC
#define VL_TEST_COUNT_MALLOC 1
#endif

namespace
{
// Plain thread-local counter: constant-initialised, so safe to touch from
// allocations that happen before main or during thread start-up.
thread_local std::size_t tAllocations = 0;
} // namespace

#if VL_TEST_COUNT_MALLOC
// The replacements call these glibc names because calling malloc from within malloc would recurse
// without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

extern "C" void* malloc(std::size_t inSize)
{
    ++tAllocations;
    return __libc_malloc(inSize);
}

extern "C" void* calloc(std::size_t inCount, std::size_t inSize)
{
    ++tAllocations;
    return __libc_calloc(inCount, inSize);
}

extern "C" void* realloc(void* inPointer, std::size_t inSize)
{
    // Each call counts, even one that resizes a block in place.
    ++tAllocations;
    return __libc_realloc(inPointer, inSize);
}

extern "C" void free(void* inPointer)
{
    // Releases leave the tally alone, so a block that is allocated and freed still counts as one.
    __libc_free(inPointer);
}

// The aligned forms too: the memory recycler takes its sample storage with
// aligned_alloc, and an uncounted first allocation there would let a render
// path that allocates pass for one that does not.
extern "C" void* aligned_alloc(std::size_t inAlignment, std::size_t inSize)
{
    ++tAllocations;
    return __libc_memalign(inAlignment, inSize);
}

extern "C" void* memalign(std::size_t inAlignment, std::size_t inSize)
{
    ++tAllocations;
    return __libc_memalign(inAlignment, inSize);
}

extern "C" int posix_memalign(void** outBlock, std::size_t inAlignment, std::size_t inSize)
{
    ++tAllocations;
    // Zero and values such as 3 (3 & 2 is not 0) are rejected. The error is the return value, and
    // *outBlock stays untouched on failure. The call has been counted by then.
    if (inAlignment < sizeof(void*) || (inAlignment & (inAlignment - 1)) != 0)
    {
        return EINVAL;
    }
    void* block = __libc_memalign(inAlignment, inSize);
    if (block == nullptr)
    {
        return ENOMEM;
    }
    *outBlock = block;
    return 0;
}
#endif

namespace
{
// With malloc replaced, the std::malloc call below already counts, and counting here too would
// make each new worth two. A size of 0 becomes 1 because malloc(0) may return null, while operator
// new must not.
void* CountedNew(std::size_t inSize)
{
#if !VL_TEST_COUNT_MALLOC
    ++tAllocations;
#endif
    void* block = std::malloc(inSize == 0 ? 1 : inSize);
    if (block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}

void* CountedAlignedNew(std::size_t inSize, std::align_val_t inAlignment)
{
#if !VL_TEST_COUNT_MALLOC
    ++tAllocations;
#endif
    const std::size_t alignment = static_cast<std::size_t>(inAlignment);
    // C11 aligned_alloc asked for a size that is a multiple of the alignment, so 100 bytes at 64
    // become (100 + 63) / 64 * 64 = 128. A zero size stays 0 here and is raised to one full
    // alignment on the next line.
    const std::size_t size = (inSize + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, size == 0 ? alignment : size);
    if (block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}
} // namespace

void* operator new(std::size_t inSize)
{
    return CountedNew(inSize);
}
void* operator new[](std::size_t inSize)
{
    return CountedNew(inSize);
}
void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so a bad_alloc that escaped would end the program.
    try
    {
        return CountedNew(inSize);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept
{
    try
    {
        return CountedNew(inSize);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t inSize, std::align_val_t inAlignment)
{
    return CountedAlignedNew(inSize, inAlignment);
}
void* operator new[](std::size_t inSize, std::align_val_t inAlignment)
{
    return CountedAlignedNew(inSize, inAlignment);
}
void operator delete(void* inPointer) noexcept
{
    std::free(inPointer);
}
void operator delete[](void* inPointer) noexcept
{
    std::free(inPointer);
}
void operator delete(void* inPointer, std::size_t) noexcept
{
    std::free(inPointer);
}
void operator delete[](void* inPointer, std::size_t) noexcept
{
    std::free(inPointer);
}
// Blocks from aligned_alloc are released with plain free, so the alignment and size arguments can
// be ignored.
void operator delete(void* inPointer, std::align_val_t) noexcept
{
    std::free(inPointer);
}
void operator delete[](void* inPointer, std::align_val_t) noexcept
{
    std::free(inPointer);
}
void operator delete(void* inPointer, std::size_t, std::align_val_t) noexcept
{
    std::free(inPointer);
}
void operator delete[](void* inPointer, std::size_t, std::align_val_t) noexcept
{
    std::free(inPointer);
}

namespace VL::Test
{

// The tally is never reset, so several counters may overlap on one thread. A counter must be read
// on the thread that created it, as another thread has its own tally.
AllocationCounter::AllocationCounter() : mStart(tAllocations) {}

AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::GetCount() const
{
    return tAllocations - mStart;
}

void AllocationCounter::Restart()
{
    mStart = tAllocations;
}

bool AllocationCounterSeesMalloc()
{
    return VL_TEST_COUNT_MALLOC != 0;
}

} // namespace VL::Test
