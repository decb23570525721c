// What vorel-render shows a person: the waveform picture, per channel or per
// track, and the progress bar on a terminal.

#include <png.h>

#include <gtest/gtest.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;

// Width and height of a PNG, {0, 0} when it cannot be read.
std::pair<unsigned int, unsigned int> PictureSize(const std::filesystem::path& inPath)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, inPath.c_str()))
    {
        return {0, 0};
    }
    const std::pair<unsigned int, unsigned int> size{image.width, image.height};
    png_image_free(&image);
    return size;
}

// The demo has four tracks, a bus and the master: six lanes with
// --waveform-tracks, where the channels give two. Lanes are 120 pixels,
// the ruler 20; the labels beside them widen the picture past its 1200
// columns.
TEST(PicturesAndProgressTest, PictureHasALanePerChannelOrPerTrack)
{
    ScratchFolder folder;
    for (const auto& [tracks, lanes] : {std::pair{false, 2u}, std::pair{true, 6u}})
    {
        SCOPED_TRACE(tracks ? "tracks" : "channels");
        std::vector<std::string> arguments{"-o", "demo.wav", "--waveform", "demo.png", "-q"};
        if (tracks)
        {
            arguments.push_back("--waveform-tracks");
        }
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto [width, height] = PictureSize(folder / "demo.png");
        EXPECT_GT(width, 1200u);
        EXPECT_LT(width, 1400u);
        EXPECT_EQ(height, lanes * 120 + 20);
    }
    const ToolResult alone = RunTool(kTool, {"-o", "x.wav", "--waveform-tracks"}, folder.GetPath());
    EXPECT_EQ(alone.mStatus, 2);
    EXPECT_EQ(alone.mError, "vorel-render: error: --waveform-tracks draws the picture that --waveform names, "
                            "--waveform OUT.png\n");
}

// On a terminal the bar shows the position against the end, the speed and
// the time left, redrawn in place, and is wiped before the summary.
TEST(PicturesAndProgressTest, ProgressBarOnATerminalShowsPositionSpeedAndTimeLeft)
{
    ScratchFolder folder;
    const ToolResult run = RunToolOnTerminal(kTool, {"-o", "demo.wav", "--start", "1"}, folder.GetPath());
    const std::string& shown = run.mError;
    ASSERT_EQ(run.mStatus, 0) << shown;
    const std::size_t bar = shown.find("\r  rendering [");
    ASSERT_NE(bar, std::string::npos) << shown;
    const std::string line = shown.substr(bar + 1, shown.find('\r', bar + 1) - bar - 1);
    // From the render's start (1 s) to the sequence's end (12 s).
    EXPECT_NE(line.find("%  0:00:01."), std::string::npos) << line;
    EXPECT_NE(line.find(" / 0:00:12.000"), std::string::npos) << line;
    const std::size_t last = shown.rfind("\r  rendering [");
    const std::string final = shown.substr(last, shown.find('\r', last + 1) - last);
    EXPECT_NE(final.find(" x realtime  0:00:0"), std::string::npos) << final;
    EXPECT_NE(final.find(" left"), std::string::npos) << final;
    // Wiped: spaces over the bar, then the summary from the line's start.
    const std::size_t wipe = shown.find('\r', last + 1);
    ASSERT_NE(wipe, std::string::npos);
    const std::size_t summary = shown.find("demo -> demo.wav", wipe);
    ASSERT_NE(summary, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(wipe + 1, summary - wipe - 2).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(shown[summary - 1], '\r');
}

} // namespace
} // namespace VL::Test
