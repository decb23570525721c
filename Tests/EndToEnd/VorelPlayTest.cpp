// vorel-play end to end, on a machine without a sound card: ALSA's null
// device (an ALSA configuration written by the test) stands in for one, and
// a configuration whose default device cannot open gives the no-device path.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include <gtest/gtest.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kPlayer = VOREL_PLAY_PATH;

// Runs vorel-play in inFolder with ALSA configured by inAlsaConfig alone.
ToolResult Play(ScratchFolder& ioFolder, const std::string& inAlsaConfig,
                const std::vector<std::string>& inArguments)
{
    ioFolder.WriteText("asound.conf", inAlsaConfig);
    std::vector<std::string> arguments{"ALSA_CONFIG_PATH=" + (ioFolder / "asound.conf").string(),
                                       kPlayer.string()};
    arguments.insert(arguments.end(), inArguments.begin(), inArguments.end());
    return RunTool("/usr/bin/env", arguments, ioFolder.GetPath());
}

const char* const kNullDevice = "pcm.!default { type null }\n";

// 32 tracks of tones with filters, faders and pans for 10 s, through the null
// device in blocks of 128 frames: it plays to the end with no underrun and
// reports the render callback's load. How that load compares with the period
// depends on the machine's other work, so it is printed, not asserted (speed
// is measured in Bench/).
TEST(VorelPlayTest, ThirtyTwoTracksPlayToTheEndThroughTheNullDevice)
{
    ScratchFolder folder;
    std::string sources;
    std::string tracks;
    for (int t = 0; t < 32; ++t)
    {
        const std::string name = "t" + std::to_string(t);
        sources += (t > 0 ? ", \"" : "\"") + name + R"(": {"signal": ")" + (t % 8 == 7 ? "noise" : "sine") +
                   R"(", "frequency": )" + std::to_string(110 + 37 * t) +
                   R"(, "amplitude": 0.02, "duration": 10, "channels": 2})";
        tracks += std::string(t > 0 ? ", " : "") + R"({"name": "Track )" + std::to_string(t + 1) +
                  R"(", "clips": [{"source": ")" + name + R"("}], "gain": 0.8, "pan": )" +
                  std::to_string((t % 5 - 2) * 0.25) +
                  (t % 4 == 0 ? R"(, "effects": [{"type": "lowpass", "frequency": 2000}])" : "") + "}";
    }
    folder.WriteText("p.json", "{\"sources\": {" + sources +
                                   "}, \"sequences\": [{\"name\": \"main\", \"tracks\": [" + tracks + "]}]}");
    const ToolResult run = Play(folder, kNullDevice, {"p.json", "--block", "128", "--mute", "Track 3"});
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    std::cout << run.mError; // the figures, for the record
    EXPECT_NE(run.mError.find("p.json on 'default' (48000 Hz, 2 channels, 128-frame blocks)"),
              std::string::npos)
        << run.mError;
    EXPECT_NE(run.mError.find("played        0:00:10.000"), std::string::npos) << run.mError;
    EXPECT_NE(run.mError.find("callbacks     3750, underruns 0\n"), std::string::npos) << run.mError;
    const std::size_t worst = run.mError.find("worst ");
    ASSERT_NE(worst, std::string::npos);
    const double fraction = std::stod(run.mError.substr(worst + 6));
    EXPECT_GT(fraction, 0.0);
}

// A signal that ends playback ends it with 128 + the signal, as a render
// ends, for both programs: the caller tells Ctrl-C from a kill. (The null
// device takes blocks as fast as they come, hence the hour of tone.)
TEST(VorelPlayTest, ASignalEndsPlaybackWithItsOwnStatus)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 3600}},
        "sequences": [{"name": "main", "tracks": [{"name": "Tone", "clips": [{"source": "s"}]}]}]})");
    folder.WriteText("asound.conf", kNullDevice);
    const std::string config = "ALSA_CONFIG_PATH=" + (folder / "asound.conf").string();
    const struct
    {
        std::vector<std::string> mCommand;
        int mSignal;
    } cases[] = {{{kPlayer.string(), "p.json"}, SIGINT},
                 {{kPlayer.string(), "p.json"}, SIGTERM},
                 {{VOREL_RENDER_PATH, "--play", "p.json"}, SIGTERM}};
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments{config};
        arguments.insert(arguments.end(), c.mCommand.begin(), c.mCommand.end());
        const ToolResult run = RunTool("/usr/bin/env", arguments, folder.GetPath(), 500, c.mSignal);
        EXPECT_EQ(run.mStatus, 128 + c.mSignal) << c.mCommand[0] << " " << c.mSignal << ": " << run.mError;
    }
}

