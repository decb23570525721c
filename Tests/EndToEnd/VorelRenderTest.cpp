// vorel-render end to end: the program as a user runs it, on small projects
// whose output the tests know.

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

// Starts the renderer as a separate process and judges it by what a user could see: exit status,
// error text, the files left behind and the samples in them. Most tests write audio and a JSON
// project into a scratch folder, run the tool there, so that relative paths resolve inside it, and
// read the results back. A ScratchFolder is made in each test or loop pass, so tests share no
// files and can run in any order. Table-driven tests label their passes with SCOPED_TRACE, so that
// a failure names its case.
const std::filesystem::path kTool = VOREL_RENDER_PATH;

// Copies the file through the stream buffer, in binary so that no byte is translated. A file that
// cannot be opened gives an empty string and no error, so tests that expect content check the
// tool's exit status or the size first.
std::string ReadBytes(const std::filesystem::path& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// 24-bit samples written as integers, so that the file holds exactly k / 2^23.
void WriteInt24(const std::filesystem::path& inPath, int inRate,
                const std::vector<std::vector<int32_t>>& inChannels)
{
    // The frame count comes from the first channel, so inChannels needs at least one channel and
    // the others must be no shorter.
    SF_INFO info{};
    info.samplerate = inRate;
    info.channels = static_cast<int>(inChannels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from this helper only; the calling test runs on.
    ASSERT_NE(file, nullptr);
    std::vector<int32_t> interleaved;
    for (std::size_t i = 0; i < inChannels[0].size(); ++i)
    {
        for (const auto& channel : inChannels)
        {
            // libsndfile's int interface takes 32-bit samples and keeps the top 24 bits for a
            // 24-bit file, so each value moves up by 8: k = 1 is passed as 256, k = -1 as
            // 0xFFFFFF00. The detour through uint32_t avoids shifting a negative number, which C++
            // before C++20 leaves undefined.
            interleaved.push_back(static_cast<int32_t>(static_cast<uint32_t>(channel[i]) << 8));
        }
    }
    sf_writef_int(file, interleaved.data(), static_cast<sf_count_t>(inChannels[0].size()));
    sf_close(file);
}

// inExtra lands inside the track object, right after its clips, so it has to start with a comma if
// it is not empty. inFile goes into the JSON unescaped and so must hold no quotes or backslashes.
std::string OneClipProject(const std::string& inFile, const std::string& inExtra = "")
{
    return R"({"rate": 48000, "layout": "stereo", "sources": {"take": {"file": ")" + inFile +
           R"("}}, "sequences": [{"name": "main", "tracks": [{"name": "Take", "clips": [{"source": "take"}])" +
           inExtra + "}]}]}";
}

// With no arguments the tool renders a demo and names both outputs itself, under out/. The
// expected 240 frames of latency are 5 ms at 48 kHz; the length is checked to the frame, so
// compensating them must not lengthen the file.
TEST(VorelRenderTest, DemoRendersTwelveSecondsOfStereoAndItsPicture)
{
    ScratchFolder folder;
    const ToolResult run = RunTool(kTool, {}, folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_NE(run.mError.find("LUFS integrated"), std::string::npos) << run.mError;
    EXPECT_NE(run.mError.find("latency       240 frames compensated"), std::string::npos) << run.mError;

    int rate = 0;
    int format = 0;
    const auto audio = ReadSoundFile(folder / "out/demo.wav", &rate, &format);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].size(), 12u * 48000u);
    // Sound in every second but the faded ends, on both sides.
    for (std::size_t second = 1; second < 11; ++second)
    {
        for (const auto& channel : audio)
        {
            float peak = 0.0f;
            for (std::size_t i = second * 48000; i < (second + 1) * 48000; ++i)
            {
                peak = std::max(peak, std::fabs(channel[i]));
            }
            EXPECT_GT(peak, 0.05f) << "second " << second;
        }
    }
    const std::string png = ReadBytes(folder / "out/demo.png");
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// Compares whole files, header included, so the output may hold nothing that changes from run to
// run, such as a time stamp. The float format keeps small differences that rounding to 24 bits
// could hide.
TEST(VorelRenderTest, RenderingTwiceGivesTheSameFile)
{
    ScratchFolder folder;
    ASSERT_EQ(RunTool(kTool, {"-o", "a.wav", "--format", "float", "-q"}, folder.GetPath()).mStatus, 0);
    ASSERT_EQ(RunTool(kTool, {"-o", "c.wav", "--format", "float", "-q"}, folder.GetPath()).mStatus, 0);
    EXPECT_EQ(ReadBytes(folder / "a.wav"), ReadBytes(folder / "c.wav"));
}

// One clip at unity gain, no effects, pass-through panning: the file comes
// back sample for sample, in the format it came in.
TEST(VorelRenderTest, NullTestGivesTheFileBack)
{
    std::mt19937 random(5);
    struct Case
    {
        const char* mFormat;
        int mSubtype;
    };
    // 16-bit samples in 24-bit files: the default dither leaves a render that
    // is already on the output's grid alone.
    for (const Case& c :
         {Case{"16", SF_FORMAT_PCM_16}, Case{"24", SF_FORMAT_PCM_24}, Case{"float", SF_FORMAT_FLOAT}})
    {
        SCOPED_TRACE(c.mFormat);
        ScratchFolder folder;
        const std::size_t frames = 48000 + 123;
        std::vector<std::vector<float>> expected(2, std::vector<float>(frames));
        if (c.mSubtype != SF_FORMAT_FLOAT)
        {
            const int32_t step = c.mSubtype == SF_FORMAT_PCM_16 ? 256 : 1;
            std::uniform_int_distribution<int32_t> value(-(1 << 23) / step, (1 << 23) / step - 1);
            std::vector<std::vector<int32_t>> ints(2, std::vector<int32_t>(frames));
            for (std::size_t i = 0; i < frames; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    ints[ch][i] = value(random) * step;
                    expected[ch][i] = static_cast<float>(ints[ch][i]) / 8388608.0f;
                }
            }
            WriteInt24(folder / "take.wav", 48000, ints);
        }
        else
        {
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            for (auto& channel : expected)
            {
                for (float& sample : channel)
                {
                    sample = value(random);
                }
            }
            WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, expected);
        }
        folder.WriteText("null.json", OneClipProject("take.wav"));
        // Offline from memory, and realtime streamed from disk through the
        // read-ahead cache.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--realtime", "--fast"}})
        {
            SCOPED_TRACE(mode.empty() ? "offline" : "realtime");
            std::vector<std::string> arguments{"null.json", "-o", "back.wav", "--format", c.mFormat, "-q"};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
            ASSERT_EQ(run.mStatus, 0) << run.mError;
            int format = 0;
            const auto back = ReadSoundFile(folder / "back.wav", nullptr, &format);
            EXPECT_EQ(format, SF_FORMAT_WAV | c.mSubtype);
            ASSERT_EQ(back.size(), 2u);
            ASSERT_EQ(back[0].size(), frames);
            for (int ch = 0; ch < 2; ++ch)
            {
                for (std::size_t i = 0; i < frames; ++i)
                {
                    ASSERT_EQ(back[ch][i], expected[ch][i]) << "channel " << ch << " frame " << i;
                }
            }
        }
    }
}

