#include "Support/ReadAheadCache.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Support/AllocationCounter.h"

namespace VL::Test
{
namespace
{

// Frame f of channel c, exact in float and never 0.
float ValueAt(unsigned int inChannel, int64_t inFrame)
{
    return static_cast<float>(inChannel + 1) * 4096.0f + static_cast<float>(inFrame % 2048);
}

void Produce(int64_t inFirst, unsigned int inFrames, float* const* outChannels)
{
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            outChannels[c][i] = ValueAt(c, inFirst + i);
        }
    }
}

TEST(ReadAheadCacheTest, ServesWhatWasFilledAndSilenceForTheRest)
{
    ReadAheadCache cache(2, 64, 3);
    // Frames 70 to 129 lie in blocks 1 and 2 (64 to 191).
    cache.Fill(70, 60, Produce);
    AudioBuffer block;
    block.Init(3, 200);
    block.Zero();
    {
        AllocationCounter allocations;
        EXPECT_EQ(cache.Read(20, block), 128u);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_FALSE(block.IsSilent());
    for (unsigned int i = 0; i < 200; ++i)
    {
        const int64_t frame = 20 + i;
        const bool cached = frame >= 64 && frame < 192;
        ASSERT_EQ(block.GetChannel(0)[i], cached ? ValueAt(0, frame) : 0.0f) << i;
        ASSERT_EQ(block.GetChannel(1)[i], cached ? ValueAt(1, frame) : 0.0f) << i;
        // A channel the cache does not hold.
        ASSERT_EQ(block.GetChannel(2)[i], 0.0f) << i;
    }

    // Nothing cached there: silence, flagged.
    block.SetNumFrames(10);
    EXPECT_EQ(cache.Read(-5, block), 0u);
    EXPECT_TRUE(block.IsSilent());
}

TEST(ReadAheadCacheTest, EvictsTheBlockFilledLongestAgo)
{
    ReadAheadCache cache(2, 16, 2);
    cache.Fill(-16, 1, Produce);  // block -1
    cache.Fill(0, 1, Produce);    // block 0
    cache.Fill(-16, 16, Produce); // cached already: no new fill
    cache.Fill(32, 1, Produce);   // block 2 replaces block -1
    AudioBuffer block;
    block.Init(2, 16);
    for (const auto& [first, expected] : {std::pair<int64_t, unsigned int>{-16, 0u}, {0, 16u}, {32, 16u}})
    {
        SCOPED_TRACE(first);
        EXPECT_EQ(cache.Read(first, block), expected);
    }
    EXPECT_EQ(block.GetChannel(1)[3], ValueAt(1, 35));
}

// A reader racing a filler sees every frame either whole from the source or
// as silence, never a block half rewritten (run under ThreadSanitizer too).
TEST(ReadAheadCacheTest, ReaderRacingAFillerSeesWholeBlocks)
{
    ReadAheadCache cache(2, 32, 4);
    cache.Fill(0, 128, Produce);
    std::atomic<bool> stop{false};
    std::thread filler(
        [&]
        {
            for (int64_t round = 0; !stop.load(); ++round)
            {
                cache.Fill((round * 96) % 4096, 96, Produce);
            }
        });
    AudioBuffer block;
    block.Init(2, 48);
    for (int read = 0; read < 20000; ++read)
    {
        const int64_t first = (read * 37) % 4096;
        cache.Read(first, block);
        for (unsigned int i = 0; i < 48; ++i)
        {
            const float sample = block.GetChannel(1)[i];
            ASSERT_TRUE(sample == 0.0f || sample == ValueAt(1, first + i))
                << "read " << read << ", frame " << i;
        }
    }
    stop.store(true);
    filler.join();
}

} // namespace
} // namespace VL::Test
