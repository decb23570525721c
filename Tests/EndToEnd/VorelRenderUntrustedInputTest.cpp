// vorel-render treated as an attacker or a careless user would treat it:
// files and names built to hurt, outputs that must survive every failure,
// signals at any moment. Each case ends in a clean result or in one error
// line, and never in a lost file.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;

std::string ReadBytes(const std::filesystem::path& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A stereo project of one signal clip inSeconds long.
std::string SignalProject(double inSeconds)
{
    return R"({"sources": {"s": {"signal": "sine", "duration": )" + std::to_string(inSeconds) +
           R"(, "channels": 2}}, "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "s"}]}]}]})";
}

bool IsTemporary(const std::string& inName)
{
    return !inName.empty() && inName[0] == '.';
}

void ExpectOneErrorLine(const ToolResult& inRun, const std::string& inMessage)
{
    EXPECT_EQ(inRun.mStatus, 2) << inRun.mError;
    EXPECT_EQ(inRun.mError.rfind("vorel-render: error: ", 0), 0u) << inRun.mError;
    EXPECT_NE(inRun.mError.find(inMessage), std::string::npos) << inRun.mError;
    EXPECT_EQ(std::count(inRun.mError.begin(), inRun.mError.end(), '\n'), 1) << inRun.mError;
}

// The picture fails after the render (its folder went away meanwhile): the
// audio and the picture that were there stay as they were, and no
// temporary file is left.
TEST(VorelRenderUntrustedInputTest, AFailedPictureLeavesTheOldOutputsAsTheyWere)
{
    ScratchFolder folder;
    folder.WriteText("p.json", SignalProject(1.5));
    folder.WriteText("keep.wav", "the old render");
    std::filesystem::create_directory(folder / "pictures");
    folder.WriteText("pictures/keep.png", "the old picture");
    std::thread meddler(
        [&]
        {
            // Once the render has begun its file, the picture's folder goes.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < giveUp)
            {
                const std::vector<std::string> names = folder.List();
                if (std::any_of(names.begin(), names.end(), IsTemporary))
                {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::filesystem::rename(folder / "pictures", folder / "moved");
        });
    const ToolResult run =
        RunTool(kTool, {"p.json", "-o", "keep.wav", "--waveform", "pictures/keep.png", "--realtime", "-q"},
                folder.GetPath());
    meddler.join();
    ExpectOneErrorLine(run, "picture folder does not exist, ");
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"keep.wav", "moved", "p.json"}));
    EXPECT_EQ(ReadBytes(folder / "keep.wav"), "the old render");
    EXPECT_EQ(ReadBytes(folder / "moved/keep.png"), "the old picture");
}

// Names up to the folder's limit (255 bytes here) are outputs like any
// other: the temporary name is shortened to fit, and two long names that
// share their start do not meet.
TEST(VorelRenderUntrustedInputTest, OutputNamesUpToTheLimitAreWritten)
{
    for (const std::size_t length : {247u, 248u, 251u, 255u})
    {
        SCOPED_TRACE(length);
        ScratchFolder folder;
        folder.WriteText("p.json", SignalProject(0.1));
        const std::string audio = std::string(length - 4, 'a') + ".wav";
        const std::string picture = std::string(length - 4, 'a') + ".png";
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", audio, "--waveform", picture, "-q"}, folder.GetPath());
        EXPECT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(folder.List(), (std::vector<std::string>{picture, audio, "p.json"}));
        EXPECT_EQ(ReadSoundFile(folder / audio)[0].size(), 4800u);
    }
    // Past the limit it is the system's refusal, and nothing is written.
    ScratchFolder folder;
    folder.WriteText("p.json", SignalProject(0.1));
    ExpectOneErrorLine(RunTool(kTool, {"p.json", "-o", std::string(252, 'a') + ".wav"}, folder.GetPath()),
                       "File name too long");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"p.json"});
}