// A 24 kHz file in a 48 kHz session with the engine's converters goes
// through the exact 1:2 raiser: its
// every other output frame is the input frame times the filter's gain, to
// within the neighbours' residues.
TEST(VorelRenderTest, HalfRateFileGoesThroughTheExactRaiser)
{
    ScratchFolder folder;
    std::vector<float> input(2400);
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        input[i] = 0.5f * std::sin(0.05f * static_cast<float>(i)) + (i == 1000 ? 0.4f : 0.0f);
    }
    WriteSoundFile(folder / "half.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24000, {input});
    folder.WriteText("half.json", OneClipProject("half.wav"));
    const ToolResult run = RunTool(
        kTool, {"half.json", "-o", "up.wav", "--format", "float", "--resample", "engine"}, folder.GetPath());
    ASSERT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_NE(run.mError.find("converted     'take' from 24000 Hz (engine, exact 1:2)"), std::string::npos)
        << run.mError;
    const auto output = ReadSoundFile(folder / "up.wav");
    ASSERT_EQ(output[0].size(), 4800u);
    for (std::size_t k = 8; k < input.size() - 8; ++k)
    {
        // Mono fills both channels.
        EXPECT_NEAR(output[0][2 * k], 0.98899406f * input[k], 1e-6f) << "input frame " << k;
        EXPECT_EQ(output[1][2 * k], output[0][2 * k]);
    }
}

