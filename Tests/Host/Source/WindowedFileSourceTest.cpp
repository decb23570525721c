#include "Host/Source/WindowedFileSource.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/ScratchFolder.h"
#include "Host/Source/RateConverter.h"

namespace VL::Host
{
namespace
{

const FrameRate kRate(48000.0);
constexpr int64_t kFrames = 40000; // about five windows' blocks

// A stereo float file whose frame i holds i / 2^20 (left) and -i / 2^20.
float Expected(int64_t inFrame, unsigned int inChannel)
{
    if (inFrame < 0 || inFrame >= kFrames)
    {
        return 0.0f;
    }
    const float value = static_cast<float>(inFrame) / 1048576.0f;
    return inChannel == 0 ? value : -value;
}

class WindowedFileSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::vector<float>> channels(2, std::vector<float>(kFrames));
        for (int64_t i = 0; i < kFrames; ++i)
        {
            channels[0][i] = Expected(i, 0);
            channels[1][i] = Expected(i, 1);
        }
        VL::Test::WriteSoundFile(mFolder / "ramp.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, channels);
    }

    InterfaceRef<WindowedFileSource> Open(const std::filesystem::path& inPath, bool inConvert = false)
    {
        Outcome<SoundFile> file = SoundFile::Open(inPath);
        EXPECT_TRUE(file) << file.GetError().ToString();
        std::optional<InterfaceRef<WindowedFileSource>> source =
            WindowedFileSource::Open(std::move(*file), kRate, inConvert);
        EXPECT_TRUE(source);
        return source ? *source : InterfaceRef<WindowedFileSource>();
    }

    VL::Test::ScratchFolder mFolder;
};

// Any stretch, in any order (forwards, backwards, far apart and back, more
// than the window at once), reads the file's samples; silence outside it
// and in channels it does not have.
TEST_F(WindowedFileSourceTest, ReadsAnyStretchInAnyOrder)
{
    const InterfaceRef<WindowedFileSource> source = Open(mFolder / "ramp.wav");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetNumFrames(), kFrames);
    struct Read
    {
        int64_t mFirst;
        unsigned int mFrames;
    };
    const Read reads[] = {
        {0, 512},          {8000, 512}, {8192 * 3 - 7, 100}, {8192 * 3 - 600, 512},
        {8192 * 2, 1},     {100, 300},  {kFrames - 10, 512}, {-300, 512},
        {kFrames + 5, 64}, {30000, 3},  {-5, kFrames + 10},  {1000, 0},
        {20000, 512},      {500, 512},  {36000, 512},
    };
    AudioBuffer block;
    block.Init(3, kFrames + 10);
    for (const Read& read : reads)
    {
        SCOPED_TRACE(::testing::Message() << read.mFirst << " + " << read.mFrames);
        block.SetNumFrames(read.mFrames);
        block.SetSilent();
        source->ReadAudio(TickTime(read.mFirst, kRate), block, true);
        EXPECT_FALSE(block.IsSilent());
        for (unsigned int c = 0; c < 3; ++c)
        {
            for (unsigned int i = 0; i < read.mFrames; ++i)
            {
                ASSERT_EQ(block.GetChannel(c)[i], c < 2 ? Expected(read.mFirst + i, c) : 0.0f)
                    << "frame " << read.mFirst + i << " channel " << c;
            }
        }
    }
    EXPECT_FALSE(source->GetFault());
    EXPECT_FALSE(source->GetFirstNonFiniteFrame());
}

// A file at another rate reads as the whole-file conversion makes it, to the
// bit and to its last frame, read in order or from earlier again.
TEST_F(WindowedFileSourceTest, ConvertedAsTheWholeFileConverts)
{
    // Blocks of output, and less than one (the converter's first blocks are
    // made while opening).
    for (const std::size_t length : {std::size_t{30011}, std::size_t{100}})
    {
        SCOPED_TRACE(length);
        std::vector<std::vector<float>> tone(2, std::vector<float>(length));
        for (std::size_t i = 0; i < tone[0].size(); ++i)
        {
            tone[0][i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
            tone[1][i] = 0.25f * static_cast<float>(std::cos(0.003 * static_cast<double>(i)));
        }
        VL::Test::WriteSoundFile(mFolder / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, tone);
        const Kit::PlanarAudio expected =
            RateConverter::Convert(tone, 44100.0, 48000.0, RateConverter::Converter::kSoxr);
        const InterfaceRef<WindowedFileSource> source = Open(mFolder / "tone.wav", true);
        ASSERT_TRUE(source);
        const int64_t frames = static_cast<int64_t>(expected[0].size());
        EXPECT_EQ(source->GetNumFrames(), frames);
        AudioBuffer block;
        block.Init(2, 1000);
        // In order past the end, then from the start again, then a late stretch.
        std::vector<int64_t> starts;
        for (int64_t first = 0; first < frames + 1000; first += 1000)
        {
            starts.push_back(first);
        }
        starts.insert(starts.end(), {0, 9000 % frames, 31000 % frames});
        for (const int64_t first : starts)
        {
            SCOPED_TRACE(first);
            source->ReadAudio(TickTime(first, kRate), block, true);
            for (unsigned int c = 0; c < 2; ++c)
            {
                for (int64_t i = 0; i < 1000; ++i)
                {
                    const int64_t frame = first + i;
                    ASSERT_EQ(block.GetChannel(c)[i], frame < frames ? expected[c][frame] : 0.0f)
                        << "frame " << frame << " channel " << c;
                }
            }
        }
    }
}

// A header that claims more than the file holds is left to the whole-file
// decoder (which names what it holds); a file cut short after it was opened
// is a fault once a read comes short.
TEST_F(WindowedFileSourceTest, ALyingHeaderOrACutFileIsFound)
{
    const std::filesystem::path path = mFolder / "ramp.wav";
    const uintmax_t size = std::filesystem::file_size(path);
    {
        const InterfaceRef<WindowedFileSource> source = Open(path);
        ASSERT_TRUE(source);
        std::filesystem::resize_file(path, size - 20000 * 8);
        AudioBuffer block;
        block.Init(2, 512);
        source->ReadAudio(TickTime(1000, kRate), block, true);
        EXPECT_FALSE(source->GetFault());
        source->ReadAudio(TickTime(30000, kRate), block, true);
        ASSERT_TRUE(source->GetFault());
        EXPECT_EQ(source->GetFault()->mWhere, path.string());
    }
    // Opened now, the header still claims the old length.
    Outcome<SoundFile> file = SoundFile::Open(path);
    ASSERT_TRUE(file) << file.GetError().ToString();
    if (file->GetNumFrames() == kFrames)
    {
        EXPECT_FALSE(WindowedFileSource::Open(std::move(*file), kRate, false));
    }
}

} // namespace
} // namespace VL::Host
