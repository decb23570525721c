/*
 * Builds render graphs from small JSON projects and checks what they play, or which error stops
 * the build. Load turns text into a Project, GraphBuilder::Build makes a RenderGraph or an error
 * from it, and the test renders block after block from mRoot into a buffer of its own, giving each
 * block's start time in frames at the graph's rate. The output is judged by its peaks or compared
 * sample for sample between block sizes and between offline and realtime. Effects, resamplers and
 * streams keep state from block to block, so each run builds a new graph and renders it in order
 * from frame 0.
 */
#include "Host/Render/GraphBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Project/DemoProject.h"
#include "Host/Project/ProjectLoader.h"
#include "Support/AllocationCounter.h"
#include "VorelLibrary.h"

namespace VL::Host
{
namespace
{

// Graphs and buffers are locals of the test bodies, so they are destroyed before TearDown() shuts
// the library down. As members of the fixture they would outlive it.
class GraphBuilderTest : public testing::Test
{
protected:
    void SetUp() override { VL::Initialize(); }
    void TearDown() override { VL::Shutdown(); }

    // ASSERT needs a function that returns void, so a failed load is recorded with EXPECT and an
    // empty Project goes back. The caller carries on with that, and failures it then reports
    // follow from the first message. The base folder "." does not matter to the texts written out
    // in this file, since their sources are signals.
    static Project Load(std::string_view inText)
    {
        Outcome<Project> project = ProjectLoader::LoadText(inText, ".", "test.json");
        EXPECT_TRUE(project) << project.GetError().ToString();
        return project ? *project : Project{};
    }
};

// The demo's whole graph, host objects included (signal sources, effects,
// meters, transition), renders without allocating once it has started, in
// an offline and in a realtime context.
TEST_F(GraphBuilderTest, WholeDemoGraphRendersWithoutAllocating)
{
    const Project project = Load(DemoProject::GetText());
    for (const bool realtime : {false, true})
    {
        SCOPED_TRACE(realtime ? "realtime" : "offline");
        Outcome<RenderGraph> graph =
            GraphBuilder::Build(project, {.mBlockFrames = 512, .mRealtime = realtime});
        ASSERT_TRUE(graph) << graph.GetError().ToString();
        // The latency and the number of meters follow from the demo project, so a change to its
        // text can change both.
        EXPECT_EQ(graph->mLatencyFrames, 240u);
        EXPECT_EQ(graph->mMeters.size(), 6u); // four tracks, the bus, the master
        AudioBuffer block;
        block.Init(2, 512);
        std::size_t allocated = 0;
        float peak = 0.0f;
        // 12 s at 48 kHz are 576000 frames, or 1125 blocks of 512.
        for (int b = 0; b < 12 * 48000 / 512; ++b)
        {
            // A new counter for each block, made right before Render and read right after it,
            // keeps the building of the graph out of the count. The first block is left out of the
            // sum, since the graph may still allocate while it starts.
            VL::Test::AllocationCounter allocations;
            graph->mRoot->Render(TickTime(b * 512, graph->mSampleRate), block, false);
            allocated += b > 0 ? allocations.GetCount() : 0;
            // One sample of each block is enough to show that the graph sounds. Without this a
            // graph that plays nothing could pass the allocation check.
            peak = std::max(peak, std::fabs(block.GetChannel(0)[100]));
        }
        EXPECT_EQ(allocated, 0u);
        EXPECT_GT(peak, 0.1f);
        // The master's meter is the last one. This checks what the meter itself measured, apart
        // from the peak taken from the blocks above.
        EXPECT_GT(graph->mMeters.back().mMeter->GetPeak(), 0.1f);
    }
}

TEST_F(GraphBuilderTest, GraphsTheEngineCannotBuildAreErrors)
{
    // These projects load without an error, which Load() checks as well; what is wrong with them
    // shows when the graph is built. Their tracks have no names, so the errors call the first one
    // 'Track 1'.
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        bool mRealtime;
        const char* mWhat;
        const char* mWhere = "sequence 'm', track 'Track 1'";
    };
    const std::string sources = R"("sources": {"s": {"signal": "sine", "duration": 2, "channels": 2}}, )";
    // The source lasts 2 s, so a clip at 0 covers [0 s, 2 s) and one at 1 s starts inside it. In
    // the nested row the error has to name 'n', where the clips overlap, and not 'm', through
    // which the build got there.
    const Case cases[] = {
        {"overlap",
         "{" + sources +
             R"("sequences": [{"name": "m", "tracks": [{"clips": [{"source": "s"}, {"source": "s", "position": 1}]}]}]})",
         false, "clips overlap"},
        {"no panner",
         "{" + sources +
             R"("layout": "stereo", "sequences": [{"name": "m", "tracks": [{"layout": "16", "clips": [{"source": "s"}]}]}]})",
         false, "no panner from 16-channel to stereo"},
        // Failing inside a nested sequence's own iteration unwinds it too.
        {"overlap in a nested sequence",
         "{" + sources +
             R"("sequences": [{"name": "m", "tracks": [{"clips": [{"sequence": "n"}]}]},
                              {"name": "n", "tracks": [{"clips": [{"source": "s"}, {"source": "s", "position": 1}]}]}]})",
         false, "clips overlap", "sequence 'n', track 'Track 1'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        Outcome<RenderGraph> graph = GraphBuilder::Build(Load(c.mProject), {.mRealtime = c.mRealtime});
        ASSERT_FALSE(graph);
        // The message must begin with the expected words, while the place may have more text on
        // either side of them.
        EXPECT_EQ(graph.GetError().mWhat.find(c.mWhat), 0u) << graph.GetError().ToString();
        EXPECT_NE(graph.GetError().mWhere.find(c.mWhere), std::string::npos) << graph.GetError().ToString();
    }
}