// A track through a look-ahead limiter and one without: the other is delayed
// by the limiter's latency, so below the ceiling both reach the master on the
// same frame, and the file is not late.
TEST(VorelRenderTest, LimitedAndPlainTracksStayAligned)
{
    ScratchFolder folder;
    std::vector<float> clicks(9600, 0.0f);
    for (std::size_t i = 100; i < clicks.size(); i += 997)
    {
        // 0.25 is about -12 dB, well under the -1 dB ceiling, so the limiter has to pass the
        // clicks unchanged. They stand at frames 100, 1097 and so on up to 9073, which puts them
        // at changing places within the blocks.
        clicks[i] = 0.25f;
    }
    WriteSoundFile(folder / "clicks.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {clicks, clicks});
    // Both projects hold both tracks and differ only in which one is muted, so the limiter's 5 ms,
    // 240 frames at 48 kHz, is present in either render.
    auto project = [](bool inLimitedMuted, bool inPlainMuted)
    {
        return R"({"sources": {"c": {"file": "clicks.wav"}}, "sequences": [{"name": "main", "tracks": [
            {"name": "Limited", "clips": [{"source": "c"}], "mute": )" +
               std::string(inLimitedMuted ? "true" : "false") +
               R"(, "effects": [{"type": "limiter", "lookahead_ms": 5, "ceiling_db": -1}]},
            {"name": "Plain", "clips": [{"source": "c"}], "mute": )" +
               std::string(inPlainMuted ? "true" : "false") + "}]}]}";
    };
    folder.WriteText("limited.json", project(false, true));
    folder.WriteText("plain.json", project(true, false));
    for (const char* name : {"limited", "plain"})
    {
        const ToolResult run = RunTool(
            kTool, {std::string(name) + ".json", "-o", std::string(name) + ".wav", "--format", "float", "-q"},
            folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
    }
    const auto limited = ReadSoundFile(folder / "limited.wav");
    const auto plain = ReadSoundFile(folder / "plain.wav");
    // This alone would also hold if both files were late by the same 240 frames. Comparing with
    // the source clicks below rules that out, and the size check rules out extra frames at the
    // end.
    EXPECT_EQ(limited, plain);
    ASSERT_EQ(plain[0].size(), clicks.size());
    EXPECT_EQ(plain[0], clicks); // on time against the timeline
}

// A reversed clip streams from its start, so a render that begins in its
// middle still plays what lies there: the ramp's first half, backwards. At
// speed 1 it is the source reversed, every frame exactly.
TEST(VorelRenderTest, ReversedClipPlaysBackwardsFromAnyStart)
{
    ScratchFolder folder;
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = static_cast<float>(i) / 48000.0f;
    }
    WriteSoundFile(folder / "ramp.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {ramp});
    folder.WriteText("reverse.json", R"({"sources": {"r": {"file": "ramp.wav"}}, "sequences": [{"name": "m",
        "tracks": [{"layout": "mono", "clips": [{"source": "r", "reverse": true}]}]}], "layout": "mono"})");
    for (const auto& arguments :
         {std::vector<std::string>{"reverse.json", "-o", "whole.wav", "--format", "float"},
          {"reverse.json", "-o", "half.wav", "--format", "float", "--start", "0.5"}})
    {
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
    }
    const auto whole = ReadSoundFile(folder / "whole.wav");
    const auto half = ReadSoundFile(folder / "half.wav");
    ASSERT_EQ(whole[0].size(), 48000u);
    ASSERT_EQ(half[0].size(), 24000u);
    for (std::size_t i = 0; i < whole[0].size(); ++i)
    {
        ASSERT_EQ(whole[0][i], ramp[47999 - i]) << "frame " << i;
    }
    EXPECT_TRUE(std::equal(half[0].begin(), half[0].end(), whole[0].begin() + 24000));
}

