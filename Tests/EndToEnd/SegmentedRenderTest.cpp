// Renders split into segments through vorel-render: every way of splitting
// gives the whole render's file byte for byte.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EndToEnd/ToolRun.h"
#include "Host/ScratchFolder.h"

namespace VL::Test
{
namespace
{

const std::filesystem::path kTool = VOREL_RENDER_PATH;
const std::filesystem::path kExamples = std::filesystem::path(VOREL_SOURCE_DIR) / "examples/projects";

std::string ReadBytes(const std::filesystem::path& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives the part at inPath the checksum of the samples it now holds (the
// file's last frames, after the lead), as a part rendered with those samples
// would have.
void MatchChecksum(const std::filesystem::path& inPath)
{
    std::string bytes = ReadBytes(inPath);
    const auto number = [&](const std::string& inKey)
    { return std::stoll(bytes.substr(bytes.find("\"" + inKey + "\":") + inKey.size() + 3)); };
    const long long channels = number("channels");
    const std::size_t framesAt = bytes.find("\"frames\":[") + 10;
    const long long first = std::stoll(bytes.substr(framesAt));
    const long long last = std::stoll(bytes.substr(bytes.find(',', framesAt) + 1));
    const auto samples = static_cast<std::size_t>((last - first) * channels);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = bytes.size() - samples * 4; i < bytes.size(); i += 4)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &bytes[i], 4);
        hash = (hash ^ bits) * 0x100000001B3ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    const std::string key = "\"samples_hash\":\"";
    bytes.replace(bytes.find(key) + key.size(), 16, text);
    std::ofstream(inPath, std::ios::binary) << bytes;
}

// Every kind of state a segment has to catch up with: fades and transitions,
// clip, track and send automation, filters and limiters (latency), reversed,
// varispeed and pitch-kept clips, a nested sequence used twice, in 8 s,
// the clips spread so that segments start inside and between them.
std::string GeneratedProject(unsigned int inTracks)
{
    std::ostringstream text;
    text << R"({"version": 1, "rate": 48000, "layout": "stereo",
  "sources": {
    "tone": {"signal": "sine", "frequency": 220, "amplitude": 0.3, "duration": 5, "channels": 2},
    "sweep": {"signal": "sweep", "frequency": 60, "end_frequency": 9000, "amplitude": 0.4, "duration": 5},
    "noise": {"signal": "noise", "amplitude": 0.5, "duration": 5, "channels": 2, "seed": 3},
    "blip": {"signal": "sine", "frequency": 990, "amplitude": 0.5, "duration": 0.2}},
  "sequences": [{"name": "main", "duration": 8, "tracks": [)";
    for (unsigned int t = 0; t < inTracks; ++t)
    {
        const double at = 0.05 * (t % 7) + 2.6 * (t % 3);
        text << (t == 0 ? "" : ",\n") << R"({"name": "T)" << t << R"(", "clips": [)";
        switch (t % 6)
        {
        case 0:
            text << R"({"source": "tone", "position": )" << at << R"(, "duration": 1.2,
                "gain": [{"time": 0, "value": 0}, {"time": 0.3, "value": 1}, {"time": 1.1, "value": 0.2}]},
                {"source": "noise", "position": )"
                 << at + 1.2 << R"(, "duration": 1.2}], "transitions": [{"after": 0, "duration": 0.4}])";
            break;
        case 1:
            text << R"({"source": "sweep", "position": )" << at << R"(, "duration": 1.5, "reverse": true}])";
            break;
        case 2:
            text << R"({"source": "sweep", "position": )" << at << R"(, "speed": 1.37, "duration": 2.4}])";
            break;
        case 3:
            text << R"({"source": "tone", "position": )" << at
                 << R"(, "speed": 0.8, "keep_pitch": true, "duration": 1.6}])";
            break;
        case 4:
            text << R"({"sequence": "inner", "position": )" << at
                 << R"(}, {"sequence": "inner", "position": 6.1}])";
            break;
        default:
            text << R"({"source": "noise", "position": )" << at << R"(, "duration": 2.4}],
                "effects": [{"type": "highpass", "frequency": 700},
                            {"type": "limiter", "ceiling_db": -14, "lookahead_ms": 3.3}],
                "sends": [{"to": "Room", "level": 0.4}])";
            break;
        }
        text << R"(, "gain": [{"time": 0, "value": 0.2}, {"time": 7.9, "value": 0.05}],
            "pan": [{"time": 0, "value": -0.6}, {"time": 8, "value": 0.6}]})";
    }
    text << R"(],
    "buses": [{"name": "Room", "effects": [{"type": "lowpass", "frequency": 1800, "q": 2}]}],
    "master": {"effects": [{"type": "limiter", "ceiling_db": -3, "lookahead_ms": 1.5}]}},
   {"name": "inner", "tracks": [{"clips": [{"source": "blip", "position": 0},
       {"source": "blip", "position": 0.5, "gain": [{"time": 0, "value": 1}, {"time": 0.2, "value": 0}]}],
     "effects": [{"type": "peaking", "frequency": 1200, "q": 4, "gain_db": 9}]}]}]})";
    return text.str();
}

class SegmentedRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(mFolder.GetPath() / "generated.json") << GeneratedProject(12);
        std::ofstream(mFolder.GetPath() / "wide.json") << GeneratedProject(128);
    }

    // The file the arguments render, after a run that must succeed without
    // a warning (a warning would say a joint fell back).
    std::string Render(const std::vector<std::string>& inArguments, const std::string& inOutput)
    {
        std::vector<std::string> arguments = inArguments;
        arguments.insert(arguments.end(), {"-o", inOutput, "-q"});
        const ToolResult result = RunTool(kTool, arguments, mFolder.GetPath());
        EXPECT_EQ(result.mStatus, 0) << result.mError;
        EXPECT_EQ(result.mError.find("warning"), std::string::npos) << result.mError;
        return ReadBytes(mFolder.GetPath() / inOutput);
    }

    // Render for every (arguments, output) pair, the runs at once (each a
    // process of its own); the files in the order given.
    std::vector<std::string>
    RenderAll(const std::vector<std::pair<std::vector<std::string>, std::string>>& inRuns)
    {
        std::vector<std::future<std::string>> files;
        // Not a structured binding: clang++ 14 cannot capture one.
        for (const auto& run : inRuns)
        {
            files.push_back(
                std::async(std::launch::async, [this, &run] { return Render(run.first, run.second); }));
        }
        std::vector<std::string> out;
        for (std::future<std::string>& file : files)
        {
            out.push_back(file.get());
        }
        return out;
    }

    ScratchFolder mFolder;
};

// The project argument ({} the demo) and the options every render gets.
// Floats show what dither would hide: the demo's and the generated
// project's gain and pan ramps run to the render's last frame, also where
// that end lies off the update grid.
const std::vector<std::vector<std::string>> kProjects{
    {},
    {"--format", "float"},
    {(kExamples / "radio-spot.json").string()},
    {"generated.json"},
    {"generated.json", "--format", "float"},
    {"generated.json", "--format", "float", "--end", "7.9937"},
    {"generated.json", "--format", "16", "--dither", "tpdf", "--normalize", "-20"},
    {"generated.json", "--start", "2.77", "--end", "7.9", "--block", "1000"},
    {"wide.json", "--start", "4", "--end", "7"},
};

TEST_F(SegmentedRenderTest, JobsGiveTheWholeRenderByteForByte)
{
    for (const std::vector<std::string>& project : kProjects)
    {
        SCOPED_TRACE(::testing::PrintToString(project));
        // Without --jobs: every core.
        std::vector<std::pair<std::vector<std::string>, std::string>> runs{{project, "default.wav"}};
        for (const char* jobs : {"1", "2", "4", "8"})
        {
            std::vector<std::string> arguments = project;
            arguments.insert(arguments.end(), {"--jobs", jobs});
            runs.emplace_back(arguments, std::string("jobs") + jobs + ".wav");
        }
        const std::vector<std::string> files = RenderAll(runs);
        const std::string& whole = files[1];
        ASSERT_GT(whole.size(), 1000u);
        for (std::size_t r = 0; r < runs.size(); ++r)
        {
            EXPECT_TRUE(files[r] == whole) << runs[r].second;
        }
    }
}

