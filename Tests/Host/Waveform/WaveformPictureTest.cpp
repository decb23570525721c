#include "Host/Waveform/WaveformPicture.h"

#include <png.h>

#include <gtest/gtest.h>

#include "Host/ScratchFolder.h"
#include "Host/Waveform/PixelFont.h"

namespace VL::Host
{
namespace
{

TEST(WaveformPictureTest, RulerStepsAndLabelsAreRound)
{
    struct Step
    {
        double mSeconds;
        std::size_t mColumns;
        double mStep;
    };
    // At least 90 columns between ticks, the smallest round step that gives it.
    for (const Step& c :
         {Step{12, 1200, 1}, Step{6, 1200, 0.5}, Step{1, 1200, 0.1}, Step{0.05, 1200, 0.005},
          Step{180, 1200, 15}, Step{3600, 1200, 300}, Step{36000, 1200, 3600}, Step{1e7, 1200, 86400}})
    {
        SCOPED_TRACE(testing::Message() << c.mSeconds << " s over " << c.mColumns);
        EXPECT_EQ(WaveformPicture::ChooseRulerStep(c.mSeconds, c.mColumns), c.mStep);
    }
    struct Label
    {
        double mSeconds;
        double mStep;
        const char* mText;
    };
    for (const Label& c :
         {Label{0, 1, "0:00"}, Label{65, 5, "1:05"}, Label{3725, 300, "1:02:05"}, Label{1.5, 0.5, "0:01.5"},
          Label{59.95, 0.05, "0:59.95"}, Label{59.9999, 0.1, "1:00.0"}, Label{0.007, 0.001, "0:00.007"},
          Label{36000, 3600, "10:00:00"}})
    {
        EXPECT_EQ(WaveformPicture::FormatRulerTime(c.mSeconds, c.mStep), c.mText) << c.mSeconds;
    }
}

// Pixels of the picture: the lanes start after the labels, the ruler's ticks
// fall on the columns of round times (from the timeline start given), and
// every lane carries its name.
TEST(WaveformPictureTest, LanesRulerAndNamesLieWhereTheyBelong)
{
    VL::Test::ScratchFolder folder;
    constexpr std::size_t kColumns = 400;
    AudioWaveformChannelData data(2, AudioWaveformChannel(kColumns * 2, 0.0f));
    for (std::size_t c = 0; c < kColumns; ++c)
    {
        data[0][c * 2] = -0.5f; // lane 0 from -6 dB to full scale, lane 1 silent
        data[0][c * 2 + 1] = 1.0f;
    }
    // 2.5 s to 6.5 s: a tick each second, from 3 s on, every 100 columns.
    const WaveformLabels labels{{"Voice", "Music bus"}, 2.5, 6.5};
    constexpr unsigned int kLane = 60;
    ASSERT_FALSE(WaveformPicture::Write(data, folder / "p.png", labels, kLane));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder / "p.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const std::size_t gutter = WaveformPicture::GetGutterWidth(labels, 2);
    ASSERT_EQ(image.width, gutter + kColumns);
    ASSERT_EQ(image.height, 2 * kLane + WaveformPicture::kRulerHeight);
    auto at = [&](std::size_t x, std::size_t y)
    {
        const uint8_t* p = &pixels[(y * image.width + x) * 3];
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    const auto background = at(gutter + 1, kLane + 20);
    const auto wave = at(gutter + 1, 10);
    EXPECT_NE(wave, background);
    // Lane 0: its wave reaches the top, not below -6 dB; lane 1 only its axis.
    EXPECT_EQ(at(gutter + 1, 1), wave);
    EXPECT_NE(at(gutter + 1, 50), wave);
    EXPECT_NE(at(gutter + 1, kLane + 5), wave);

    // Ticks just below the lanes, on the round seconds only.
    const std::size_t tickRow = 2 * kLane + 2;
    const auto tick = at(gutter + 50, tickRow);
    for (std::size_t column = 0; column < kColumns; ++column)
    {
        EXPECT_EQ(at(gutter + column, tickRow) == tick, column % 100 == 50) << "column " << column;
    }
    // The names: the first glyph's pixels at the top left of each lane.
    for (const auto& [lane, name] : {std::pair{0u, 'V'}, std::pair{1u, 'M'}})
    {
        int set = 0;
        for (int y = 0; y < PixelFont::kHeight; ++y)
        {
            for (int x = 0; x < PixelFont::kWidth; ++x)
            {
                const bool drawn = at(4 + x, lane * kLane + 3 + y) != at(4 + x, lane * kLane + 20);
                EXPECT_EQ(drawn, PixelFont::IsSet(name, x, y)) << name << " at " << x << ", " << y;
                set += drawn;
            }
        }
        EXPECT_GT(set, 8);
    }
}

} // namespace
} // namespace VL::Host