// At speed 1 there is no pitch to keep: a clip asking for it plays the source
// itself, not the time scaler's rendering of it, forwards or reversed.
TEST(VorelRenderTest, KeepingThePitchAtSpeedOnePlaysTheSourceItself)
{
    ScratchFolder folder;
    std::vector<float> ramp(12000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = static_cast<float>(i) / 12000.0f;
    }
    WriteSoundFile(folder / "ramp.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {ramp});
    for (const bool reverse : {false, true})
    {
        SCOPED_TRACE(reverse ? "reversed" : "forwards");
        folder.WriteText("p.json", std::string(R"({"sources": {"r": {"file": "ramp.wav"}}, "sequences": [{
            "name": "m", "tracks": [{"layout": "mono", "clips": [{"source": "r", "keep_pitch": true,
            "reverse": )") + (reverse ? "true" : "false") +
                                       R"(}]}]}], "layout": "mono"})");
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", "out.wav", "--format", "float"}, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto out = ReadSoundFile(folder / "out.wav");
        ASSERT_EQ(out[0].size(), ramp.size());
        for (std::size_t i = 0; i < ramp.size(); ++i)
        {
            ASSERT_EQ(out[0][i], reverse ? ramp[ramp.size() - 1 - i] : ramp[i]) << "frame " << i;
        }
    }
}

// In a realtime render reversed and pitch-kept clips are rendered ahead into
// memory (their files decoded there, not streamed), and come out as the
// offline render has them, bit for bit, from the start or from inside.
// (Keyframes on such a clip follow its own clock, which the two renders
// start on different blocks, so they are left out here.)
TEST(VorelRenderTest, TimeAlteredClipsRenderInRealtimeAsOffline)
{
    ScratchFolder folder;
    std::vector<float> tone(96000);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.3f * std::sin(0.031f * static_cast<float>(i));
    }
    WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {tone, tone});
    folder.WriteText("p.json", R"({"sources": {"take": {"file": "take.wav"},
        "sweep": {"signal": "sweep", "frequency": 100, "end_frequency": 3000, "duration": 2, "channels": 2}},
        "sequences": [{"name": "main", "tracks": [
          {"name": "Back", "clips": [{"source": "sweep", "position": 0.5, "duration": 1.5, "reverse": true,
                                      "gain": 0.7, "pan": -0.5}]},
          {"name": "Slow", "clips": [{"source": "take", "position": 0.25, "duration": 1.5, "speed": 0.8,
                                      "keep_pitch": true}]},
          {"name": "Plain", "clips": [{"source": "take"}]}]}]})");
    for (const std::vector<std::string>& range :
         {std::vector<std::string>{}, {"--start", "1", "--end", "1.75"}})
    {
        SCOPED_TRACE(range.empty() ? "whole" : "from 1 s");
        std::vector<std::string> offline{"p.json", "-o", "offline.wav", "--format", "float", "-q"};
        offline.insert(offline.end(), range.begin(), range.end());
        std::vector<std::string> realtime{"p.json", "-o",         "realtime.wav", "--format",
                                          "float",  "--realtime", "--fast"};
        realtime.insert(realtime.end(), range.begin(), range.end());
        ASSERT_EQ(RunTool(kTool, offline, folder.GetPath()).mStatus, 0);
        const ToolResult run = RunTool(kTool, realtime, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_NE(run.mError.find("0 files streamed"), std::string::npos) << run.mError;
        const auto expected = ReadSoundFile(folder / "offline.wav");
        ASSERT_EQ(ReadSoundFile(folder / "realtime.wav"), expected);
        float peak = 0.0f;
        for (float sample : expected[0])
        {
            peak = std::max(peak, std::fabs(sample));
        }
        EXPECT_GT(peak, 0.3f);
    }
}

// The projects under examples/ are what a newcomer tries first.
TEST(VorelRenderTest, ExampleProjectsRender)
{
    const std::filesystem::path examples = std::filesystem::path(VOREL_SOURCE_DIR) / "examples" / "projects";
    int rendered = 0;
    // Each entry directly in this folder is given to the tool as a project, so anything else put
    // there, such as a sound file or a subfolder, fails the test. The path has to be absolute,
    // because the tool runs in the scratch folder.
    for (const auto& entry : std::filesystem::directory_iterator(examples))
    {
        SCOPED_TRACE(entry.path().string());
        ScratchFolder folder;
        const ToolResult run = RunTool(
            kTool, {entry.path().string(), "-o", "out.wav", "--waveform", "out.png"}, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        const auto audio = ReadSoundFile(folder / "out.wav");
        ASSERT_FALSE(audio.empty());
        // max_element compares signed samples, so an example needs a positive peak above 0.1 on
        // its first channel.
        EXPECT_GT(*std::max_element(audio[0].begin(), audio[0].end()), 0.1f);
        ++rendered;
    }
    // With an empty folder the loop would pass without a single render.
    EXPECT_GT(rendered, 0);
}

TEST(VorelRenderTest, BadInputIsOneLineExitTwoAndNoFile)
{
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        std::vector<std::string> mArguments;
        const char* mMessage;
    };
    const std::string good = R"({"sources": {"s": {"signal": "sine", "duration": 1}},
        "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "s"}]}]}]})";
    const Case cases[] = {
        {"syntax", "{\"rate\": 48000,,}", {}, "JSON syntax error: "},
        {"schema",
         R"({"rate": "high", "sequences": []})",
         {},
         "expected an integer (rate), at /rate in p.json"},
        {"unknown effect",
         R"({"sequences": [{"name": "m", "tracks": [{"effects": [{"type": "chorus"}]}]}]})",
         {},
         "unknown effect 'chorus' (known: 'lowpass', 'highpass', 'peaking' or 'limiter'), at "
         "/sequences/0/tracks/0/effects/0/type"},
        {"unknown layout",
         R"({"layout": "quad", "sequences": [{"name": "m"}]})",
         {},
         "unknown layout 'quad' (known: 'mono', 'stereo', '5.1' or '16'), at /layout"},
        {"missing file",
         R"({"sources": {"f": {"file": "gone.wav"}}, "sequences": [{"name": "m"}]})",
         {},
         "audio file not found, /"},
        {"surround placement outside 5.1",
         R"({"sequences": [{"name": "m", "tracks": [{"surround": {"centre": 1}}]}]})",
         {},
         "a surround placement needs a mono or stereo track that feeds a 5.1 bus or master; this one is "
         "stereo "
         "into stereo, at /sequences/0/tracks/0/surround"},
        {"bad start time", good, {"--start", "1:5"}, "not a time: '1:5'; a time is seconds (2.5) or"},
        {"range",
         good,
         {"--start", "0.5", "--end", "0:00:02.5"},
         "time range 0:00:00.500 to 0:00:02.500 is outside"},
        {"cycle",
         R"({"sequences": [{"name": "a", "tracks": [{"clips": [{"sequence": "b"}]}]},
                           {"name": "b", "tracks": [{"clips": [{"sequence": "a"}]}]}]})",
         {},
         "nested sequences form a cycle"},
        {"unwritable output", good, {"-o", "missing/out.wav"}, "output folder does not exist, /"},
        {"bad option", good, {"--block", "0"}, "vorel-render: error: --block"},
        {"no project file", "", {}, "project file not found, p.json"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        if (!c.mProject.empty())
        {
            folder.WriteText("p.json", c.mProject);
        }
        std::vector<std::string> arguments{"p.json", "--waveform", "out.png"};
        if (std::find(c.mArguments.begin(), c.mArguments.end(), "-o") == c.mArguments.end())
        {
            arguments.insert(arguments.end(), {"-o", "out.wav"});
        }
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        EXPECT_EQ(run.mError.rfind("vorel-render: error: ", 0), 0u) << run.mError;
        EXPECT_NE(run.mError.find(c.mMessage), std::string::npos) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
        EXPECT_EQ(folder.List(),
                  c.mProject.empty() ? std::vector<std::string>{} : std::vector<std::string>{"p.json"});
    }
    // A --segment that is no K/N is said before the project is read (here
    // one that is not there), not after a load and build that may take long.
    for (const char* const segment : {"0/3", "4/3", "3", "1/0", "1/5000", "1/3x"})
    {
        SCOPED_TRACE(segment);
        ScratchFolder folder;
        const ToolResult run =
            RunTool(kTool, {"gone.json", "--segment", segment, "-o", "part"}, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        EXPECT_EQ(run.mError,
                  std::string("vorel-render: error: expected K/N with 1 <= K <= N <= 4096, --segment ") +
                      segment + "\n");
        EXPECT_TRUE(folder.List().empty());
    }
    // So is a project from standard input, which no part could name for the
    // join: refused before it is read (here it would not even load).
    ScratchFolder folder;
    folder.WriteText("in.json", "{");
    const ToolResult run = RunTool(kTool, {"-", "--segment", "1/3", "-o", "part"}, folder.GetPath(), -1,
                                   SIGINT, {"in.json", {}});
    EXPECT_EQ(run.mStatus, 2);
    EXPECT_EQ(run.mError,
              "vorel-render: error: --segment needs a project file, not standard input, --segment\n");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"in.json"});
}

