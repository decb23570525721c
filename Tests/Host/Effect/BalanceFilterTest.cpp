/*
 * Runs constant blocks through the balance effect and compares single samples exactly, first
 * stereo at several positions, then mono.
 */
#include "Host/Effect/BalanceFilter.h"

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{
namespace
{

TEST(BalanceFilterTest, LowersTheFarSideOfAStereoBlockOnly)
{
    struct Case
    {
        float mPosition;
        float mLeft;
        float mRight;
    };
    // Position 0.5 expects left 1 - 0.5 = 0.5 and right untouched; -3 expects right 0, not 1 - 3 =
    // -2, so the position must clamp.
    for (const Case& c : {Case{0.0f, 1.0f, 1.0f}, Case{0.5f, 0.5f, 1.0f}, Case{-0.25f, 1.0f, 0.75f},
                          Case{1.0f, 0.0f, 1.0f}, Case{-3.0f, 1.0f, 0.0f}})
    {
        SCOPED_TRACE(c.mPosition);
        BalanceFilter balance;
        balance.SetParameter(0, c.mPosition);
        AudioBuffer block;
        block.Init(2, 3);
        for (unsigned int i = 0; i < 3; ++i)
        {
            block.GetChannel(0)[i] = block.GetChannel(1)[i] = 1.0f;
        }
        balance.Process(block);
        EXPECT_EQ(block.GetChannel(0)[2], c.mLeft);
        EXPECT_EQ(block.GetChannel(1)[2], c.mRight);
    }
    // Hard right would silence channel 0 of a stereo block, so an unchanged 0.5 proves mono is
    // exempt.
    BalanceFilter balance(1.0f);
    AudioBuffer mono;
    mono.Init(1, 2);
    mono.GetChannel(0)[0] = mono.GetChannel(0)[1] = 0.5f;
    balance.Process(mono);
    EXPECT_EQ(mono.GetChannel(0)[1], 0.5f);
}

} // namespace
} // namespace VL::Host