// An output that is a link: the link stays and what it names is written,
// also a file that does not exist yet; a link into a folder that does not
// exist, and a loop of links, are errors that change nothing.
TEST(VorelRenderUntrustedInputTest, OutputLinksStayAndTheirTargetIsWritten)
{
    struct Case
    {
        const char* mLabel;
        std::vector<std::pair<std::string, std::string>> mLinks; // name, target
        const char* mWritten;                                    // the file written, or the error
        bool mFails;
    };
    const Case cases[] = {
        {"link to a file", {{"out.wav", "takes/old.wav"}}, "takes/old.wav", false},
        {"link to a file not there yet", {{"out.wav", "takes/new.wav"}}, "takes/new.wav", false},
        {"chain of links", {{"out.wav", "one.wav"}, {"one.wav", "takes/new.wav"}}, "takes/new.wav", false},
        {"dangling into a missing folder",
         {{"out.wav", "gone/new.wav"}},
         "output folder does not exist, ",
         true},
        {"loop",
         {{"out.wav", "other.wav"}, {"other.wav", "out.wav"}},
         "Too many levels of symbolic links",
         true},
        {"link to itself", {{"out.wav", "out.wav"}}, "Too many levels of symbolic links", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        folder.WriteText("p.json", SignalProject(0.1));
        std::filesystem::create_directory(folder / "takes");
        folder.WriteText("takes/old.wav", "old");
        for (const auto& [name, target] : c.mLinks)
        {
            std::filesystem::create_symlink(target, folder / name);
        }
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q"}, folder.GetPath());
        for (const auto& [name, target] : c.mLinks)
        {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / name)) << name;
            EXPECT_EQ(std::filesystem::read_symlink(folder / name), target);
        }
        const std::vector<std::string> names = folder.List();
        EXPECT_FALSE(std::any_of(names.begin(), names.end(), IsTemporary));
        if (c.mFails)
        {
            ExpectOneErrorLine(run, c.mWritten);
            EXPECT_EQ(ReadBytes(folder / "takes/old.wav"), "old");
            EXPECT_EQ(names.size(), c.mLinks.size() + 2);
        }
        else
        {
            EXPECT_EQ(run.mStatus, 0) << run.mError;
            EXPECT_EQ(ReadSoundFile(folder / c.mWritten)[0].size(), 4800u);
        }
    }
}

// Every signal that ends a program, at any moment of a render: the
// temporary file goes, the old output stays, the status is 128 + the
// signal. INT and TERM while it renders stop it cleanly, with its line.
TEST(VorelRenderUntrustedInputTest, TerminatingSignalsLeaveNothingBehind)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGQUIT})
    {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        folder.WriteText("p.json", SignalProject(3.0));
        folder.WriteText("out.wav", "the old render");
        const ToolResult run =
            RunTool(kTool, {"p.json", "-o", "out.wav", "--waveform", "out.png", "--realtime", "-q"},
                    folder.GetPath(), 700, signal);
        EXPECT_EQ(run.mStatus, 128 + signal) << run.mError;
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"out.wav", "p.json"}));
        EXPECT_EQ(ReadBytes(folder / "out.wav"), "the old render");
        // INT and TERM in the render loop stop it with its line; on a machine
        // so slow that they come while it still builds, they end it there.
        if (signal == SIGINT || signal == SIGTERM)
        {
            EXPECT_TRUE(run.mError.empty() || run.mError == "vorel-render: interrupted, nothing written\n")
                << run.mError;
        }
    }
}

// INT and TERM while the project loads (a ten-minute file converted whole to
// the session's rate by the engine's converter: seconds of work) end it
// there, not once it renders.
TEST(VorelRenderUntrustedInputTest, LoadingStopsAtInterruption)
{
    ScratchFolder folder;
    {
        // Float mono at 44.1 kHz; the samples are a hole in the file.
        constexpr uint32_t kFrames = 44100 * 600;
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder / "long.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const float last = 0.0f;
        sf_seek(file, kFrames - 1, SEEK_SET);
        sf_writef_float(file, &last, 1);
        sf_close(file);
    }
    folder.WriteText("p.json", R"({"rate": 48000, "sources": {"t": {"file": "long.wav"}},
        "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "t", "duration": 1}]}]}]})");
    folder.WriteText("out.wav", "the old render");
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q", "--resample", "engine"},
                                       folder.GetPath(), 300, signal);
        EXPECT_EQ(run.mStatus, 128 + signal) << run.mError;
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"long.wav", "out.wav", "p.json"}));
        EXPECT_EQ(ReadBytes(folder / "out.wav"), "the old render");
    }
}