// Segments rendered by separate runs and joined give the whole render, for
// every N from 2 to 16 (more segments than the range holds among them).
TEST_F(SegmentedRenderTest, PartsJoinToTheWholeRenderByteForByte)
{
    struct Case
    {
        std::vector<std::string> mProject;
        unsigned int mFewest;
        std::string mFormat = "16";
        unsigned int mStep = 1;
    };
    // A range of 4800 frames holds five segments on the grid: the rest of 16
    // are empty. In floats, ramps up to the last frame.
    const Case cases[] = {{{}, 2},
                          {{(kExamples / "radio-spot.json").string()}, 2},
                          {{"generated.json"}, 2},
                          {{"generated.json", "--start", "5", "--end", "5.1"}, 16},
                          {{}, 2, "float", 7},
                          {{"generated.json", "--end", "7.9937"}, 3, "float", 13}};
    for (const auto& [project, fewest, format, step] : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(project) + " " + format);
        std::vector<std::string> arguments = project;
        arguments.insert(arguments.end(), {"--jobs", "1", "--format", format});
        const std::string whole = Render(arguments, "whole.wav");
        for (unsigned int n = fewest; n <= 16; n += step)
        {
            std::vector<std::string> join{"--join"};
            std::vector<std::pair<std::vector<std::string>, std::string>> parts;
            for (unsigned int k = n; k >= 1; --k)
            {
                std::vector<std::string> segment = project;
                segment.insert(segment.end(), {"--segment", std::to_string(k) + "/" + std::to_string(n)});
                const std::string part = "part" + std::to_string(k);
                parts.emplace_back(segment, part);
                join.push_back(part);
            }
            RenderAll(parts);
            join.insert(join.end(), {"--format", format});
            EXPECT_TRUE(Render(join, "joined.wav") == whole) << n << " segments";
        }
    }
}

// Levels to measure: a track driven over full scale into a bus, a limited
// track (latency before its meter) into the same bus, limiters on the bus
// and the master, so that every meter is late by another amount.
constexpr const char* kMetered = R"({"version": 1, "rate": 48000, "layout": "stereo",
 "sources": {
   "noise": {"signal": "noise", "amplitude": 0.9, "duration": 6, "channels": 2, "seed": 5},
   "tone": {"signal": "sine", "frequency": 330, "amplitude": 0.6, "duration": 6, "channels": 2}},
 "sequences": [{"name": "main", "duration": 6, "tracks": [
   {"name": "Hot", "clips": [{"source": "noise", "position": 0.3, "duration": 5}],
    "gain": [{"time": 0, "value": 1.8}], "effects": [{"type": "highpass", "frequency": 300}],
    "sends": [{"to": "Room", "level": 0.7}]},
   {"name": "Limited", "clips": [{"source": "tone", "position": 0, "duration": 6}],
    "gain": [{"time": 0, "value": 0.5}, {"time": 5.9, "value": 2.0}],
    "effects": [{"type": "limiter", "ceiling_db": -6, "lookahead_ms": 4.1}],
    "sends": [{"to": "Room", "level": 0.5}]}],
  "buses": [{"name": "Room", "effects": [{"type": "lowpass", "frequency": 1500, "q": 2},
             {"type": "limiter", "ceiling_db": -9, "lookahead_ms": 2.7}]}],
  "master": {"effects": [{"type": "limiter", "ceiling_db": 0, "lookahead_ms": 1.3}]}}]})";

