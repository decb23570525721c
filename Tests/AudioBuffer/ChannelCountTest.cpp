/*
 * Checks the mapping from channel layout to channel count, where Any, None and the raw values 6
 * and -3 give 0, and checks that the buffer operations used per rendered block make no allocation
 * once their buffers and views are set up.
 */
#include <gtest/gtest.h>

#include "Support/AllocationCounter.h"
#include "Vorel.h"

namespace VL
{
namespace
{

TEST(ChannelCountTest, EveryLayoutHasItsCount)
{
    struct Case
    {
        AudioChannelType mType;
        unsigned int mChannels;
    };
    const Case cases[] = {
        {kAudioChannelType_Mono, 1},
        {kAudioChannelType_Stereo, 2},
        {kAudioChannelType_51, 6},
        {kAudioChannelType_16Channel, 16},
        {kAudioChannelType_4Channel, 4},
        {kAudioChannelType_8Channel, 8},
        {kAudioChannelType_Any, 0},
        {kAudioChannelType_None, 0},
        {static_cast<AudioChannelType>(6), 0},
        {static_cast<AudioChannelType>(-3), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mType));
        EXPECT_EQ(GetNumChannels(c.mType), c.mChannels);
    }
}

// What renderers do per block with views and buffers prepared at creation.
TEST(AudioBufferRenderPathTest, BlockOperationsOnPreparedViewsAllocateNothing)
{
    AudioBuffer block;
    block.Init(2, 1024);
    block.Zero();
    AudioBuffer source;
    source.Init(2, 1024);
    source.ClearSilent();
    AudioSubBuffer tail;
    tail.Init(2);
    AudioBufferChannel left;

    // Counting starts after the Init calls, which may allocate; only the block operations below
    // are measured.
    VL::Test::AllocationCounter counter;
    tail.Assign(block, 100);
    tail.ShiftOffset(3);
    tail.Mix(source);
    tail *= 0.5f;
    tail.CopyFromScale(source, 0.25f);
    tail.Zero();
    left.Assign(block, 0);
    left.Mix(source);
    left.Reverse();
    // The block shrinks to 512 frames and then takes from a 1024-frame source, and neither step
    // may allocate.
    block.SetNumFrames(512);
    block.CopyFrom(source);
    EXPECT_EQ(counter.GetCount(), 0u);
}

} // namespace
} // namespace VL