// Samples that are not numbers in a file play as silence, with one warning
// naming the file and the first such frame: the low-pass after them plays
// on, in memory and streamed, in every sample format.
TEST(VorelRenderUntrustedInputTest, SamplesThatAreNotNumbersPlayAsSilence)
{
    ScratchFolder folder;
    std::vector<float> tone(96000);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    tone[24000] = std::numeric_limits<float>::quiet_NaN();
    tone[50000] = std::numeric_limits<float>::infinity();
    WriteSoundFile(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {tone});
    folder.WriteText("p.json", R"({"rate": 48000, "sources": {"take": {"file": "take.wav"}},
        "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "take"}],
        "effects": [{"type": "lowpass", "frequency": 2000}]}]}]})");
    struct Case
    {
        const char* mLabel;
        std::vector<std::string> mArguments;
    };
    const Case cases[] = {
        {"in memory, 24-bit", {}},
        {"in memory, float", {"--format", "float"}},
        {"streamed, float", {"--format", "float", "--realtime", "--fast"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        std::vector<std::string> arguments{"p.json", "-o", "out.wav", "-q"};
        arguments.insert(arguments.end(), c.mArguments.begin(), c.mArguments.end());
        const ToolResult run = RunTool(kTool, arguments, folder.GetPath());
        EXPECT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(run.mError, "vorel-render: warning: samples that are not numbers (NaN or infinite) play as "
                              "silence, the first at frame 24000, " +
                                  (folder / "take.wav").string() + "\n");
        const std::vector<std::vector<float>> out = ReadSoundFile(folder / "out.wav");
        ASSERT_EQ(out[0].size(), 96000u);
        for (const std::vector<float>& channel : out)
        {
            EXPECT_TRUE(
                std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); }));
            // Still the tone, a second after the first bad sample.
            const float late = *std::max_element(channel.begin() + 72000, channel.end());
            EXPECT_GT(late, 0.4f);
        }
    }
}

// A FLAC file of one second whose header claims inClaim frames.
void WriteLyingFlac(const std::filesystem::path& inPath, uint64_t inClaim)
{
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    WriteSoundFile(inPath, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, {tone});
    SetFlacFrameCount(inPath, inClaim);
}

// A header that claims more frames than the file holds is the file's fault,
// found at the cost of the file (not of the claim): one line, exit 2.
TEST(VorelRenderUntrustedInputTest, AHeaderThatLiesAboutTheLengthIsTheFilesFault)
{
    for (const uint64_t claim : {uint64_t{48001}, uint64_t{500000000}, (uint64_t{1} << 36) - 1})
    {
        SCOPED_TRACE(claim);
        ScratchFolder folder;
        WriteLyingFlac(folder / "take.flac", claim);
        folder.WriteText("p.json", R"({"rate": 48000, "sources": {"take": {"file": "take.flac"}},
            "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "take", "duration": 0.5}]}]}]})");
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav"}, folder.GetPath());
        ExpectOneErrorLine(run, "audio file is damaged: its header claims " + std::to_string(claim) +
                                    " frames, it holds 48000, " + (folder / "take.flac").string());
        EXPECT_EQ(folder.List(), (std::vector<std::string>{"p.json", "take.flac"}));
    }
}

// Sequences s0 ... s(N-1), each holding inUses clips (one per track) of the
// next, the last a 10 ms tone, optionally through a low-pass; the main
// sequence is s0. With inLeafFirst the list starts at the tone.
std::string NestedProject(std::size_t inLevels, std::size_t inUses, bool inLeafFirst = false,
                          const std::string& inLeafEffects = "")
{
    std::vector<std::string> sequences;
    for (std::size_t i = 0; i < inLevels; ++i)
    {
        std::string tracks;
        for (std::size_t u = 0; u < (i + 1 < inLevels ? inUses : 1); ++u)
        {
            tracks += std::string(u == 0 ? "" : ", ") + R"({"clips": [{)" +
                      (i + 1 < inLevels ? R"("sequence": "s)" + std::to_string(i + 1) + "\""
                                        : std::string(R"("source": "tone")")) +
                      "}]" + (i + 1 < inLevels ? "" : inLeafEffects) + "}";
        }
        sequences.push_back(R"({"name": "s)" + std::to_string(i) + R"(", "tracks": [)" + tracks + "]}");
    }
    if (inLeafFirst)
    {
        std::reverse(sequences.begin(), sequences.end());
    }
    std::string list;
    for (const std::string& sequence : sequences)
    {
        list += (list.empty() ? "" : ",\n") + sequence;
    }
    return R"({"sources": {"tone": {"signal": "sine", "duration": 0.01}}, "main": "s0", "sequences": [)" +
           list + "]}";
}

