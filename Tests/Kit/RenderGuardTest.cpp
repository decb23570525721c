/*
 * Checks that RenderGuard turns an exception inside a render into silence and a result code, and
 * keeps its text until it is collected. One guard wraps a generator that the test switches between
 * sound and failure, so the stored text and the failure count carry over and the order of the
 * steps matters. A second guard without a generator must report its failure in the same way.
 */
#include "Kit/RenderGuard.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Kit/RefCounted.h"
#include "Support/AllocationCounter.h"
#include "Support/LockCounter.h"

namespace VL::Kit
{
namespace
{

// Renders a constant, or throws what it is told to while mThrow is set.
class Flaky : public RefCounted<Flaky, IAudioGenerator>
{
public:
    static constexpr InterfaceID kIID{
        0x0C6D18B2, 0x5E93, 0x4A7F, {0x82, 0x1B, 0x9D, 0x34, 0xE0, 0x57, 0xA6, 0x2C}};

    InterfaceRef<IAudioGenerator> Clone() override { return {}; }
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange&, bool) override {}
    void Render(const TickTime&, AudioBuffer& ioBuffer, bool) override
    {
        switch (mThrow)
        {
        case 1:
            throw std::runtime_error(mText);
        case 2:
            // An int does not derive from std::exception, so a handler for that type alone would
            // let it through.
            throw 42;
        default:
            break;
        }
        for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
        {
            std::fill_n(ioBuffer.GetChannel(c), ioBuffer.GetNumFrames(), 0.5f);
        }
        ioBuffer.ClearSilent();
    }

    int mThrow = 0;
    // Only the pointer is kept, so the text must outlive the render; the test assigns string
    // literals.
    const char* mText = "";
};

TEST(RenderGuardTest, AFailureInsideIsSilenceAndACodeAndItsTextIsToldOnceLater)
{
    const InterfaceRef<Flaky> flaky = MakeRef<Flaky>();
    // The guard and flaky refer to the same object, which lets the test change mThrow between
    // renders.
    RenderGuard guard{InterfaceRef<IAudioGenerator>(flaky.Get())};
    AudioBuffer block;
    block.Init(2, 64);

    {
        // The counters cover a successful render only; the failing renders below throw, and
        // throwing may allocate.
        VL::Test::AllocationCounter allocations;
        VL::Test::LockCounter locks;
        EXPECT_EQ(guard.Render(kTime_Zero, block), kResultSuccess);
        EXPECT_EQ(allocations.GetCount(), 0u);
        EXPECT_EQ(locks.GetCount(), 0u);
    }
    // The last frame of the last channel shows that the whole block was filled.
    EXPECT_EQ(block.GetChannel(1)[63], 0.5f);
    EXPECT_EQ(guard.TakeFailure(), "");

    flaky->mThrow = 1;
    flaky->mText = "the first";
    EXPECT_EQ(guard.Render(kTime_Zero, block), kResultRenderFailed);
    EXPECT_TRUE(block.IsSilent());
    EXPECT_EQ(block.GetChannel(0)[0], 0.0f);
    // A second failure before anyone asked keeps the first text.
    flaky->mText = "the second";
    EXPECT_EQ(guard.Render(kTime_Zero, block), kResultRenderFailed);
    std::string told;
    // The join puts the write to told before the check that reads it.
    std::thread reader([&] { told = guard.TakeFailure(); });
    reader.join();
    EXPECT_EQ(told, "the first");
    EXPECT_EQ(guard.TakeFailure(), "");

    flaky->mThrow = 2;
    EXPECT_EQ(guard.Render(kTime_Zero, block), kResultRenderFailed);
    EXPECT_NE(guard.TakeFailure().find("not a std::exception"), std::string::npos);

    // The graph recovers: the next render is sound again.
    flaky->mThrow = 0;
    EXPECT_EQ(guard.Render(kTime_Zero, block), kResultSuccess);
    EXPECT_EQ(block.GetChannel(0)[0], 0.5f);
    // Three throws: the first, the second and the 42. The one whose text was dropped counts too,
    // and neither collecting the text nor recovering resets the number.
    EXPECT_EQ(guard.GetFailureCount(), 3u);

    RenderGuard empty{InterfaceRef<IAudioGenerator>()};
    EXPECT_EQ(empty.Render(kTime_Zero, block), kResultRenderFailed);
    EXPECT_NE(empty.TakeFailure().find("no root"), std::string::npos);
}

} // namespace
} // namespace VL::Kit