// Split renders report the whole render's levels: each segment's meters
// measure the frames it keeps, however late each meter's signal is, and
// where a segment's first frame lies inside a block (a start off the block
// grid, blocks of 1000 frames). Quiet parts, as a cluster renders them,
// still carry their levels to the join.
TEST_F(SegmentedRenderTest, SplitRendersReportTheWholeRendersLevels)
{
    std::ofstream(mFolder.GetPath() / "metered.json") << kMetered;
    const std::vector<std::string> project{"metered.json", "--start", "1.0123",   "--end", "5.4321",
                                           "--block",      "1000",    "--format", "float"};
    // The summary's track table and loudness line of a run.
    const auto levels = [&](const std::vector<std::string>& inArguments, const std::string& inOutput)
    {
        std::vector<std::string> arguments = inArguments;
        arguments.insert(arguments.end(), {"-o", inOutput});
        const ToolResult result = RunTool(kTool, arguments, mFolder.GetPath());
        EXPECT_EQ(result.mStatus, 0) << result.mError;
        const std::size_t from = result.mError.find("  track ");
        const std::size_t to = result.mError.find('\n', result.mError.find("  loudness "));
        return from == std::string::npos || to == std::string::npos ? result.mError
                                                                    : result.mError.substr(from, to - from);
    };
    const auto withProject = [&](std::vector<std::string> inMore)
    {
        inMore.insert(inMore.begin(), project.begin(), project.end());
        return inMore;
    };
    const std::string whole = levels(withProject({"--jobs", "1"}), "whole.wav");
    ASSERT_NE(whole.find("Room"), std::string::npos) << whole;
    std::vector<std::future<std::string>> runs;
    for (const char* jobs : {"2", "3", "4", "8"})
    {
        runs.push_back(std::async(std::launch::async, levels, withProject({"--jobs", jobs}),
                                  std::string("jobs") + jobs + ".wav"));
    }
    for (std::future<std::string>& run : runs)
    {
        EXPECT_EQ(run.get(), whole);
    }
    for (unsigned int n : {2u, 5u, 9u})
    {
        SCOPED_TRACE(::testing::Message() << n << " segments");
        std::vector<std::string> join{"--join"};
        std::vector<std::future<std::string>> parts;
        for (unsigned int k = 1; k <= n; ++k)
        {
            const std::string part = "part" + std::to_string(k);
            parts.push_back(std::async(
                std::launch::async, levels,
                withProject({"--segment", std::to_string(k) + "/" + std::to_string(n), "-q"}), part));
            join.push_back(part);
        }
        for (std::future<std::string>& part : parts)
        {
            part.get();
        }
        join.insert(join.end(), {"--format", "float"});
        EXPECT_EQ(levels(join, "joined.wav"), whole);
    }
}

TEST_F(SegmentedRenderTest, PartsThatDoNotBelongTogetherAreRefused)
{
    std::vector<std::pair<std::vector<std::string>, std::string>> parts{
        {{"generated.json", "--segment", "2/3", "--end", "6", "--block", "512"}, "block"},
        {{"generated.json", "--segment", "2/4", "--end", "6"}, "four"}};
    for (const auto& [segment, project] :
         {std::pair{"1/3", "generated.json"}, std::pair{"2/3", "generated.json"},
          std::pair{"3/3", "generated.json"}, std::pair{"2/3", "wide.json"}})
    {
        parts.emplace_back(std::vector<std::string>{project, "--segment", segment, "--end", "6"},
                           std::string("p") + segment[0] + project[0]);
    }
    RenderAll(parts);
    std::ofstream(mFolder.GetPath() / "junk") << "not a segment\n";
    // A header that claims more segments than a render is split into (its
    // join would ask for room for each).
    std::string many = ReadBytes(mFolder.GetPath() / "p1g");
    many.replace(many.find("\"segments\":3"), 12, "\"segments\":4097");
    std::ofstream(mFolder.GetPath() / "many", std::ios::binary) << many;
    // Or a block larger than a render renders in (the join reads in blocks).
    std::string huge = ReadBytes(mFolder.GetPath() / "p1g");
    huge.replace(huge.find("\"block\":1024"), 12, "\"block\":65537");
    std::ofstream(mFolder.GetPath() / "huge", std::ios::binary) << huge;
    struct Case
    {
        std::vector<std::string> mParts;
        std::string mError;
    };
    const Case cases[] = {
        {{"p1g", "p3g"}, "segment 2/3 is missing, --join"},
        {{"p1g", "p2g", "p2g", "p3g"}, "segment 2/3 given twice (also p2g), p2g"},
        {{"p1g", "p2w", "p3g"},
         "segment of another render (project, settings, range or N differ from p1g), p2w"},
        {{"p1g", "block", "p3g"},
         "segment of another render (project, settings, range or N differ from p1g), block"},
        {{"p1g", "four", "p3g"},
         "segment of another render (project, settings, range or N differ from p1g), four"},
        {{"p1g", "junk", "p3g"}, "not a segment of vorel-render --segment, junk"},
        {{"many", "p2g", "p3g"}, "the segment's header is damaged, many"},
        {{"huge", "p2g", "p3g"}, "the segment's header is damaged, huge"},
        {{"p1g", "gone", "p3g"}, "cannot open the segment, gone"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> arguments{"--join"};
        arguments.insert(arguments.end(), c.mParts.begin(), c.mParts.end());
        arguments.insert(arguments.end(), {"-o", "out.wav"});
        const ToolResult result = RunTool(kTool, arguments, mFolder.GetPath());
        EXPECT_EQ(result.mStatus, 2);
        EXPECT_EQ(result.mError, "vorel-render: error: " + c.mError + "\n");
        EXPECT_FALSE(std::filesystem::exists(mFolder.GetPath() / "out.wav"));
    }
    // A part cut short (a node that failed mid-write leaves no part; a copy
    // that stopped does).
    const std::string part = ReadBytes(mFolder.GetPath() / "p2g");
    std::ofstream(mFolder.GetPath() / "short", std::ios::binary) << part.substr(0, part.size() - 4);
    const ToolResult result =
        RunTool(kTool, {"--join", "p1g", "short", "p3g", "-o", "out.wav"}, mFolder.GetPath());
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mError, "vorel-render: error: the segment is incomplete, short\n");
    // The output may not replace a part it reads, however it is spelled.
    const ToolResult over =
        RunTool(kTool, {"--join", "p1g", "p2g", "p3g", "-o", "./p2g", "--type", "wav"}, mFolder.GetPath());
    EXPECT_EQ(over.mStatus, 2);
    EXPECT_EQ(over.mError, "vorel-render: error: output would replace a segment, ./p2g\n");
    EXPECT_EQ(ReadBytes(mFolder.GetPath() / "p2g"), part);
    // Nor the project a joint may be rendered from (the parts name it by its
    // absolute path), as a render may not.
    const std::string project = ReadBytes(mFolder.GetPath() / "generated.json");
    const ToolResult overProject = RunTool(
        kTool, {"--join", "p1g", "p2g", "p3g", "-o", "generated.json", "--type", "wav"}, mFolder.GetPath());
    EXPECT_EQ(overProject.mStatus, 2);
    EXPECT_EQ(overProject.mError,
              "vorel-render: error: output would replace an input file of the segments' project, "
              "generated.json\n");
    EXPECT_EQ(ReadBytes(mFolder.GetPath() / "generated.json"), project);
    // A part whose samples were damaged after it was written (a copy, a
    // disk) is refused, where its joints still hold.
    std::string damaged = ReadBytes(mFolder.GetPath() / "p1g");
    damaged[damaged.size() / 2] ^= 0x10;
    std::ofstream(mFolder.GetPath() / "damaged", std::ios::binary) << damaged;
    const ToolResult bad =
        RunTool(kTool, {"--join", "damaged", "p2g", "p3g", "-o", "out.wav"}, mFolder.GetPath());
    EXPECT_EQ(bad.mStatus, 2);
    EXPECT_EQ(bad.mError, "vorel-render: error: the segment's samples are damaged, damaged\n");
    EXPECT_FALSE(std::filesystem::exists(mFolder.GetPath() / "out.wav"));
}