// What renders but is likely not meant: one warning line each before the
// render, the render goes on, and the summary repeats them; --quiet keeps
// the warnings.
TEST(VorelRenderTest, CutClipsAndUnknownSettingsAreWarnedAbout)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 1}},
        "sequences": [{"name": "main", "duration": 1.5, "tracks": [{"clips": [
            {"source": "s", "position": 1}, {"source": "s", "position": 2}]}]}]})");
    const std::string cut =
        "vorel-render: warning: clip runs to 0:00:02.000, past the end of sequence 'main' "
        "(0:00:01.500): its last 0:00:00.500 are cut off, at /sequences/0/tracks/0/clips/0 "
        "in p.json\n";
    const std::string outside = "vorel-render: warning: clip starts at 0:00:02.000, at or after the end of "
                                "sequence 'main' (0:00:01.500): it is never heard, at "
                                "/sequences/0/tracks/0/clips/1 in p.json\n";
    const std::string setting = "vorel-render: warning: unknown setting 'Halm.Vorel.ComplexityBeforRender' "
                                "ignored (did you mean 'Halm.Vorel.ComplexityBeforeRender'?), --setting "
                                "Halm.Vorel.ComplexityBeforRender=3\n";
    for (const bool quiet : {false, true})
    {
        SCOPED_TRACE(quiet ? "quiet" : "summary");
        // The key the engine reads is no warning.
        std::vector<std::string> arguments{"p.json",
                                           "-o",
                                           "out.wav",
                                           "--setting",
                                           "Halm.Vorel.ComplexityBeforRender=3",
                                           "--setting",
                                           "Halm.Vorel.ComplexityBeforeRender=300"};
        if (quiet)
        {
            arguments.push_back("-q");
        }
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(run.mError.rfind(cut + outside + setting, 0), 0u) << run.mError;
        const std::size_t summary = run.mError.find("  warning       ");
        if (quiet)
        {
            EXPECT_EQ(run.mError, cut + outside + setting);
        }
        else
        {
            ASSERT_NE(summary, std::string::npos) << run.mError;
            const std::size_t prefix = std::string("vorel-render: warning: ").size();
            EXPECT_EQ(run.mError.substr(summary), "  warning       " + cut.substr(prefix) +
                                                      "  warning       " + outside.substr(prefix) +
                                                      "  warning       " + setting.substr(prefix))
                << run.mError;
        }
        EXPECT_EQ(ReadSoundFile(folder / "out.wav")[0].size(), 72000u);
    }
}

