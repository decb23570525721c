// vorel-render with installed LV2 plugins as track effects: the plugin's
// arithmetic against the engine's own, its latency compensated at the
// master, and the project errors that name a plugin and a port.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

// The build passes this path in as a macro.
const std::filesystem::path kTool = VOREL_RENDER_PATH;
const std::string kAmp = "http://plugin.org.uk/swh-plugins/amp";
const std::string kLimiter = "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter";

// A stereo project of one track playing "take.wav", with inTrackExtra added to
// the track's object.
std::string TrackProject(const std::string& inTrackExtra, const std::string& inLayout = "stereo")
{
    // inTrackExtra lands right after the clips array, so it has to bring its own leading comma, as
    // in ', "gain": 2'. An empty string leaves a plain track.
    return R"({"sources": {"take": {"file": "take.wav"}}, "sequences": [{"name": "main", "tracks": [
        {"name": "Take", "layout": ")" +
           inLayout + R"(", "clips": [{"source": "take"}])" + inTrackExtra + "}]}]}";
}

// Writes the project as inName.json, renders it to inName.wav in the same folder and returns one
// vector per channel. Renders that share a folder need different names. A failed run is recorded
// but does not stop the test, and the result is then empty, so callers check the channel count
// before they index.
std::vector<std::vector<float>> Render(ScratchFolder& ioFolder, const std::string& inName,
                                       const std::string& inProject)
{
    ioFolder.WriteText(inName + ".json", inProject);
    // Float output avoids the rounding of an integer format, which the comparisons to the bit
    // depend on.
    const ToolResult run = RunTool(
        kTool, {inName + ".json", "-o", inName + ".wav", "--format", "float", "-q"}, ioFolder.GetPath());
    EXPECT_EQ(run.mStatus, 0) << run.mError;
    return run.mStatus == 0 ? ReadSoundFile(ioFolder / (inName + ".wav")) : std::vector<std::vector<float>>{};
}

// Repeatable noise from a linear congruential generator whose state wraps at 32 bits: the same
// seed gives the same samples on each run.
std::vector<float> Noise(std::size_t inFrames, unsigned int inSeed)
{
    std::vector<float> noise(inFrames);
    uint32_t state = inSeed;
    for (float& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, less 2^23 and divided by 2^24, give a value in [-0.5, 0.5) that a float
        // holds exactly. Seed 1 first gives state 1015568748, which shifts to 3967065 and becomes
        // about -0.2635. At +6 dB, a factor of about 1.995, the noise still stays below full
        // scale.
        sample = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / 16777216.0f;
    }
    return noise;
}

// The mono amplifier, once per channel of a stereo track at +6 dB, against the
// engine's fader at the same factor as a float: the same file to the bit.
TEST(Lv2EffectsTest, AmplifierNullsAgainstTheEnginesFader)
{
    ScratchFolder folder;
    // The two seeds make the channels differ, so swapped channels or one channel used twice would
    // show.
    WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                   {Noise(30000, 1), Noise(30000, 2)});
    char gain[32];
    // Nine significant digits are enough to bring a float back unchanged from text, so the fader
    // gets the same factor, 10^0.3 or about 1.99526, and not a neighbour of it.
    std::snprintf(gain, sizeof gain, "%.9g", static_cast<double>(std::pow(10.0f, 6.0f * 0.05f)));
    const auto plugin =
        Render(folder, "plugin",
               TrackProject(R"(, "effects": [{"lv2": ")" + kAmp + R"(", "controls": {"gain": 6}}])"));
    const auto fader = Render(folder, "fader", TrackProject(std::string(R"(, "gain": )") + gain));
    // Two failed renders would both be empty and compare equal, so the size is settled before the
    // comparison.
    ASSERT_EQ(plugin.size(), 2u);
    ASSERT_EQ(plugin[0].size(), 30000u);
    EXPECT_EQ(plugin, fader);
    EXPECT_NE(plugin, ReadSoundFile(folder / "take.wav")); // the gain was applied
}

// The stereo look-ahead limiter reports 240 frames on its latency port: the
// plain track is delayed to meet it, so below the limit both reach the
// master on the same frame, and the file is on time against the timeline.
TEST(Lv2EffectsTest, LatencyPortIsCompensatedAtTheMaster)
{
    ScratchFolder folder;
    std::vector<float> clicks(9600, 0.0f);
    // Ten clicks, at frames 100, 1097 and so on up to 9073. The spacing of 997 is no divisor of
    // 240, so a track that is late by the plugin's latency cannot line up with a later click, and
    // even the last click would still fall inside the file.
    for (std::size_t i = 100; i < clicks.size(); i += 997)
    {
        // 0.25 is about -12 dBFS, well under the limit of -1 set below, so the limiter has nothing
        // to turn down.
        clicks[i] = 0.25f;
    }
    WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {clicks, clicks});
    // Both renders keep both tracks and differ only in the mutes, so the limiter is still part of
    // the project when the plain track is heard alone.
    auto project = [&](bool inLimitedMuted, bool inPlainMuted)
    {
        return R"({"sources": {"take": {"file": "take.wav"}}, "sequences": [{"name": "main", "tracks": [
            {"name": "Limited", "clips": [{"source": "take"}], "mute": )" +
               std::string(inLimitedMuted ? "true" : "false") + R"(, "effects": [{"lv2": ")" + kLimiter +
               R"(", "controls": {"limit": -1}}]},
            {"name": "Plain", "clips": [{"source": "take"}], "mute": )" +
               std::string(inPlainMuted ? "true" : "false") + "}]}]}";
    };
    const auto limited = Render(folder, "limited", project(false, true));
    const auto plain = Render(folder, "plain", project(true, false));
    ASSERT_EQ(plain.size(), 2u);
    // Comparing whole vectors checks the length too: the delay may add no frames at either end.
    EXPECT_EQ(plain[0], clicks);
    ASSERT_EQ(limited.size(), 2u);
    ASSERT_EQ(limited[0].size(), clicks.size());
    for (std::size_t c = 0; c < 2; ++c)
    {
        // A click one frame off would miss by 0.25, far more than the tolerance.
        for (std::size_t i = 0; i < clicks.size(); ++i)
        {
            // The plugin's gain stage leaves residues far below a 24-bit step.
            ASSERT_NEAR(limited[c][i], clicks[i], 1e-6) << c << ":" << i;
        }
    }
}