// The engine clones a nested sequence only for another use at the depth it
// was built at, a realtime graph renders a reversed clip ahead in a context
// of its own, and offline a reversed clip streams, which has no second
// instance: a sequence used at two depths, played plainly and then
// reversed, or holding a reversed clip at any level, is built again where a
// clone cannot serve. Each use is heard: a tone in [0, 0.5 s) and one in
// [1 s, 1.5 s).
TEST_F(GraphBuilderTest, EveryUseOfANestedSequenceIsHeard)
{
    // mTracks is the whole track list of the outer sequence. mInner goes into the one track of
    // "tone", right behind its clips, so a text there has to begin with a comma.
    struct Case
    {
        const char* mLabel;
        const char* mTracks;
        const char* mInner = "";
    };
    // "tone" plays the tone; "deep" plays "tone" from its start; "back" the
    // tone reversed, "deep back" "back".
    const Case cases[] = {
        {"direct, then one level deeper",
         R"([{"clips": [{"sequence": "tone"}]}, {"clips": [{"sequence": "deep", "position": 1}]}])"},
        {"one level deeper, then direct",
         R"([{"clips": [{"sequence": "deep"}]}, {"clips": [{"sequence": "tone", "position": 1}]}])"},
        {"twice at each depth, keeping state",
         R"([{"clips": [{"sequence": "tone"}, {"sequence": "deep", "position": 1}]},
             {"clips": [{"sequence": "deep"}, {"sequence": "tone", "position": 1}]}])",
         R"(, "effects": [{"type": "lowpass", "frequency": 5000}])"},
        {"plainly, then reversed",
         R"([{"clips": [{"sequence": "tone"}, {"sequence": "tone", "position": 1, "reverse": true}]}])"},
        {"reversed, then plainly",
         R"([{"clips": [{"sequence": "tone", "reverse": true}, {"sequence": "tone", "position": 1}]}])"},
        {"holding a reversed clip, twice",
         R"([{"clips": [{"sequence": "back"}, {"sequence": "back", "position": 1}]}])"},
        {"holding one two levels down, and it one level up",
         R"([{"clips": [{"sequence": "deep back"}]}, {"clips": [{"sequence": "back", "position": 1}]}])"},
        {"inside a reversed clip and direct",
         R"([{"clips": [{"sequence": "tone"}]}, {"clips": [{"sequence": "deep", "position": 1, "reverse": true}]}])"},
    };
    for (const Case& c : cases)
    {
        for (const bool realtime : {false, true})
        {
            SCOPED_TRACE(std::string(c.mLabel) + (realtime ? ", realtime" : ", offline"));
            // The outer sequence is fixed at 2 s and the tone lasts 0.5 s, so each row should
            // sound in the same two of four half seconds, whatever the nesting.
            const std::string text =
                std::string(R"({"sources": {"s": {"signal": "sine", "frequency": 440, "duration": 0.5}},
                    "sequences": [{"name": "m", "duration": 2, "tracks": )") +
                c.mTracks + R"(}, {"name": "tone", "tracks": [{"clips": [{"source": "s"}])" + c.mInner +
                R"(}]}, {"name": "deep", "tracks": [{"clips": [{"sequence": "tone"}]}]},
                    {"name": "back", "tracks": [{"clips": [{"source": "s", "reverse": true}]}]},
                    {"name": "deep back", "tracks": [{"clips": [{"sequence": "back"}]}]}]})";
            Outcome<RenderGraph> graph =
                GraphBuilder::Build(Load(text), {.mBlockFrames = 480, .mRealtime = realtime});
            // Records the failure and goes on, so the other rows and the realtime pass still run;
            // an ASSERT would end the test here.
            if (!graph)
            {
                ADD_FAILURE() << graph.GetError().ToString();
                continue;
            }
            AudioBuffer block;
            block.Init(2, 480);
            float peaks[4] = {};
            // 200 blocks of 480 frames are 2 s at 48 kHz, and b / 50 sorts them into four half
            // seconds: blocks 0 to 49 go to peaks[0], 50 to 99 to peaks[1], and so on. The samples
            // of a silent block are not read, and it leaves the peak as it is.
            for (int b = 0; b < 200; ++b)
            {
                graph->mRoot->Render(TickTime(b * 480, graph->mSampleRate), block, false);
                for (unsigned int i = 0; i < 480 && !block.IsSilent(); ++i)
                {
                    float& peak = peaks[b / 50];
                    peak = std::max(peak, std::fabs(block.GetChannel(0)[i]));
                }
            }
            // Windows 0 and 2 hold the two uses, 1 and 3 the gaps after them. A use that is
            // missing fails the first kind of check, one that plays at the wrong time or runs on
            // fails the second. The gaps are held to a small limit and not to zero, which leaves
            // room for a filter's fading tail.
            EXPECT_GT(peaks[0], 0.1f);
            EXPECT_LT(peaks[1], 1e-3f);
            EXPECT_GT(peaks[2], 0.1f);
            EXPECT_LT(peaks[3], 1e-3f);
        }
    }
}