// Outputs that would replace what the render reads, or that are no file at
// all, are refused before anything is rendered: the inputs stay as they were.
TEST(VorelRenderTest, OutputsThatAreInputsFoldersOrDevicesAreRefused)
{
    struct Case
    {
        const char* mLabel;
        // The full command line, project included, since two cases put something else in the
        // project's place.
        std::vector<std::string> mArguments;
        const char* mMessage;
    };
    // Comparing path texts would not be enough: sub/../take.wav is take.wav, and ./out.wav is
    // out.wav although neither exists yet. Under /proc no ordinary file can be created, not even
    // by root, so that write error does not depend on the user's rights.
    const Case cases[] = {
        {"output is the project", {"p.json", "-o", "p.json"}, "output would replace an input file, "},
        {"output is an audio file",
         {"p.json", "-o", "sub/../take.wav"},
         "output would replace an input file, "},
        {"output is a pipe", {"p.json", "-o", "pipe"}, "output path is not a regular file, pipe"},
        {"picture is the output",
         {"p.json", "-o", "out.wav", "--waveform", "./out.wav"},
         "picture and output are the same file, ./out.wav"},
        {"picture is an input",
         {"p.json", "-o", "out.wav", "--waveform", "take.wav"},
         "picture would replace"},
        {"picture is a folder",
         {"p.json", "-o", "out.wav", "--waveform", "sub"},
         "picture path is a folder, sub"},
        {"picture is a pipe",
         {"p.json", "-o", "out.wav", "--waveform", "pipe"},
         "picture path is not a regular"},
        {"picture folder unwritable",
         {"p.json", "-o", "out.wav", "--waveform", "/proc/out.png"},
         "cannot write picture (No such file or directory), /proc/out.png"},
        {"project is a folder", {"sub", "-o", "out.wav"}, "project path is a folder, sub"},
        {"project is a pipe", {"pipe", "-o", "out.wav"}, "project file is not a regular file, pipe"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                       {std::vector<float>(4800, 0.25f)});
        folder.WriteText("p.json", OneClipProject("take.wav"));
        std::filesystem::create_directory(folder / "sub");
        // Opening a pipe normally blocks until something opens its other end, so the tool has to
        // look at the type of the path before it opens it; otherwise this run would hang.
        ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
        const std::string project = ReadBytes(folder / "p.json");
        const std::string take = ReadBytes(folder / "take.wav");

        const ToolResult run = RunTool(kTool, c.mArguments, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        EXPECT_EQ(run.mError.rfind("vorel-render: error: ", 0), 0u) << run.mError;
        EXPECT_NE(run.mError.find(c.mMessage), std::string::npos) << run.mError;
        EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
        // The comparison minds order, so the names stand sorted. out.wav must be absent even where
        // only the picture was at fault.
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"p.json", "pipe", "sub", "take.wav"}));
        // EXPECT_TRUE around the comparison, because EXPECT_EQ would print the contents of both
        // files on a failure.
        EXPECT_TRUE(ReadBytes(folder / "p.json") == project);
        EXPECT_TRUE(ReadBytes(folder / "take.wav") == take);
        EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe"));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "sub"));
    }
}

