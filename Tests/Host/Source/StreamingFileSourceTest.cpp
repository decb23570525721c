#include "Host/Source/StreamingFileSource.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/ScratchFolder.h"
#include "Support/AllocationCounter.h"

namespace VL::Host
{
namespace
{

const FrameRate kRate(48000.0);

// A stereo float file whose frame i holds i / 2^20 (left) and -i / 2^20.
class StreamingFileSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::vector<float>> channels(2, std::vector<float>(kFrames));
        for (int i = 0; i < kFrames; ++i)
        {
            channels[0][i] = Expected(i, 0);
            channels[1][i] = Expected(i, 1);
        }
        VL::Test::WriteSoundFile(mFolder / "ramp.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, channels);
        Outcome<InterfaceRef<StreamingFileSource>> source =
            StreamingFileSource::Open(mFolder / "ramp.wav", kRate, 512);
        ASSERT_TRUE(source) << source.GetError().ToString();
        mSource = *source;
        mBlock.Init(2, 512);
    }

    static float Expected(int64_t inFrame, unsigned int inChannel)
    {
        if (inFrame < 0 || inFrame >= kFrames)
        {
            return 0.0f;
        }
        const float value = static_cast<float>(inFrame) / 1048576.0f;
        return inChannel == 0 ? value : -value;
    }

    void ExpectBlock(int64_t inFirst, bool inSilent)
    {
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < mBlock.GetNumFrames(); ++i)
            {
                ASSERT_EQ(mBlock.GetChannel(c)[i], inSilent ? 0.0f : Expected(inFirst + i, c))
                    << "frame " << inFirst + i << " channel " << c;
            }
        }
    }

    static constexpr int kFrames = 20000;
    VL::Test::ScratchFolder mFolder;
    InterfaceRef<StreamingFileSource> mSource;
    AudioBuffer mBlock;
};

TEST_F(StreamingFileSourceTest, DescribesTheFile)
{
    EXPECT_EQ(mSource->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_EQ(mSource->GetDuration(), TickTime(kFrames, kRate));
    EXPECT_TRUE(mSource->IsFullyAvailable(true));
    EXPECT_EQ(mSource->GetAvailableEnd(), TickTime(kFrames, kRate));
    InterfaceRef<IAsyncAudioSource> async(InterfaceRef<IAudioSource>(mSource.Get()));
    EXPECT_TRUE(async);

    Outcome<InterfaceRef<StreamingFileSource>> wrongRate =
        StreamingFileSource::Open(mFolder / "ramp.wav", FrameRate(44100.0), 512);
    ASSERT_FALSE(wrongRate);
    EXPECT_EQ(wrongRate.GetError().mWhat, "a streamed file must be at the session rate");
}

TEST_F(StreamingFileSourceTest, DirectReadsAnyStretchAndSilenceOutside)
{
    for (const int64_t first :
         {int64_t{0}, int64_t{-100}, int64_t{4000}, int64_t{kFrames - 200}, int64_t{kFrames + 5}})
    {
        SCOPED_TRACE(first);
        mSource->ReadAudio(mBlock, TickTime(first, kRate), false);
        ExpectBlock(first, false);
        EXPECT_FALSE(mBlock.IsSilent());
    }
}

TEST_F(StreamingFileSourceTest, PrefetchedAudioIsServedAndTheRestIsAMiss)
{
    // Nothing read ahead yet: silence, one miss.
    mSource->ReadPrefetchedAudio(TickTime(1000, kRate), mBlock);
    ExpectBlock(1000, true);
    EXPECT_EQ(mSource->GetMisses(), 1u);

    mSource->PrefetchFrames(TickTime(0, kRate), 10000);
    // Within the prefetched range, across a cache block boundary.
    for (const int64_t first : {int64_t{1000}, int64_t{4000}, int64_t{9000}})
    {
        SCOPED_TRACE(first);
        std::size_t allocated = 0;
        {
            VL::Test::AllocationCounter allocations;
            mSource->ReadPrefetchedAudio(TickTime(first, kRate), mBlock);
            allocated = allocations.GetCount();
        }
        EXPECT_EQ(allocated, 0u);
        ExpectBlock(first, false);
    }
    EXPECT_EQ(mSource->GetMisses(), 1u);
    // Past the end of the file is silence, and no miss.
    mSource->ReadPrefetchedAudio(TickTime(kFrames, kRate), mBlock);
    ExpectBlock(kFrames, true);
    EXPECT_EQ(mSource->GetMisses(), 1u);
    // Past the prefetched range (block 3 starts at 12288): a miss again.
    mSource->ReadPrefetchedAudio(TickTime(12500, kRate), mBlock);
    EXPECT_EQ(mSource->GetMisses(), 2u);
}

// A render into a file waits for what was not read ahead: the samples come
// from the file, counted as late, never as silence; what the cache has is
// served from it.
TEST_F(StreamingFileSourceTest, WaitingForLateReadsLosesNothing)
{
    mSource->WaitForLateReads(true);
    mSource->PrefetchFrames(TickTime(0, kRate), 4096);
    struct Case
    {
        int64_t mFirst;
        uint64_t mLate; // after this read
    };
    // Cached; across the cached block's end; not cached; past the end.
    for (const Case& read :
         {Case{1000, 0}, Case{3900, 1}, Case{12500, 2}, Case{kFrames - 100, 3}, Case{kFrames + 10, 3}})
    {
        SCOPED_TRACE(read.mFirst);
        mSource->ReadPrefetchedAudio(TickTime(read.mFirst, kRate), mBlock);
        ExpectBlock(read.mFirst, false);
        EXPECT_EQ(mSource->GetLateReads(), read.mLate);
    }
    EXPECT_EQ(mSource->GetMisses(), 0u);
}

// A late read on the render thread allocates nothing, whatever the file's
// samples: plain PCM is read raw, its room wider than the floats for 32 bits.
TEST(StreamingFileSourceRoomTest, LateReadsAllocateNothingAtAnyWidth)
{
    VL::Test::ScratchFolder folder;
    for (const int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT})
    {
        SCOPED_TRACE(subtype);
        for (const unsigned int channels : {1u, 2u})
        {
            const std::filesystem::path path = folder / "take.wav";
            VL::Test::WriteSoundFile(
                path, SF_FORMAT_WAV | subtype, 48000,
                std::vector<std::vector<float>>(channels, std::vector<float>(8000, 0.25f)));
            Outcome<InterfaceRef<StreamingFileSource>> source = StreamingFileSource::Open(path, kRate, 512);
            ASSERT_TRUE(source) << source.GetError().ToString();
            (*source)->WaitForLateReads(true);
            AudioBuffer block;
            block.Init(channels, 512);
            std::size_t allocated = 0;
            {
                VL::Test::AllocationCounter allocations;
                (*source)->ReadPrefetchedAudio(TickTime(1000, kRate), block);
                allocated = allocations.GetCount();
            }
            EXPECT_EQ(allocated, 0u) << channels << " channels";
            EXPECT_EQ((*source)->GetLateReads(), 1u);
            EXPECT_EQ(block.GetChannel(channels - 1)[511], 0.25f);
        }
    }
}

