#include "Kit/MemoryAudioSource.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Kit
{
namespace
{

const FrameRate kRate(48000.0);

TEST(MemoryAudioSourceTest, ReadsPlanarAndInterleavedWithSilenceAroundTheSignal)
{
    const float interleaved[] = {1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f};
    const InterfaceRef<MemoryAudioSource> sources[] = {
        MemoryAudioSource::MakePlanar({{1.0f, 2.0f, 3.0f}, {-1.0f, -2.0f, -3.0f}}, kRate),
        MemoryAudioSource::MakeInterleaved(interleaved, 3, 2, kRate)};
    for (const InterfaceRef<MemoryAudioSource>& source : sources)
    {
        EXPECT_EQ(source->GetNumChannels(), 2u);
        EXPECT_EQ(source->GetNumFrames(), 3);
        AudioBuffer block;
        block.Init(2, 4);
        // From frame -2: two frames before the signal, two of it.
        EXPECT_EQ(source->ReadAudio(TickTime(-2, kRate), block, true), kResultSuccess);
        EXPECT_EQ(std::vector<float>(block.GetChannel(0), block.GetChannel(0) + 4),
                  (std::vector<float>{0.0f, 0.0f, 1.0f, 2.0f}));
        // From frame 2: its last frame, then silence.
        EXPECT_EQ(source->ReadAudio(TickTime(2, kRate), block, true), kResultSuccess);
        EXPECT_EQ(std::vector<float>(block.GetChannel(1), block.GetChannel(1) + 4),
                  (std::vector<float>{-3.0f, 0.0f, 0.0f, 0.0f}));
    }
}

// A shorter channel would be read past its end, where the first one still
// has frames: refused when the source is made, with what to change.
TEST(MemoryAudioSourceTest, RefusesChannelsOfUnequalLength)
{
    struct Case
    {
        PlanarAudio mAudio;
        const char* mError;
    };
    const Case cases[] = {
        {{std::vector<float>(1000), std::vector<float>(10)},
         "Vorel: MemoryAudioSource: every channel must have as many frames as the first (channel 1 has 10, "
         "channel 0 has 1000)"},
        {{std::vector<float>(10), std::vector<float>(10), std::vector<float>(1000)},
         "Vorel: MemoryAudioSource: every channel must have as many frames as the first (channel 2 has 1000, "
         "channel 0 has 10)"}};
    for (const Case& c : cases)
    {
        try
        {
            MemoryAudioSource::MakePlanar(c.mAudio, kRate);
            ADD_FAILURE() << "unequal channels were taken: " << c.mError;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), c.mError);
        }
    }
}

// Null samples are a contract error, not a crash; none are needed for no
// frames.
TEST(MemoryAudioSourceTest, RefusesNullInterleavedSamples)
{
    EXPECT_THROW(MemoryAudioSource::MakeInterleaved(nullptr, 10, 2, kRate), std::invalid_argument);
    const InterfaceRef<MemoryAudioSource> empty = MemoryAudioSource::MakeInterleaved(nullptr, 0, 2, kRate);
    EXPECT_EQ(empty->GetNumChannels(), 2u);
    EXPECT_EQ(empty->GetNumFrames(), 0);
}

} // namespace
} // namespace VL::Kit