// Projects built to exhaust the stack or the time of the builder: they
// render, or are refused with one line saying why, quickly and without a
// crash. Nesting is bounded at 100 levels; the instances a project asks for
// (uses of sequences inside sequences, through every level) at 10000.
TEST(VorelRenderUntrustedInputTest, DeepAndWideProjectsRenderOrAreRefused)
{
    std::string ring; // 50000 buses, each feeding the next, the last the first
    for (int b = 0; b < 50000; ++b)
    {
        ring += (b == 0 ? "" : ", ") + std::string(R"({"name": "b)") + std::to_string(b) +
                R"(", "output": "b)" + std::to_string((b + 1) % 50000) + "\"}";
    }
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        const char* mMessage; // empty: it renders
    };
    const Case cases[] = {
        {"100 levels", NestedProject(100, 1), ""},
        {"100 levels, leaf first", NestedProject(100, 1, true), ""},
        {"101 levels", NestedProject(101, 1), "sequences nest more than 100 levels deep, at /sequences/"},
        {"10000 levels", NestedProject(10000, 1), "sequences nest more than 100 levels deep"},
        {"10000 levels, leaf first", NestedProject(10000, 1, true),
         "sequences nest more than 100 levels deep"},
        {"13 levels used twice each (8190 instances)", NestedProject(13, 2), ""},
        {"17 levels used twice each", NestedProject(17, 2),
         "the project asks for 131070 nested sequence instances (every use of a sequence inside another, "
         "through every level); at most 10000 are built"},
        {"60 levels used three times each", NestedProject(60, 3),
         "the project asks for more than 1000000000000000000 nested"},
        {"a ring of 50000 buses",
         R"({"sources": {"t": {"signal": "sine", "duration": 1}}, "sequences": [{"name": "m",
            "tracks": [{"clips": [{"source": "t"}], "output": "b0"}], "buses": [)" +
             ring + "]}]}",
         "buses are routed in a circle through 'b0', at /sequences/0/buses/0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        folder.WriteText("p.json", c.mProject);
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q"}, folder.GetPath());
        if (*c.mMessage == '\0')
        {
            EXPECT_EQ(run.mStatus, 0) << run.mError;
            const std::vector<std::vector<float>> out = ReadSoundFile(folder / "out.wav");
            ASSERT_EQ(out[0].size(), 480u);
            EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 0.1f);
        }
        else
        {
            ExpectOneErrorLine(run, c.mMessage);
            EXPECT_EQ(folder.List(), std::vector<std::string>{"p.json"});
        }
    }
}

// A name in a project may hold any character. Quoted back in a message, a
// control character is written as the project writes it, so a NUL cannot end
// the line before its place, a newline cannot break it and an escape cannot
// reach the terminal.
TEST(VorelRenderUntrustedInputTest, ControlCharactersInNamesKeepTheMessageOneLine)
{
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        const char* mMessage;
    };
    const std::string tone = R"({"sources": {"tone": {"signal": "sine", "duration": 0.01}}, )";
    const Case cases[] = {
        {"a NUL in a field", R"({"sequences": [{"name": "m", "ga\u0000in": 1}]})",
         R"(unknown field 'ga\u0000in', at /sequences/0/ga\u0000in in p.json)"},
        {"a newline in a source's name", tone + R"("sequences": [{"name": "m", "tracks": [{"clips":
            [{"source": "to\nne"}]}]}]})",
         R"(unknown source 'to\nne' (did you mean 'tone'?), at /sequences/0/tracks/0/clips/0/source)"},
        {"an escape in a sequence's name", tone + R"("sequences": [{"name": "m"}], "main": "\u001b[2J"})",
         R"(unknown sequence '\u001b[2J', at /main in p.json)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        ScratchFolder folder;
        folder.WriteText("p.json", c.mProject);
        ExpectOneErrorLine(RunTool(kTool, {"p.json", "-o", "out.wav", "-q"}, folder.GetPath()), c.mMessage);
    }
    // A warning is one line as well.
    ScratchFolder folder;
    folder.WriteText("p.json", tone + R"("sequences": [{"name": "a\nb", "duration": 0.005, "tracks":
        [{"clips": [{"source": "tone"}]}]}]})");
    const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q"}, folder.GetPath());
    EXPECT_EQ(run.mStatus, 0) << run.mError;
    EXPECT_EQ(run.mError.rfind("vorel-render: warning: clip runs to ", 0), 0u) << run.mError;
    EXPECT_NE(run.mError.find(R"(past the end of sequence 'a\nb')"), std::string::npos) << run.mError;
    EXPECT_EQ(std::count(run.mError.begin(), run.mError.end(), '\n'), 1) << run.mError;
}

