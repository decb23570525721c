/*
 * Checks a shared recycler that hands out 16-byte aligned memory blocks and keeps returned ones
 * for reuse. A MemoryBuffer owns its block: RecycleBuffer takes the block back and leaves the
 * buffer empty, the destructor gives it back too, and a move passes it on. The tests follow block
 * addresses and the cached block count to see this. The last one lets several threads mark their
 * blocks and look for foreign marks.
 */
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Qel/MemoryRecycler.h"

namespace Qel
{
namespace
{

bool Is16ByteAligned(const void* inPointer)
{
    // An address is a multiple of 16 when its low four bits are zero: 0x1008 & 15 is 8, so that
    // one fails.
    return (reinterpret_cast<std::uintptr_t>(inPointer) & 15u) == 0;
}

TEST(MemoryRecyclerTest, BlocksAreAlignedLargeEnoughAndEmptyWhenRecycled)
{
    ObjectPtr<MemoryRecycler> recycler = MemoryRecycler::Instance();
    EXPECT_EQ(recycler.Get(), MemoryRecycler::Instance().Get());
    EXPECT_TRUE(recycler->AllocateBuffer(0).IsEmpty());
    // The sizes sit on and next to 16 and 64, where rounding up is most likely to be off by one,
    // and go up to 1 MiB.
    for (std::size_t bytes :
         {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17), std::size_t(64), std::size_t(65),
          std::size_t(1000), std::size_t(4096), std::size_t(1) << 20})
    {
        SCOPED_TRACE(bytes);
        MemoryBuffer buffer = recycler->AllocateBuffer(bytes);
        ASSERT_FALSE(buffer.IsEmpty());
        EXPECT_TRUE(Is16ByteAligned(buffer.GetData()));
        EXPECT_GE(buffer.GetSize(), bytes);
        // Writes every requested byte, so a block that is too small can show up as a memory error.
        std::memset(buffer.GetData(), 0xAB, bytes);
        recycler->RecycleBuffer(buffer);
        EXPECT_TRUE(buffer.IsEmpty());
        EXPECT_EQ(buffer.GetSize(), 0u);
        recycler->RecycleBuffer(buffer); // recycling an empty buffer is harmless
    }
}

TEST(MemoryRecyclerTest, ARecycledBlockIsHandedOutAgain)
{
    MemoryRecycler& recycler = *MemoryRecycler::Instance();
    MemoryBuffer first = recycler.AllocateBuffer(3000);
    void* const block = first.GetData();
    recycler.RecycleBuffer(first);
    MemoryBuffer again = recycler.AllocateBuffer(3000);
    // The same size is asked for right after the block came back, with no other thread allocating
    // in between, so the cached block must be the one returned.
    EXPECT_EQ(again.GetData(), block);
    recycler.RecycleBuffer(again);
    // A buffer going out of scope gives its block back too.
    const std::size_t cached = recycler.GetCachedBlockCount();
    {
        MemoryBuffer scoped = recycler.AllocateBuffer(3000);
        EXPECT_EQ(scoped.GetData(), block);
        // The block left the cache while scoped owns it, and the count is back to its old value
        // once scoped is gone.
        EXPECT_EQ(recycler.GetCachedBlockCount(), cached - 1);
    }
    EXPECT_EQ(recycler.GetCachedBlockCount(), cached);
    // Moving hands the block over without copying it.
    MemoryBuffer source = recycler.AllocateBuffer(3000);
    MemoryBuffer target = std::move(source);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(target.GetData(), block);
}

TEST(MemoryRecyclerTest, ThreadsAllocateAndRecycleConcurrently)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the test reads them after the joins, so plain
    // ints are enough.
    std::vector<int> corrupted(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t, &corrupted]
            {
                MemoryRecycler& recycler = *MemoryRecycler::Instance();
                // Seeded with the thread number, so each run of the test asks for the same sizes.
                std::mt19937 engine(static_cast<unsigned int>(t));
                std::vector<MemoryBuffer> held;
                for (int round = 0; round < kRounds; ++round)
                {
                    // 16 to 5015 bytes, so blocks of many sizes are in use at once.
                    const std::size_t bytes = 16 + engine() % 5000;
                    MemoryBuffer buffer = recycler.AllocateBuffer(bytes);
                    if (!Is16ByteAligned(buffer.GetData()))
                    {
                        ++corrupted[t];
                    }
                    std::memset(buffer.GetData(), t + 1, bytes);
                    held.push_back(std::move(buffer));
                    // Holding eight buffers back keeps blocks of all threads in use side by side;
                    // recycling at once would hardly give a double hand-out time to show.
                    if (held.size() > 8)
                    {
                        // Every byte still carries this thread's mark: no block
                        // was handed to two owners at once.
                        MemoryBuffer& oldest = held.front();
                        const auto* bytesOf = static_cast<const unsigned char*>(oldest.GetData());
                        for (std::size_t i = 0; i < oldest.GetSize(); ++i)
                        {
                            if (bytesOf[i] != static_cast<unsigned char>(t + 1))
                            {
                                ++corrupted[t];
                                break;
                            }
                        }
                        recycler.RecycleBuffer(oldest);
                        held.erase(held.begin());
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(corrupted[t], 0) << "thread " << t;
    }
}

} // namespace
} // namespace Qel
