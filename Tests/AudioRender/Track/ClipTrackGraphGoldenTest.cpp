// The graph the whole-graph benchmark renders (ClipTrackGraph: stereo clip
// tracks, each a clip over a source renderer through a realtime clip track
// item, a fader with steps, a send into a bus and a balance panner; the bus
// and the clip tracks into a master), pinned by a hash of every output
// sample's bits so that reworking the render paths cannot change a single
// bit of it.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Support/AllocationCounter.h"
#include "Support/ClipTrackGraph.h"
#include "Support/KeyframedParameter.h"
#include "Support/LockCounter.h"
#include "Support/SignalBufferedAudioSource.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

const FrameRate kRate(48000.0);
constexpr unsigned int kMaxFrames = 512;
constexpr unsigned int kUpdateInterval = 256;
constexpr long long kClipFrames = 4000;
constexpr long long kRenderFrames = 5000;
constexpr unsigned int kTracks = 3;
// Steps off the update grid and inside blocks, so that blocks are cut.
constexpr long long kStepFrames = 700;

// Turns a frame count at the 48000 rate into a time. Negative counts are used too, as for the
// silent item that starts one second before zero.
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

ParamRef Constant(float inValue)
{
    return ParamRef(VL::Test::KeyframedParameter::Make(inValue));
}

// Track t: the same signal from its own point, a fader stepping between two
// levels, a balance of its own.
VL::Test::ClipTrackGraph::Track GoldenTrack(unsigned int inTrack)
{
    auto gain = VL::Test::KeyframedParameter::Make(0.0f);
    for (long long step = 0; step * kStepFrames <= kRenderFrames; ++step)
    {
        gain->AddKeyframe(Frames(step * kStepFrames), ((step + inTrack) % 2) == 0 ? 0.8f : 0.6f);
    }
    return {.mSource = VL::Test::SignalBufferedAudioSource::Make(kRate)->AsBuffered(),
            .mInPoint = Frames(997 * inTrack),
            .mGain = ParamRef(gain),
            .mFaderMute = Constant(0.0f),
            .mSendLevel = Constant(0.5f),
            .mSendMute = Constant(0.0f),
            .mBalance = Constant(0.1f + 0.3f * static_cast<float>(inTrack))};
}

class ClipTrackGraphGoldenTest : public ::testing::Test
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }
};

TEST_F(ClipTrackGraphGoldenTest, RendersTheSameBitsAsEverWithoutAllocatingOrLocking)
{
    struct Case
    {
        bool mRealtime;
        unsigned int mBlockSize;
        uint64_t mHash;
    };
    const Case cases[] = {
        {false, 512, 0x1d06cebceeee14daull},
        {true, 512, 0x1d06cebceeee14daull},
        {false, 300, 0x2fd3bf9d6e67e65eull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << (c.mRealtime ? "realtime" : "offline") << ", blocks of " << c.mBlockSize);
        const VL::Test::ClipTrackGraph graph({.mRate = kRate,
                                              .mMaxFrames = kMaxFrames,
                                              .mUpdateInterval = kUpdateInterval,
                                              .mRealtime = c.mRealtime,
                                              .mName = "golden",
                                              .mTracks = kTracks,
                                              .mClipFrames = kClipFrames,
                                              .mMakeTrack = GoldenTrack});
        const InterfaceRef<IAudioGenerator>& group = graph.GetRoot();
        ASSERT_TRUE(group);
        group->Preroll();
        AudioBuffer block;
        block.Init(2, kMaxFrames);
        uint64_t hash = 0xCBF29CE484222325ull;
        std::size_t allocations = 0;
        std::size_t locks = 0;
        bool heard = false;
        for (long long start = 0; start < kRenderFrames; start += c.mBlockSize)
        {
            const auto n =
                static_cast<unsigned int>(std::min<long long>(c.mBlockSize, kRenderFrames - start));
            block.SetNumFrames(n);
            {
                VL::Test::AllocationCounter allocationCounter;
                VL::Test::LockCounter lockCounter;
                group->Render(Frames(start), block, false);
                allocations += allocationCounter.GetCount();
                locks += lockCounter.GetCount();
            }
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < n; ++i)
                {
                    const float value = block.GetChannel(ch)[i];
                    heard = heard || value != 0.0f;
                    uint32_t bits = 0;
                    std::memcpy(&bits, &value, sizeof(bits));
                    hash = (hash ^ bits) * 0x100000001B3ull;
                }
            }
        }
        EXPECT_TRUE(heard);
        EXPECT_EQ(hash, c.mHash) << std::hex << "0x" << hash;
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

} // namespace
} // namespace VL
