/*
 * Checks how SoundFile opens, measures and reads audio files. Each test writes its own file into a
 * scratch folder, opens it with SoundFile::Open, and compares what Read and ReadAll return with
 * the samples written or with libsndfile's own result. The FLAC test patches the frame count in
 * the header after writing, so claim and content can differ. The others cover the edges of Read:
 * ranges outside the file, samples that are not finite, and integer PCM converted to float.
 */
#include "Host/Source/SoundFile.h"

#include <cmath>
#include <cstring>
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
    // Each claim goes into the header of a file that holds 4800 frames. The last one, 2^36 - 1, is
    // the largest total FLAC's 36-bit field can hold.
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
        // Written afresh for each case, so the patch below lands on an intact file and not on the
        // previous case's header.
        VL::Test::WriteSoundFile(folder / "take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, {tone});
        VL::Test::SetFlacFrameCount(folder / "take.flac", c.mClaim);
        Outcome<SoundFile> file = SoundFile::Open(folder / "take.flac");
        ASSERT_TRUE(file) << file.GetError().ToString();
        // Open does not catch an excessive claim: 4801 is reported as the length here, and only
        // ReadAll, which decodes to the end, fails.
        EXPECT_EQ(file->GetNumFrames(), c.mFrames);
        Outcome<SoundFile::Contents> contents = file->ReadAll();
        // Must stop the test on a mismatch, since the branches below use either the contents or
        // the error.
        ASSERT_EQ(static_cast<bool>(contents), c.mReads);
        if (c.mReads)
        {
            EXPECT_EQ(contents->mChannels[0].size(), static_cast<std::size_t>(c.mFrames));
            // One 16-bit step is 1/32768, about 3.1e-5, so the tolerance allows for roughly three
            // steps of quantising.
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
    // Filled with ones so that the first read below has to write its zeros, not just leave the
    // buffer alone.
    std::vector<float> out(64, 1.0f);
    float* channels[] = {out.data()};
    std::vector<float> room;
    // In turn: a start where first + 64 exceeds int64_t, the first frame past the end, and a range
    // that ends at -937, before frame 0.
    for (const int64_t first : {std::numeric_limits<int64_t>::max() - 10, int64_t{100}, int64_t{-1000}})
    {
        EXPECT_EQ(file->Read(first, channels, 64, room), 0) << first;
        EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    }
    // Frames 20 to 83 all lie in the file, so the full 64 count, bad samples included. File frame
    // 30 lands at out[10] and frame 70 at out[50]; out[9] shows that the neighbour keeps its
    // value.
    EXPECT_EQ(file->Read(20, channels, 64, room), 64);
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[50], 0.0f);
    EXPECT_EQ(out[9], 0.5f);
    // Counted from the start of the file, not of the read: 30, not 10. The infinity at 70 does not
    // replace it.
    EXPECT_EQ(file->GetFirstNonFiniteFrame(), 30);

    Outcome<SoundFile::Contents> contents = file->ReadAll();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->mFirstNonFiniteFrame, 30);
    EXPECT_EQ(contents->mChannels[0][70], 0.0f);
}