// A file the project plays, rewritten in place between two parts' renders
// (same name, same size, other samples early in the first part and in the
// second, none where the second's pre-roll meets the first), makes them
// parts of two renders: joined, they would be neither.
TEST_F(SegmentedRenderTest, PartsAcrossAFileRewrittenInPlaceAreRefused)
{
    const std::filesystem::path folder = mFolder.GetPath();
    std::ofstream(folder / "tone.json")
        << R"({"version": 1, "rate": 48000, "layout": "mono", "sources": {"t": {"signal": "sine", )"
        << R"("frequency": 220, "amplitude": 0.3, "duration": 2}}, "sequences": [{"name": "main", )"
        << R"("tracks": [{"name": "T", "clips": [{"source": "t"}]}]}]})";
    Render({"tone.json", "--format", "float"}, "tone.wav");
    std::ofstream(folder / "plays.json")
        << R"({"version": 1, "rate": 48000, "layout": "mono", "sources": {"t": {"file": "tone.wav"}}, )"
        << R"("sequences": [{"name": "main", "tracks": [{"name": "T", "clips": [{"source": "t"}]}]}]})";
    Render({"plays.json", "--segment", "1/2"}, "a1");
    const auto time = std::filesystem::last_write_time(folder / "tone.wav");
    std::string samples = ReadBytes(folder / "tone.wav");
    for (const double at : {0.1, 0.8})
    {
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at * samples.size()), samples.size() / 10,
                    '\0');
    }
    std::ofstream(folder / "tone.wav", std::ios::binary) << samples;
    std::filesystem::last_write_time(folder / "tone.wav", time + std::chrono::seconds(1));
    Render({"plays.json", "--segment", "2/2"}, "a2");
    const ToolResult result = RunTool(kTool, {"--join", "a1", "a2", "-o", "out.wav"}, folder);
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mError, "vorel-render: error: segment of another render (project, settings, range or N "
                             "differ from a1), a2\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
}

