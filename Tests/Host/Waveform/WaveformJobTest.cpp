#include "Host/Waveform/WaveformJob.h"
#include "Host/Waveform/WaveformPicture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include "Host/ScratchFolder.h"

namespace VL::Host
{
namespace
{

// 8 columns over a file whose first half is a ramp and second half a square
// wave; the job is queued before the file exists and waits for it.
TEST(WaveformJobTest, ColumnsHoldMinAndMaxAndThePictureIsDrawn)
{
    VL::Test::ScratchFolder folder;
    const std::filesystem::path audio = folder / "mix.wav";
    WaveformJob job(audio, kTime_Zero, TickTime::FromSeconds(1.0), 8);
    job.Start();

    std::vector<float> left(800), right(800, 0.0f);
    for (int i = 0; i < 800; ++i)
    {
        left[i] = i < 400 ? i / 400.0f : (i % 2 ? 0.5f : -0.5f);
    }
    VL::Test::WriteSoundFile(audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 800, {left, right});
    job.AudioReady();
    ASSERT_FALSE(job.Finish(folder / "mix.png"));

    const AudioWaveformChannelData& data = job.GetData();
    ASSERT_EQ(data.size(), 2u);
    ASSERT_EQ(data[0].size(), 16u);
    for (int column = 0; column < 4; ++column)
    {
        EXPECT_EQ(data[0][column * 2], column * 100 / 400.0f);
        EXPECT_EQ(data[0][column * 2 + 1], (column * 100 + 99) / 400.0f);
    }
    for (int column = 4; column < 8; ++column)
    {
        EXPECT_EQ(data[0][column * 2], -0.5f);
        EXPECT_EQ(data[0][column * 2 + 1], 0.5f);
        EXPECT_EQ(data[1][column * 2 + 1], 0.0f);
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder / "mix.png").c_str()));
    // Two lanes named after the channels, the labels beside them, the ruler
    // below.
    EXPECT_EQ(image.width, WaveformPicture::GetGutterWidth({{"L", "R"}}, 2) + 8u);
    EXPECT_EQ(image.height, 240u + WaveformPicture::kRulerHeight);
    png_image_free(&image);
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"mix.png", "mix.wav"}));
}

TEST(WaveformJobTest, MissingAudioIsAnErrorAndDrawsNothing)
{
    VL::Test::ScratchFolder folder;
    WaveformJob job(folder / "none.wav", kTime_Zero, TickTime::FromSeconds(1.0), 8);
    job.Start();
    const std::optional<HostError> error = job.Finish(folder / "none.png");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->mWhat, "audio file not found");
    EXPECT_TRUE(folder.List().empty());
}

} // namespace
} // namespace VL::Host
