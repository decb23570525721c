#include <cerrno>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "Qel/MemoryRecycler.h"
#include "Support/AllocationCounter.h"

namespace VL::Test
{
namespace
{

// Keeps the compiler from eliding an allocation and its release as a pair.
void* volatile gSink = nullptr;

// Every way a render path could reach the heap must show in the count, or an
// "allocates nothing" test proves nothing.
TEST(AllocationCounterTest, CountsEveryAllocationFunction)
{
    struct Case
    {
        const char* mName;
        bool mNeedsMalloc;
        void (*mAllocate)();
    };
    const Case cases[] = {
        {"new", false,
         []
         {
             gSink = new int(1);
             delete static_cast<int*>(gSink);
         }},
        {"aligned new", false,
         []
         {
             gSink = ::operator new(64, std::align_val_t(64));
             ::operator delete(gSink, std::align_val_t(64));
         }},
        {"malloc", true,
         []
         {
             gSink = std::malloc(24);
             std::free(gSink);
         }},
        {"calloc", true,
         []
         {
             gSink = std::calloc(3, 8);
             std::free(gSink);
         }},
        {"realloc", true,
         []
         {
             gSink = std::realloc(nullptr, 40);
             std::free(gSink);
         }},
        {"aligned_alloc", true,
         []
         {
             gSink = std::aligned_alloc(16, 64);
             std::free(gSink);
         }},
        {"posix_memalign", true,
         []
         {
             void* block = nullptr;
             EXPECT_EQ(posix_memalign(&block, 32, 100), 0);
             gSink = block;
             std::free(gSink);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        if (c.mNeedsMalloc && !AllocationCounterSeesMalloc())
        {
            continue;
        }
        AllocationCounter counter;
        c.mAllocate();
        EXPECT_EQ(counter.GetCount(), 1u);
    }

    if (AllocationCounterSeesMalloc())
    {
        void* rejected = nullptr;
        EXPECT_EQ(posix_memalign(&rejected, 3, 16), EINVAL);
        EXPECT_EQ(rejected, nullptr);
    }
}

// The sample storage of every buffer comes from the memory recycler, which
// lives in the platform library: its fresh blocks must be counted as well.
TEST(AllocationCounterTest, SeesTheRecyclersFreshBlocks)
{
    if (!AllocationCounterSeesMalloc())
    {
        GTEST_SKIP() << "the sanitizer owns malloc";
    }
    // More blocks at once than one size class keeps, so at least one is new.
    constexpr int kBlocks = 256;
    Qel::MemoryBuffer blocks[kBlocks];
    AllocationCounter counter;
    for (Qel::MemoryBuffer& block : blocks)
    {
        block = Qel::MemoryRecycler::Instance()->AllocateBuffer(64);
    }
    EXPECT_GE(counter.GetCount(), 1u);
    for (Qel::MemoryBuffer& block : blocks)
    {
        Qel::MemoryRecycler::Instance()->RecycleBuffer(block);
    }
}

} // namespace
} // namespace VL::Test