// A joint the pre-roll cannot make exact (the LFE low-pass of the 5.1
// panners keeps a state that never meets) is rendered by the join itself
// from the project the parts record, so the file is still the whole
// render's, also where it must do so at more than one joint (7 parts);
// where that project changed, or a part's samples are not what rendering it
// again gives, the join writes nothing.
TEST_F(SegmentedRenderTest, AJoinRendersAJointThatCannotMeetItself)
{
    const std::string surround = ReadBytes(kExamples / "surround-placement.json");
    std::ofstream(mFolder.GetPath() / "surround.json") << surround;
    const std::string whole = Render({"surround.json", "--jobs", "1", "--format", "float"}, "whole.wav");
    // The project's arguments ({} the demo).
    const auto join = [&](const std::vector<std::string>& inProject, unsigned int inCount)
    {
        std::vector<std::string> arguments{"--join"};
        for (unsigned int k = 1; k <= inCount; ++k)
        {
            const std::string part = "part" + std::to_string(k);
            std::vector<std::string> segment = inProject;
            segment.insert(segment.end(), {"--segment", std::to_string(k) + "/" + std::to_string(inCount)});
            Render(segment, part);
            arguments.push_back(part);
        }
        arguments.insert(arguments.end(), {"--format", "float", "-o", "joined.wav", "-q"});
        std::filesystem::remove(mFolder.GetPath() / "joined.wav");
        return arguments;
    };
    for (unsigned int n : {3u, 5u, 7u})
    {
        SCOPED_TRACE(::testing::Message() << n << " segments");
        const ToolResult result = RunTool(kTool, join({"surround.json"}, n), mFolder.GetPath());
        EXPECT_EQ(result.mStatus, 0) << result.mError;
        EXPECT_NE(result.mError.find("does not join its predecessor bit for bit"), std::string::npos);
        EXPECT_TRUE(ReadBytes(mFolder.GetPath() / "joined.wav") == whole);
    }

    struct Case
    {
        const char* mName;
        std::vector<std::string> mProject;
        std::function<void()> mMeddle;
        std::string mError;
    };
    const std::filesystem::path folder = mFolder.GetPath();
    const Case cases[] = {
        {"project changed",
         {"surround.json"},
         [&] { std::ofstream(folder / "surround.json") << surround << " "; },
         "a segment does not join its predecessor bit for bit, and the join cannot render it again: the "
         "project or its files changed since the segments were rendered, " +
             (folder / "surround.json").string()},
        // (Segment 2 of the demo's three checks its joint.)
        {"a part's last sample",
         {},
         [&]
         {
             std::fstream part(folder / "part1", std::ios::binary | std::ios::in | std::ios::out);
             part.seekp(-4, std::ios::end);
             part.write("\x01\x02\x03\x04", 4);
             part.close();
             MatchChecksum(folder / "part1");
         },
         "rendering segment 1 again gives other samples than its part (1 samples differ, up to "},
        // A part is outside input: the project it names is a file, never
        // standard input (which "-" means on the command line).
        {"a part naming \"-\"",
         {"surround.json"},
         [&]
         {
             std::string part = ReadBytes(folder / "part1");
             const std::string project = (folder / "surround.json").string();
             part.replace(part.find(project), project.size(), "-");
             std::ofstream(folder / "part1", std::ios::binary) << part;
         },
         "a segment does not join its predecessor bit for bit, and the join cannot render it again: "
         "project file not found, -"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::vector<std::string> arguments = join(c.mProject, 3);
        c.mMeddle();
        const ToolResult result = RunTool(kTool, arguments, folder);
        EXPECT_EQ(result.mStatus, 2);
        EXPECT_EQ(result.mError.rfind("vorel-render: error: " + c.mError, 0), 0u) << result.mError;
        EXPECT_EQ(std::count(result.mError.begin(), result.mError.end(), '\n'), 1);
        EXPECT_FALSE(std::filesystem::exists(folder / "joined.wav"));
    }

    // Where every joint holds, the join needs no project.
    const std::vector<std::string> arguments = join({"generated.json"}, 3);
    std::filesystem::remove(folder / "generated.json");
    EXPECT_EQ(RunTool(kTool, arguments, folder).mStatus, 0);
}

} // namespace
} // namespace VL::Test