// A varispeed clip that a reversed clip plays, or that plays a sequence
// forwards, gives the same samples whatever the block size.
TEST_F(GraphBuilderTest, VarispeedNextToReverseDoesNotDependOnTheBlockSize)
{
    // mClip is the clip in the outer sequence "m", mInner the one in "n". The first row plays the
    // source directly, so its "n" is defined but not played.
    struct Case
    {
        const char* mLabel;
        const char* mClip;
        const char* mInner;
    };
    const Case cases[] = {
        {"reversed at another speed", R"({"source": "s", "speed": 1.5, "reverse": true})",
         R"({"source": "s"})"},
        {"reversed at another speed, a sequence", R"({"sequence": "n", "speed": 1.5, "reverse": true})",
         R"({"source": "s"})"},
        {"a sequence at another speed", R"({"sequence": "n"})", R"({"source": "s", "speed": 1.5})"},
    };
    // At speed 1.5 the tone of 0.5 s takes a third of a second, 16000 frames at 48 kHz. 40000
    // frames therefore also cover the clip's end and the silence after it.
    constexpr unsigned int kFrames = 40000;
    for (const Case& c : cases)
    {
        std::vector<float> first;
        // The first size gives the reference for the other two. 40000 frames leave a last block of
        // 64 frames at size 1024 and one of 100 at size 300, while 64 divides them evenly, so
        // short last blocks are covered too.
        for (const unsigned int blockFrames : {1024u, 300u, 64u})
        {
            SCOPED_TRACE(std::string(c.mLabel) + ", blocks of " + std::to_string(blockFrames));
            const std::string text =
                std::string(R"({"sources": {"s": {"signal": "sine", "frequency": 440, "duration": 0.5}},
                    "sequences": [{"name": "m", "tracks": [{"clips": [)") +
                c.mClip + R"(]}]}, {"name": "n", "tracks": [{"clips": [)" + c.mInner + "]}]}]}";
            Outcome<RenderGraph> graph = GraphBuilder::Build(Load(text), {.mBlockFrames = blockFrames});
            ASSERT_TRUE(graph) << graph.GetError().ToString();
            std::vector<float> samples(2 * kFrames);
            AudioBuffer block;
            block.Init(2, blockFrames);
            for (unsigned int start = 0; start < kFrames; start += blockFrames)
            {
                // Shortens the last block, or the loop below would write past its channel's part
                // of samples: at size 1024 the last block starts at 39936 and has 64 frames left.
                block.SetNumFrames(std::min(blockFrames, kFrames - start));
                graph->mRoot->Render(TickTime(start, graph->mSampleRate), block, false);
                for (unsigned int ch = 0; ch < 2; ++ch)
                {
                    for (unsigned int i = 0; i < block.GetNumFrames(); ++i)
                    {
                        // Channel 0 fills the first 40000 entries and channel 1 the rest. A silent
                        // block is stored as zeros without reading its samples, so it compares
                        // equal to a block that holds zeros.
                        samples[ch * kFrames + start + i] = block.IsSilent() ? 0.0f : block.GetChannel(ch)[i];
                    }
                }
            }
            if (first.empty())
            {
                first = samples;
                // Equal results alone would prove little if each size gave silence, so the
                // reference must be audible.
                EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.1f);
            }
            else
            {
                std::size_t differ = 0;
                for (std::size_t i = 0; i < samples.size(); ++i)
                {
                    // Compares floats exactly: a difference in the last bit counts, so the block
                    // size must not change even the rounding.
                    differ += samples[i] != first[i];
                }
                EXPECT_EQ(differ, 0u);
            }
        }
    }
}

// A reversed clip over a nested sequence plays what the sequence renders
// forwards, reversed: the same samples at every block size, offline and
// realtime, whatever keeps state inside (a filter, a limiter and its delay,
// a resampler, a stream).
TEST_F(GraphBuilderTest, ReversedNestedSequenceIsTheForwardRenderReversed)
{
    struct Case
    {
        const char* mLabel;
        const char* mTrack;
    };
    // The limiter's ceiling of -12 dB is about 0.25, well below the noise amplitude of 0.9, so the
    // limiter has work to do and its state matters.
    const Case cases[] = {
        {"a plain clip", R"({"clips": [{"source": "s"}]})"},
        {"a lowpass", R"({"clips": [{"source": "s"}], "effects": [{"type": "lowpass", "frequency": 500}]})"},
        {"a limiter",
         R"({"clips": [{"source": "s"}], "effects": [{"type": "limiter", "ceiling_db": -12, "lookahead_ms": 5}]})"},
        {"a clip at another speed", R"({"clips": [{"source": "s", "speed": 1.5}]})"},
        {"a reversed clip", R"({"clips": [{"source": "s", "reverse": true}]})"},
        {"a pitch-kept clip", R"({"clips": [{"source": "s", "speed": 2, "keep_pitch": true}]})"},
        {"a sequence that holds a pitch-kept clip", R"({"clips": [{"sequence": "kept"}]})"},
        {"a sequence that holds a clip at another speed", R"({"clips": [{"sequence": "fast"}]})"},
    };
    constexpr unsigned int kFrames = 24000; // the outer clip's 0.5 s
    // Renders kFrames from the start and returns both channels one after the other. If the build
    // fails it returns zeros of the same size, so callers can index the result without checking.
    const auto render = [](const std::string& inText, unsigned int inBlockFrames, bool inRealtime)
    {
        Outcome<RenderGraph> graph =
            GraphBuilder::Build(Load(inText), {.mBlockFrames = inBlockFrames, .mRealtime = inRealtime});
        EXPECT_TRUE(graph) << graph.GetError().ToString();
        std::vector<float> samples(2 * kFrames);
        if (!graph)
        {
            return samples;
        }
        AudioBuffer block;
        block.Init(2, inBlockFrames);
        for (unsigned int start = 0; start < kFrames; start += inBlockFrames)
        {
            // Blocks of 1024 leave 448 of the 24000 frames for the last one; 64 and 300 divide
            // them evenly.
            block.SetNumFrames(std::min(inBlockFrames, kFrames - start));
            graph->mRoot->Render(TickTime(start, graph->mSampleRate), block, false);
            // The vector starts out as zeros, so a silent block can be skipped.
            for (unsigned int ch = 0; ch < 2 && !block.IsSilent(); ++ch)
            {
                std::copy_n(block.GetChannel(ch), block.GetNumFrames(),
                            samples.begin() + ch * kFrames + start);
            }
        }
        return samples;
    };
    for (const Case& c : cases)
    {
        // The seed makes the noise the same in each graph, without which two renders could not be
        // compared. Noise also shows a wrong direction or a shift by one sample, which a regular
        // tone could partly hide.
        const auto project = [&](const char* inClip)
        {
            return std::string(R"({"sources": {"s": {"signal": "noise", "amplitude": 0.9, "duration": 0.5,
                    "channels": 2, "seed": 7}}, "sequences": [{"name": "m", "tracks": [{"clips": [)") +
                   inClip + R"(]}]}, {"name": "n", "tracks": [)" + c.mTrack + R"(]},
                    {"name": "kept", "tracks": [{"clips": [{"source": "s", "speed": 2, "keep_pitch": true}]}]},
                    {"name": "fast", "tracks": [{"clips": [{"source": "s", "speed": 1.5}]}]}]})";
        };
        // The outer clip states its 0.5 s because "n" can be shorter: a clip at speed 1.5 ends
        // after 16000 frames, and 8000 silent ones follow. Reversed, those 8000 come first, so the
        // reversed clip has to count back from its own end and not from the end of the sound.
        std::vector<float> expected = render(project(R"({"sequence": "n", "duration": 0.5})"), 1024, false);
        // A silent reference would match a reversed clip that plays nothing, so the test stops
        // here if there is no sound to compare.
        ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0.05f) << c.mLabel;
        // Turns each channel around on its own, so frame f goes to 23999 - f. Reversing the whole
        // vector at once would swap the channels as well.
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            std::reverse(expected.begin() + ch * kFrames, expected.begin() + (ch + 1) * kFrames);
        }
        for (const bool realtime : {false, true})
        {
            for (const unsigned int blockFrames : {64u, 300u, 1024u})
            {
                SCOPED_TRACE(std::string(c.mLabel) + (realtime ? ", realtime" : ", offline") +
                             ", blocks of " + std::to_string(blockFrames));
                const std::vector<float> samples = render(
                    project(R"({"sequence": "n", "duration": 0.5, "reverse": true})"), blockFrames, realtime);
                std::size_t differ = 0;
                // Starts at the size, which no index reaches, and drops to the first index that
                // differs. From 24000 on the index lies in the second channel: 24010 is its frame
                // 10.
                std::size_t first = samples.size();
                for (std::size_t i = 0; i < samples.size(); ++i)
                {
                    if (samples[i] != expected[i])
                    {
                        ++differ;
                        first = std::min(first, i);
                    }
                }
                EXPECT_EQ(differ, 0u) << "first at sample " << first;
            }
        }
    }
}

// Every pair of layouts a project can name goes through its own panner: a
// sine in every channel of the track, and which channels of the master hear
// it (bit c for channel c; 5.1 in the engine's order FL FR RL RR C LFE, where
// a mono or stereo track sits in the front pair and the centre). A stereo
// track panned hard left keeps its right channel out; centred it passes.
TEST_F(GraphBuilderTest, EachLayoutPairHasItsPanner)
{
    // mTrackChannels gives the source as many channels as the track's layout has, so there is a
    // tone in each channel that the panner could pass on.
    struct Case
    {
        const char* mTrack;
        unsigned int mTrackChannels;
        const char* mMaster;
        float mPan;
        uint32_t mHeard;
    };
    // 0x13 is 1 + 2 + 16, bits 0, 1 and 4: front left, front right and centre. 0x3F is the first
    // six channels, 0xFFFF all sixteen. A 16-channel track appears with a 16-channel master alone;
    // 16 into stereo is one of the errors in GraphsTheEngineCannotBuildAreErrors.
    const Case cases[] = {
        {"mono", 1, "mono", 0.0f, 0x1},      {"mono", 1, "stereo", 0.0f, 0x3},
        {"mono", 1, "5.1", 0.0f, 0x13},      {"mono", 1, "16", 0.0f, 0x1},
        {"stereo", 2, "mono", 0.0f, 0x1},    {"stereo", 2, "stereo", 0.0f, 0x3},
        {"stereo", 2, "stereo", -1.0f, 0x1}, {"stereo", 2, "5.1", 0.0f, 0x13},
        {"stereo", 2, "16", 0.0f, 0x3},      {"5.1", 6, "mono", 0.0f, 0x1},
        {"5.1", 6, "stereo", 0.0f, 0x3},     {"5.1", 6, "5.1", 0.0f, 0x3F},
        {"5.1", 6, "16", 0.0f, 0x3F},        {"16", 16, "16", 0.0f, 0xFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mTrack) + " into " + c.mMaster + ", pan " + std::to_string(c.mPan));
        const std::string text =
            std::string(
                R"({"sources": {"s": {"signal": "sine", "frequency": 440, "duration": 1, "channels": )") +
            std::to_string(c.mTrackChannels) + R"(}}, "layout": ")" + c.mMaster +
            R"(", "sequences": [{"name": "m", "tracks": [{"layout": ")" + c.mTrack + R"(", "pan": )" +
            std::to_string(c.mPan) + R"(, "clips": [{"source": "s"}]}]}]})";
        Outcome<RenderGraph> graph = GraphBuilder::Build(Load(text), {.mBlockFrames = 512});
        ASSERT_TRUE(graph) << graph.GetError().ToString();
        // The buffer takes its channel count from the graph's layout, which follows the master of
        // the row, and the peaks and the mask are sized by the same number.
        const unsigned int channels = GetNumChannels(graph->mLayout);
        AudioBuffer block;
        block.Init(channels, 512);
        std::vector<float> peaks(channels, 0.0f);
        // Eight blocks are 4096 frames. A period of 440 Hz is about 109 frames at 48 kHz, so each
        // channel's peak is taken over many periods.
        for (int b = 0; b < 8; ++b)
        {
            graph->mRoot->Render(TickTime(b * 512, graph->mSampleRate), block, false);
            for (unsigned int ch = 0; ch < channels && !block.IsSilent(); ++ch)
            {
                for (unsigned int i = 0; i < 512; ++i)
                {
                    peaks[ch] = std::max(peaks[ch], std::fabs(block.GetChannel(ch)[i]));
                }
            }
        }
        uint32_t heard = 0;
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            // Sets bit ch when the channel rose above 1e-3. Comparing the whole mask fails both
            // when a channel is missing and when one sounds that should be quiet, such as the
            // right one of a track panned hard left.
            heard |= peaks[ch] > 1e-3f ? 1u << ch : 0u;
        }
        EXPECT_EQ(heard, c.mHeard) << std::hex << "0x" << heard;
    }
}

} // namespace
} // namespace VL::Host