// A file's bytes on a terminal would only garble it: -o - there is refused
// by a render and by a join alike, before anything is written.
TEST(VorelRenderTest, StandardOutputOnATerminalIsRefused)
{
    ScratchFolder folder;
    folder.WriteText("p.json", R"({"sources": {"s": {"signal": "sine", "duration": 0.1}},
        "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "s"}]}]}]})");
    ASSERT_EQ(RunTool(kTool, {"p.json", "--segment", "1/1", "-o", "part", "-q"}, folder.GetPath()).mStatus,
              0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"p.json", "-o", "-"}, {"--join", "part", "-o", "-"}})
    {
        SCOPED_TRACE(arguments[0]);
        const ToolResult run = RunToolOnTerminal(kTool, arguments, folder.GetPath());
        EXPECT_EQ(run.mStatus, 2);
        // (A file on the terminal is long and unreadable: its start says enough.)
        EXPECT_TRUE(run.mError ==
                    "vorel-render: error: standard output is a terminal (redirect it to a file or "
                    "a pipe), -o -\r\n")
            << run.mError.substr(0, 200);
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"p.json", "part"}));
    }
}

// Ctrl-C in the middle of a paced render: exit 130 and no output, not even
// the temporary file.
TEST(VorelRenderTest, InterruptionRemovesTheOutputAndExits130)
{
    ScratchFolder folder;
    // The demo lasts 12 seconds and --realtime paces it, which leaves time to interrupt it before
    // it is done.
    const ToolResult run = RunTool(kTool, {"-o", "demo.wav", "--waveform", "demo.png", "--realtime", "-q"},
                                   folder.GetPath(), 500);
    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(run.mStatus, 130) << run.mError;
    EXPECT_TRUE(folder.List().empty());
}