// Plain PCM is read raw and converted here: the floats must be libsndfile's
// own, bit for bit, for every width, byte order and container that goes this
// way, at every edge value (the extremes, -1, 0, 1, and for 32 bits the
// integers float rounds, ties among them), read from an odd frame on and
// past the end.
TEST(SoundFileTest, PlainPcmReadsTheFloatsLibsndfileReads)
{
    struct Case
    {
        int mContainer;
        int mSubtype;
        unsigned int mChannels;
    };
    std::vector<Case> cases;
    for (const int container : {SF_FORMAT_WAV, SF_FORMAT_AIFF, SF_FORMAT_CAF, SF_FORMAT_W64, SF_FORMAT_RF64})
    {
        for (const int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32})
        {
            // Three channels for WAV and two for the rest; the two cases added after the loops
            // bring in one and four.
            cases.push_back({container, subtype, container == SF_FORMAT_WAV ? 3u : 2u});
        }
    }
    cases.push_back({SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1});
    cases.push_back({SF_FORMAT_WAVEX, SF_FORMAT_PCM_24, 4});
    VL::Test::ScratchFolder folder;
    for (const Case& c : cases)
    {
        // In hex the container and the sample format stay readable as separate digits: WAV with 16
        // bits shows as 10002.
        SCOPED_TRACE(testing::Message() << std::hex << (c.mContainer | c.mSubtype) << std::dec << ", "
                                        << c.mChannels << " channels");
        const int bits = c.mSubtype == SF_FORMAT_PCM_16 ? 16 : c.mSubtype == SF_FORMAT_PCM_24 ? 24 : 32;
        // Integers of the width, left-justified as libsndfile takes them.
        std::vector<int64_t> values = {
            -(int64_t{1} << (bits - 1)),    -(int64_t{1} << (bits - 1)) + 1, -1, 0, 1,
            (int64_t{1} << (bits - 1)) - 2, (int64_t{1} << (bits - 1)) - 1};
        if (bits == 32)
        {
            // From 2^24 on a float cannot hold every integer: 2^24 + 1 lies halfway between two
            // floats and rounds to the even one, 2^24.
            for (const int64_t around : {int64_t{1} << 24, int64_t{1} << 25, int64_t{1} << 30})
            {
                for (int64_t k = -3; k <= 3; ++k)
                {
                    values.push_back(around + k);
                    values.push_back(-around - k);
                }
            }
        }
        // A fixed seed gives the same filler on every run; the unsigned arithmetic wraps by
        // definition.
        uint32_t state = 12345;
        while (values.size() < 3001)
        {
            state = state * 1664525u + 1013904223u;
            // The signed shift keeps the top bits and the sign, so for 16 bits the values stay
            // within -32768 to 32767.
            values.push_back(static_cast<int32_t>(state) >> (32 - bits));
        }
        std::vector<int> interleaved;
        for (const int64_t value : values)
        {
            for (unsigned int k = 0; k < c.mChannels; ++k)
            {
                // The second channel differs from the others, so swapped channels show. -1 - value
                // stays in range where -value would not: -32768 becomes 32767.
                const int64_t sample = k == 1 ? -1 - value : value;
                // Shifted as unsigned because the sample may be negative. For 16 bits, 1 becomes
                // 65536.
                interleaved.push_back(static_cast<int>(static_cast<uint32_t>(sample) << (32 - bits)));
            }
        }
        const std::filesystem::path path = folder / "take";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = static_cast<int>(c.mChannels);
        info.format = c.mContainer | c.mSubtype;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        const auto frames = static_cast<sf_count_t>(values.size());
        ASSERT_EQ(sf_writef_int(out, interleaved.data(), frames), frames);
        // Closing completes the file, so it has to come before either reader opens it.
        sf_close(out);

        // libsndfile wants the format field zero when it opens a file for reading, and fills it in
        // itself.
        SF_INFO readInfo{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
        ASSERT_NE(in, nullptr);
        std::vector<float> expected(interleaved.size());
        ASSERT_EQ(sf_readf_float(in, expected.data(), frames), frames);
        sf_close(in);

        Outcome<SoundFile> file = SoundFile::Open(path);
        ASSERT_TRUE(file) << file.GetError().ToString();
        // Asking for all 3001 frames from frame 3 yields 2998 from the file and leaves three past
        // its end, which must read as zeros.
        constexpr int64_t kFirst = 3;
        const unsigned int count = static_cast<unsigned int>(frames);
        std::vector<std::vector<float>> channels(c.mChannels, std::vector<float>(count, 1.0f));
        std::vector<float*> pointers;
        for (std::vector<float>& channel : channels)
        {
            pointers.push_back(channel.data());
        }
        std::vector<float> room;
        ASSERT_EQ(file->Read(kFirst, pointers.data(), count, room), frames - kFirst);
        for (unsigned int k = 0; k < c.mChannels; ++k)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                const float want = static_cast<sf_count_t>(i) + kFirst < frames
                                       ? expected[(i + kFirst) * c.mChannels + k]
                                       : 0.0f;
                // Compared as bits, since == would take -0.0 for 0.0.
                uint32_t got;
                uint32_t wanted;
                std::memcpy(&got, &channels[k][i], sizeof got);
                std::memcpy(&wanted, &want, sizeof wanted);
                ASSERT_EQ(got, wanted) << "channel " << k << " frame " << i + kFirst;
            }
        }
    }
}

} // namespace
} // namespace VL::Host