TEST(Lv2EffectsTest, BadPluginInputIsOneLineNamingPluginAndPort)
{
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        // A part of the expected error line, not the whole of it.
        std::string mMessage;
    };
    // Each path in a message points into the project's JSON, as deep as the fault lies: to the
    // effect's lv2 entry, to a control by name, or to a keyframe's value, where gain/1/value is
    // the second keyframe. A name close to a real control gets a suggestion ('limt'), one far from
    // it the list of controls ('volume').
    const Case cases[] = {
        {"not installed", TrackProject(R"(, "effects": [{"lv2": "urn:vorel:missing"}])"),
         "LV2 plugin <urn:vorel:missing> is not installed, at /sequences/0/tracks/0/effects/0/lv2"},
        {"ports do not map", TrackProject(R"(, "effects": [{"lv2": ")" + kLimiter + R"("}])", "mono"),
         "audio inputs 'in_1', 'in_2' and outputs 'out_1', 'out_2' do not map onto a track of 1 channel"},
        {"unknown control",
         TrackProject(R"(, "effects": [{"lv2": ")" + kAmp + R"(", "controls": {"volume": 1}}])"),
         "LV2 plugin 'Simple amplifier' <" + kAmp +
             "> has no control input 'volume' (its control inputs: 'gain'), at "
             "/sequences/0/tracks/0/effects/0/controls/volume"},
        {"misspelt control",
         TrackProject(R"(, "effects": [{"lv2": ")" + kLimiter + R"(", "controls": {"limt": -3}}])"),
         "has no control input 'limt' (did you mean 'limit'?), at "
         "/sequences/0/tracks/0/effects/0/controls/limt"},
        {"out of range",
         TrackProject(R"(, "effects": [{"lv2": ")" + kAmp + R"(", "controls": {"gain": 80}}])"),
         "LV2 plugin 'Simple amplifier' <" + kAmp +
             ">, control 'gain' value 80 is outside [-70, 70], at "
             "/sequences/0/tracks/0/effects/0/controls/gain"},
        {"keyframe out of range",
         TrackProject(R"(, "effects": [{"lv2": ")" + kAmp +
                      R"(", "controls": {"gain": [{"time": 0, "value": 0}, {"time": 1, "value": -71}]}}])"),
         "control 'gain' value -71 is outside [-70, 70], at "
         "/sequences/0/tracks/0/effects/0/controls/gain/1/value"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        // A new folder for each case, so the listing at the end shows what this run alone left
        // behind.
        ScratchFolder folder;
        WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {Noise(100, 3)});
        folder.WriteText("p.json", c.mProject);
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav"}, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        // Finding the prefix at position 0 means that nothing was printed before it.
        EXPECT_EQ(run.mError.rfind("vorel-render: error: ", 0), 0u) << run.mError;
        EXPECT_NE(run.mError.find(c.mMessage), std::string::npos) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
        // Only the two inputs remain: a refused project leaves no out.wav and no partial file.
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"p.json", "take.wav"}));
    }
}

TEST(Lv2EffectsTest, ListPluginsShowsUriNamePortsAndLatency)
{
    ScratchFolder folder;
    const std::filesystem::path listing = folder / "plugins.txt";
    // The shell is there for the redirection into plugins.txt. The inner quotes keep a tool path
    // with spaces in one piece, and the shell's exit status is that of the tool.
    const ToolResult run = RunTool(
        "/bin/sh", {"-c", "\"" + kTool.string() + "\" --list-plugins > plugins.txt"}, folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    std::ifstream file(listing);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields are separated by tabs, and the newline in the expected text pins latency as the
    // last of them.
    EXPECT_NE(text.find(kAmp + "\tSimple amplifier\tin: input\tout: output\tcontrols: gain [-70, 70] = 0\t"
                               "latency: none\n"),
              std::string::npos)
        << text;
    // The text stops after the output ports, which leaves the limiter's controls unchecked.
    EXPECT_NE(text.find(kLimiter + "\tFast Lookahead limiter\tin: in_1 in_2\tout: out_1 out_2\t"),
              std::string::npos);
    EXPECT_NE(text.find("latency: port 'latency', 240 frames at 48 kHz\n"), std::string::npos);
}

} // namespace
} // namespace VL::Test
