// Surround placement and the pan law through vorel-render: what each
// channel of a 5.1 file receives from a mono or stereo track.

#include <cmath>
#include <map>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;

enum Speaker
{
    kFrontLeft,
    kFrontRight,
    kRearLeft,
    kRearRight,
    kCentre,
    kLfe
};

// The file's channels by speaker: in the order its channel map gives, or
// in the engine's own order (FL FR RL RR C LFE) when it gives none.
std::map<Speaker, std::vector<float>> ReadSpeakers(const std::filesystem::path& inPath)
{
    const std::vector<std::vector<float>> channels = ReadSoundFile(inPath);
    std::vector<Speaker> order{kFrontLeft, kFrontRight, kRearLeft, kRearRight, kCentre, kLfe};
    SF_INFO info{};
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    if (file != nullptr && sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                      static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
    {
        const std::map<int, Speaker> known{
            {SF_CHANNEL_MAP_LEFT, kFrontLeft},     {SF_CHANNEL_MAP_RIGHT, kFrontRight},
            {SF_CHANNEL_MAP_REAR_LEFT, kRearLeft}, {SF_CHANNEL_MAP_REAR_RIGHT, kRearRight},
            {SF_CHANNEL_MAP_CENTER, kCentre},      {SF_CHANNEL_MAP_LFE, kLfe}};
        for (std::size_t c = 0; c < map.size() && c < order.size(); ++c)
        {
            order[c] = known.at(map[c]);
        }
    }
    if (file != nullptr)
    {
        sf_close(file);
    }
    std::map<Speaker, std::vector<float>> speakers;
    for (std::size_t c = 0; c < channels.size() && c < order.size(); ++c)
    {
        speakers[order[c]] = channels[c];
    }
    return speakers;
}

float Peak(const std::vector<float>& inChannel, std::size_t inFrom, std::size_t inTo)
{
    float peak = 0.0f;
    for (std::size_t i = inFrom; i < inTo; ++i)
    {
        peak = std::max(peak, std::fabs(inChannel[i]));
    }
    return peak;
}

// A 40 Hz tone at 0.5 (low enough for the LFE's 120 Hz low-pass) on a mono
// or stereo track of a 5.1 session: each placement reaches the speakers the
// panner's gains say, relative to the tone's peak. x = 0.5 (pan 0) throughout.
TEST(SurroundPlacementTest, MonoAndStereoTracksReachEverySpeakerOfA51Mix)
{
    struct Case
    {
        const char* mLabel;
        const char* mLayout;
        std::string mSurround;
        // FL FR RL RR C LFE
        std::array<float, 6> mGains;
    };
    const float h = std::sqrt(0.5f);
    // Defaults (front, centre share 0.5): the centre at cos(pi/4), the
    // front pair at sin(pi/4 x pi/2 ...).
    const float front = static_cast<float>(std::sin(0.5 * h * M_PI / 2.0));
    const Case cases[] = {
        {"mono, no placement", "mono", "", {front, front, 0, 0, h, 0}},
        {"mono, centre alone", "mono", R"("surround": {"centre": 1})", {0, 0, 0, 0, 1, 0}},
        {"mono, rear", "mono", R"("surround": {"front_rear": 1})", {0, 0, h, h, 0, 0}},
        {"mono, LFE", "mono", R"("surround": {"centre": 0, "lfe": 1})", {h, h, 0, 0, 0, 1}},
        {"stereo, centre alone", "stereo", R"("surround": {"centre": 1})", {0, 0, 0, 0, 1, 0}},
        // The LFE takes both channels, each at cos(pi/4).
        {"stereo, rear and LFE",
         "stereo",
         R"("surround": {"front_rear": 1, "lfe": 0.5})",
         {0, 0, 1, 1, 0, 0.5f * 2 * h}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        const int channels = std::string(c.mLayout) == "mono" ? 1 : 2;
        folder.WriteText("p.json",
                         R"({"layout": "5.1", "sources": {"tone": {"signal": "sine", "frequency": 40,
            "amplitude": 0.5, "duration": 1, "channels": )" +
                             std::to_string(channels) +
                             R"(}}, "sequences": [{"name": "main", "tracks": [{"layout": ")" + c.mLayout +
                             R"(", "clips": [{"source": "tone"}])" +
                             (c.mSurround.empty() ? "" : ", " + c.mSurround) + "}]}]}");
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", "out.wav", "--format", "float"}, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto speakers = ReadSpeakers(folder / "out.wav");
        ASSERT_EQ(speakers.size(), 6u);
        for (const Speaker speaker : {kFrontLeft, kFrontRight, kRearLeft, kRearRight, kCentre, kLfe})
        {
            // Past the LFE filter's settling; its 40 Hz gain is within 1 %.
            const float level = Peak(speakers.at(speaker), 12000, 48000) / 0.5f;
            EXPECT_NEAR(level, c.mGains[speaker], speaker == kLfe ? 0.01f : 1e-4f) << "speaker " << speaker;
        }
    }
}

// Keyframes move the placement while it plays: front to rear over the
// second.
TEST(SurroundPlacementTest, PlacementIsAutomatable)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"layout": "5.1", "sources": {"tone": {"signal": "sine", "frequency": 440,
        "amplitude": 0.5, "duration": 1}}, "sequences": [{"name": "main", "tracks": [{"layout": "mono",
        "clips": [{"source": "tone"}], "surround": {"centre": 0,
        "front_rear": [{"time": 0, "value": 0}, {"time": 1, "value": 1}]}}]}]})");
    const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "--format", "float"}, folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    const auto speakers = ReadSpeakers(folder / "out.wav");
    const std::vector<float>& front = speakers.at(kFrontLeft);
    const std::vector<float>& rear = speakers.at(kRearLeft);
    // Equal power along the way: front cos, rear sin of the same angle.
    EXPECT_GT(Peak(front, 0, 2400), 0.34f);
    EXPECT_LT(Peak(rear, 0, 2400), 0.03f);
    EXPECT_NEAR(Peak(front, 22800, 25200), Peak(rear, 22800, 25200), 0.01f);
    EXPECT_LT(Peak(front, 45600, 48000), 0.03f);
    EXPECT_GT(Peak(rear, 45600, 48000), 0.34f);
}

// The pan law the format documents: a mono file on a stereo track fills both
// channels at full level, a mono track panned centre feeds each at
// cos(pi/4), 3 dB lower; a stereo track at pan 0 passes unchanged.
TEST(SurroundPlacementTest, MonoOnAStereoTrackIsThreeDecibelsAboveAMonoTrackPannedCentre)
{
    ScratchFolder folder;
    WriteSoundFile(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                   {std::vector<float>(4800, 0.5f)});
    double level[2] = {};
    for (const int track : {0, 1})
    {
        folder.WriteText("p.json", R"({"sources": {"m": {"file": "mono.wav"}}, "sequences": [{"name": "main",
            "tracks": [{"layout": ")" + std::string(track == 0 ? "stereo" : "mono") +
                                       R"(", "clips": [{"source": "m"}]}]}]})");
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", "out.wav", "--format", "float", "-q"}, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto out = ReadSoundFile(folder / "out.wav");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], out[1]);
        level[track] = 20.0 * std::log10(out[0][100] / 0.5);
    }
    EXPECT_NEAR(level[0], 0.0, 1e-6);
    EXPECT_NEAR(level[1], -3.0103, 1e-3);
}

} // namespace
} // namespace VL::Test