// The prefetch worker overwrites slots while the render thread reads: a read
// gives the right samples or silence, never a torn mixture.
TEST_F(StreamingFileSourceTest, ReadsDuringRewritesAreWholeOrSilent)
{
    std::atomic<bool> stop{false};
    std::thread worker(
        [&]
        {
            for (int round = 0; !stop.load(); ++round)
            {
                // Far blocks push the near ones out of their slots and back.
                mSource->PrefetchFrames(TickTime((round % 2) * 4096 * StreamingFileSource::kSlots, kRate),
                                        8192);
            }
        });
    for (int pass = 0; pass < 2000; ++pass)
    {
        mSource->ReadPrefetchedAudio(TickTime(100, kRate), mBlock);
        const bool silent = mBlock.GetChannel(0)[0] == 0.0f && mBlock.GetChannel(0)[511] == 0.0f;
        ExpectBlock(100, silent);
    }
    stop.store(true);
    worker.join();
}

// A file removed while it plays reads on (the open file stays whole); one cut
// short reads as silence past its new end and is a fault, on the direct and
// on the read-ahead path alike, while reads that never reach the cut are not.
TEST_F(StreamingFileSourceTest, AFileCutShortWhileItPlaysIsAFaultAndARemovedOneReadsOn)
{
    std::filesystem::remove(mFolder / "ramp.wav");
    mSource->ReadAudio(mBlock, TickTime(4000, kRate), false);
    ExpectBlock(4000, false);
    mSource->PrefetchFrames(TickTime(0, kRate), 8192);
    EXPECT_FALSE(mSource->GetFault());

    // Cut after 1000 frames, then read before and past the cut.
    VL::Test::WriteSoundFile(mFolder / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                             {std::vector<float>(kFrames), std::vector<float>(kFrames)});
    for (const bool direct : {true, false})
    {
        SCOPED_TRACE(direct ? "direct" : "read ahead");
        Outcome<InterfaceRef<StreamingFileSource>> cut =
            StreamingFileSource::Open(mFolder / "cut.wav", kRate, 512);
        ASSERT_TRUE(cut);
        // The samples end the file: keep the first 1000 frames.
        std::filesystem::resize_file(mFolder / "cut.wav",
                                     std::filesystem::file_size(mFolder / "cut.wav") - (kFrames - 1000) * 8);
        if (direct)
        {
            (*cut)->ReadAudio(mBlock, TickTime(0, kRate), false);
            EXPECT_FALSE((*cut)->GetFault());
            (*cut)->ReadAudio(mBlock, TickTime(4000, kRate), false);
            ExpectBlock(4000, true);
        }
        else
        {
            (*cut)->PrefetchFrames(TickTime(0, kRate), 8192);
        }
        const std::optional<HostError> fault = (*cut)->GetFault();
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->mWhere, (mFolder / "cut.wav").string());
        VL::Test::WriteSoundFile(mFolder / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                                 {std::vector<float>(kFrames), std::vector<float>(kFrames)});
    }
}

} // namespace
} // namespace VL::Host
