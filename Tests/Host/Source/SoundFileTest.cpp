#include "Host/Source/SoundFile.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "Host/ScratchFolder.h"

namespace VL::Host
{
namespace
{

// A file's length is what it holds: a header with no total counts what
// decodes, one that claims less is taken at its word (the decoder stops
// there), one that claims more is the file's fault.
TEST(SoundFileTest, TheLengthIsWhatTheFileHolds)
{
    struct Case
    {
        uint64_t mClaim;
        int64_t mFrames; // after Open
        bool mReads;     // ReadAll succeeds
    };
    const Case cases[] = {
        {4800, 4800, true}, {0, 4800, true}, // unknown
        {4000, 4000, true}, {4801, 4801, false}, {(uint64_t{1} << 36) - 1, (int64_t{1} << 36) - 1, false},
    };
    VL::Test::ScratchFolder folder;
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mClaim);
        VL::Test::WriteSoundFile(folder / "take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, {tone});
        VL::Test::SetFlacFrameCount(folder / "take.flac", c.mClaim);
        Outcome<SoundFile> file = SoundFile::Open(folder / "take.flac");
        ASSERT_TRUE(file) << file.GetError().ToString();
        EXPECT_EQ(file->GetNumFrames(), c.mFrames);
        Outcome<SoundFile::Contents> contents = file->ReadAll();
        ASSERT_EQ(static_cast<bool>(contents), c.mReads);
        if (c.mReads)
        {
            EXPECT_EQ(contents->mChannels[0].size(), static_cast<std::size_t>(c.mFrames));
            EXPECT_NEAR(contents->mChannels[0][1000], tone[1000], 1e-4);
        }
        else
        {
            EXPECT_EQ(contents.GetError().mWhat, "audio file is damaged: its header claims " +
                                                     std::to_string(c.mClaim) + " frames, it holds 4800");
        }
    }
}

// Reads anywhere, also where the frame arithmetic would overflow, give
// zeros outside the file; samples that are not finite read as 0 and the
// first is told.
TEST(SoundFileTest, ReadsOutsideTheFileAndNonFiniteSamplesAreZeros)
{
    VL::Test::ScratchFolder folder;
    std::vector<float> samples(100, 0.5f);
    samples[30] = std::numeric_limits<float>::quiet_NaN();
    samples[70] = -std::numeric_limits<float>::infinity();
    VL::Test::WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {samples});
    Outcome<SoundFile> file = SoundFile::Open(folder / "take.wav");
    ASSERT_TRUE(file);
    std::vector<float> out(64, 1.0f);
    float* channels[] = {out.data()};
    std::vector<float> room;
    for (const int64_t first : {std::numeric_limits<int64_t>::max() - 10, int64_t{100}, int64_t{-1000}})
    {
        EXPECT_EQ(file->Read(first, channels, 64, room), 0) << first;
        EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    }
    EXPECT_EQ(file->Read(20, channels, 64, room), 64);
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[50], 0.0f);
    EXPECT_EQ(out[9], 0.5f);
    EXPECT_EQ(file->GetFirstNonFiniteFrame(), 30);

    Outcome<SoundFile::Contents> contents = file->ReadAll();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->mFirstNonFiniteFrame, 30);
    EXPECT_EQ(contents->mChannels[0][70], 0.0f);
}

} // namespace
} // namespace VL::Host