// More files than the process may open at once (soft and hard limit 64):
// they share the pool's descriptors, each closed and opened again as the
// render needs it, and the render is the one without the limit, on one job
// and on three.
TEST(VorelRenderUntrustedInputTest, MoreFilesThanMayBeOpenRender)
{
    ScratchFolder folder;
    constexpr int kFiles = 300;
    std::string sources;
    std::string tracks;
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string name = "f" + std::to_string(i);
        // 0.3 s each, reaching the window's second block, each its own level.
        WriteSoundFile(folder / (name + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000,
                       {std::vector<float>(14400, static_cast<float>(i + 1) / 1024.0f)});
        sources += (i == 0 ? "" : ", ") + ("\"" + name + "\": {\"file\": \"" + name + ".wav\"}");
        tracks +=
            (i == 0 ? "" : ", ") + (R"({"layout": "mono", "gain": 0.005, "clips": [{"source": ")" + name +
                                    R"(", "position": )" + std::to_string((i % 7) * 0.01) + "}]}");
    }
    folder.WriteText("p.json", "{\"sources\": {" + sources +
                                   "}, \"sequences\": [{\"name\": \"main\", \"tracks\": [" + tracks + "]}]}");
    const ToolResult free =
        RunTool(kTool, {"p.json", "-o", "free.wav", "-q", "--jobs", "1"}, folder.GetPath());
    ASSERT_EQ(free.mStatus, 0) << free.mError;
    const std::string expected = ReadBytes(folder / "free.wav");
    const std::vector<std::vector<float>> samples = ReadSoundFile(folder / "free.wav");
    EXPECT_GT(*std::max_element(samples[0].begin(), samples[0].end()), 0.15f);
    for (const char* jobs : {"1", "3"})
    {
        SCOPED_TRACE(jobs);
        const ToolResult run = RunTool(
            "/usr/bin/prlimit",
            {"--nofile=64:64", "--", kTool.string(), "p.json", "-o", "limited.wav", "-q", "--jobs", jobs},
            folder.GetPath());
        ASSERT_EQ(run.mStatus, 0) << run.mError;
        EXPECT_EQ(ReadBytes(folder / "limited.wav"), expected);
    }
}

// A nested sequence that keeps state (here a low-pass) cannot be shared
// between its uses, and the engine makes at most 200 instances of one: a
// 201st use is refused instead of rendering as silence; 200 all play.
TEST(VorelRenderUntrustedInputTest, AStatefulSequenceUsedPastTheEnginesLimitIsRefused)
{
    for (const int uses : {200, 201})
    {
        SCOPED_TRACE(uses);
        std::string clips;
        for (int u = 0; u < uses; ++u)
        {
            clips += (u == 0 ? "" : ", ") + std::string(R"({"sequence": "inner", "position": )") +
                     std::to_string(u * 0.01) + "}";
        }
        ScratchFolder folder;
        folder.WriteText("p.json",
                         R"({"sources": {"tone": {"signal": "sine", "duration": 0.01}}, "main": "main",
            "sequences": [{"name": "inner", "tracks": [{"clips": [{"source": "tone"}],
                                                        "effects": [{"type": "lowpass", "frequency": 5000}]}]},
                          {"name": "main", "tracks": [{"clips": [)" +
                             clips + "]}]}]}");
        const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q"}, folder.GetPath());
        if (uses == 200)
        {
            EXPECT_EQ(run.mStatus, 0) << run.mError;
            const std::vector<std::vector<float>> out = ReadSoundFile(folder / "out.wav");
            ASSERT_EQ(out[0].size(), 96000u);
            // The last use plays like the first.
            EXPECT_GT(*std::max_element(out[0].end() - 480, out[0].end()), 0.1f);
        }
        else
        {
            ExpectOneErrorLine(run,
                               "nested sequence 'inner' is used 201 times, but it keeps state (effects, "
                               "delays) and the engine renders at most 200 instances of such a sequence");
        }
    }
}

// A job larger than the memory the program may have (an honest two-gigabyte
// file, here a hole, under a one-gigabyte limit) is one error line and exit
// 2 like any other failure, not an internal fault. (Not under the
// sanitizers, which map far more than that for themselves.)
TEST(VorelRenderUntrustedInputTest, RunningOutOfMemoryIsOneErrorLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings pass any address-space limit";
#endif
    ScratchFolder folder;
    {
        SF_INFO info{};
        // At another rate, for the engine's converters, which take a file
        // whole (one at the session rate is read in blocks).
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder / "big.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const float last = 0.0f;
        sf_seek(file, (int64_t{1} << 29) - 1, SEEK_SET);
        sf_writef_float(file, &last, 1);
        sf_close(file);
    }
    folder.WriteText("p.json", R"({"rate": 48000, "sources": {"t": {"file": "big.wav"}},
        "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "t", "duration": 1}]}]}]})");
    const ToolResult run = RunTool(kTool, {"p.json", "-o", "out.wav", "-q", "--resample", "engine"},
                                   folder.GetPath(), -1, SIGINT, {}, std::size_t{1} << 30);
    ExpectOneErrorLine(run, "vorel-render: error: not enough memory for this job");
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"big.wav", "p.json"}));
}

} // namespace
} // namespace VL::Test
