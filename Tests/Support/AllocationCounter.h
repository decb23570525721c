#pragma once

#include <cstddef>

namespace VL::Test
{

// Counts the heap allocations (operator new, malloc, calloc, realloc,
// aligned_alloc, memalign, posix_memalign) made on the current thread while
// it is alive. The test program replaces the global allocation functions to
// do this; under the sanitizers, which own malloc, only operator new is
// counted.
//
//   AllocationCounter counter;
//   delay.Process(buffer);
//   EXPECT_EQ(counter.GetCount(), 0u);
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t GetCount() const;
    // Starts counting again from zero.
    void Restart();

private:
    std::size_t mStart;
};

// True when malloc-family calls are counted too (not under a sanitizer).
bool AllocationCounterSeesMalloc();

} // namespace VL::Test