// A file cut short while a realtime render plays it: one error line naming
// it, exit 2 and no output; a file removed while it plays renders whole.
TEST(VorelRenderTest, AFileCutShortWhileItPlaysIsOneLineExitTwoAndNoFile)
{
    for (const bool cut : {true, false})
    {
        SCOPED_TRACE(cut ? "cut short" : "removed");
        ScratchFolder folder;
        const std::filesystem::path take = folder / "take.wav";
        WriteSoundFile(take, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                       {std::vector<float>(144000, 0.5f), std::vector<float>(144000, 0.5f)});
        folder.WriteText("p.json", OneClipProject("take.wav"));
        // Once audio reaches the output the file is open; all but its first quarter
        // second is cut, so even a reader far ahead of the play position (or a
        // meddler woken late on a loaded machine) meets the cut while it plays.
        std::thread meddler(
            [&]
            {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                // The output's temporary may exist before the sources are
                // opened: wait until audio has been written to it.
                const auto writing = [&]
                {
                    for (const std::string& name : folder.List())
                    {
                        std::error_code error;
                        if (name != "p.json" && name != "take.wav" &&
                            std::filesystem::file_size(folder / name, error) >= 16384 && !error)
                        {
                            return true;
                        }
                    }
                    return false;
                };
                while (!writing() && std::chrono::steady_clock::now() < giveUp)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (cut)
                {
                    std::filesystem::resize_file(take, std::filesystem::file_size(take) - 132000 * 8);
                }
                else
                {
                    std::filesystem::remove(take);
                }
            });
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", "out.wav", "--realtime", "-q"}, folder.GetPath());
        meddler.join();
        if (cut)
        {
            EXPECT_EQ(run.mStatus, 2);
            EXPECT_EQ(run.mError,
                      "vorel-render: error: audio file could not be read to its end while rendering (cut "
                      "short or removed), " +
                          take.string() + "\n");
            EXPECT_EQ(folder.List(), (std::vector<std::string>{"p.json", "take.wav"}));
        }
        else
        {
            EXPECT_EQ(run.mStatus, 0) << run.mError;
            EXPECT_EQ(ReadSoundFile(folder / "out.wav")[1].size(), 144000u);
        }
    }
}

} // namespace
} // namespace VL::Test