// vorel-render --play plays as vorel-play does, in-process: here from a
// folder without vorel-play beside it. It warns about what the project holds
// under its own name, and lists the devices it can play on.
TEST(VorelPlayTest, RenderWithPlayPlaysAsThePlayerDoes)
{
    ScratchFolder folder;
    const std::filesystem::path alone = folder / "vorel-render";
    std::filesystem::copy_file(VOREL_RENDER_PATH, alone);
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 1}},
        "sequences": [{"name": "main", "duration": 1, "tracks": [{"name": "Tone",
            "clips": [{"source": "s"}, {"source": "s", "position": 1}]}]}]})");
    folder.WriteText("asound.conf", kNullDevice);
    const ToolResult run = RunTool("/usr/bin/env",
                                   {"ALSA_CONFIG_PATH=" + (folder / "asound.conf").string(), alone.string(),
                                    "--play", "p.json", "--block", "256", "--mute", "Tone"},
                                   folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_NE(run.mError.find("(48000 Hz, 2 channels, 256-frame blocks)"), std::string::npos) << run.mError;
    EXPECT_NE(run.mError.find("callbacks     188, underruns 0\n"), std::string::npos) << run.mError;
    EXPECT_EQ(
        run.mError.rfind("vorel-render: warning: clip starts at 0:00:01.000, at or after the end of sequence "
                         "'main' (0:00:01.000): it is never heard, at /sequences/0/tracks/0/clips/1 in "
                         "p.json\n",
                         0),
        0u)
        << run.mError;
    // The devices --play --device names, as vorel-play lists them.
    const ToolResult listed =
        RunTool("/usr/bin/env",
                {"ALSA_CONFIG_PATH=" + (folder / "asound.conf").string(), alone.string(), "--list-devices"},
                folder.GetPath(), -1, SIGINT, {"", "devices.txt"});
    ASSERT_EQ(listed.mStatus, 0) << listed.mError;
    std::ifstream devices(folder / "devices.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(devices), std::istreambuf_iterator<char>()),
              "0: default (ALSA)\n");
}

// Reversed and pitch-kept clips play live (rendered ahead when the graph is
// built), here from a project read from standard input.
TEST(VorelPlayTest, TimeAlteredClipsPlayLive)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sweep", "duration": 1, "channels": 2}},
        "sequences": [{"name": "main", "tracks": [
          {"name": "Back", "clips": [{"source": "s", "reverse": true}]},
          {"name": "Slow", "clips": [{"source": "s", "duration": 0.5, "speed": 0.5, "keep_pitch": true}]}]}]})");
    folder.WriteText("asound.conf", kNullDevice);
    const ToolResult run = RunTool(
        "/usr/bin/env", {"ALSA_CONFIG_PATH=" + (folder / "asound.conf").string(), kPlayer.string(), "-"},
        folder.GetPath(), -1, SIGINT, {"p.json", ""});
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_NE(run.mError.find("standard input on 'default'"), std::string::npos) << run.mError;
    EXPECT_NE(run.mError.find("played        0:00:01.000"), std::string::npos) << run.mError;
}

// Without --block the player's own block size plays, not the renderer's; an
// output file cannot go with --play (it would not be written), which is said
// rather than ignored, and neither can a block the renderer takes but no
// sound card does.
TEST(VorelPlayTest, RenderWithPlayKeepsThePlayersDefaultsAndRefusesOutputs)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 1}},
        "sequences": [{"name": "main", "tracks": [{"name": "Tone", "clips": [{"source": "s"}]}]}]})");
    folder.WriteText("asound.conf", kNullDevice);
    const std::string alsa = "ALSA_CONFIG_PATH=" + (folder / "asound.conf").string();
    const ToolResult played =
        RunTool("/usr/bin/env", {alsa, VOREL_RENDER_PATH, "--play", "p.json"}, folder.GetPath());
    ASSERT_EQ(played.mStatus, 0) << played.mError;
    EXPECT_NE(played.mError.find("(48000 Hz, 2 channels, 512-frame blocks)"), std::string::npos)
        << played.mError;
    for (const auto& [option, value] : {std::pair{"-o", "out.x"}, {"--waveform", "out.x"}, {"--block", "8"}})
    {
        SCOPED_TRACE(option);
        const ToolResult run = RunTool(
            "/usr/bin/env", {alsa, VOREL_RENDER_PATH, "--play", "p.json", option, value}, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        EXPECT_EQ(run.mError.rfind("vorel-render: error: ", 0), 0u) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.x"));
    }
}

TEST(VorelPlayTest, DevicesThatCannotPlayAreOneLineAndExitTwo)
{
    struct Case
    {
        const char* mLabel;
        const char* mAlsaConfig;
        std::vector<std::string> mArguments;
        const char* mMessage;
    };
    const Case cases[] = {
        {"no device", "pcm.!default { type hw card 99 }\n", {}, "no audio output device, the default device"},
        {"unknown device",
         kNullDevice,
         {"--device", "Studio"},
         "no audio output device 'Studio', see --list-devices"},
        {"unknown track",
         kNullDevice,
         {"--mute", "Drums"},
         "no track or bus 'Drums' in the main sequence, --mute"},
        {"bad block", kNullDevice, {"--block", "4"}, "--block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 1}},
            "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "s"}]}]}]})");
        std::vector<std::string> arguments{"p.json"};
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = Play(folder, c.mAlsaConfig, arguments);
        EXPECT_EQ(run.mStatus, 2);
        EXPECT_EQ(run.mError.rfind("vorel-play: error: ", 0), 0u) << run.mError;
        EXPECT_NE(run.mError.find(c.mMessage), std::string::npos) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
    }
}

} // namespace
} // namespace VL::Test
