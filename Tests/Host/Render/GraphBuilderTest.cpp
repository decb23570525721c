#include "Host/Render/GraphBuilder.h"

#include <cmath>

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

class GraphBuilderTest : public testing::Test
{
protected:
    void SetUp() override { VL::Initialize(); }
    void TearDown() override { VL::Shutdown(); }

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
        EXPECT_EQ(graph->mLatencyFrames, 240u);
        EXPECT_EQ(graph->mMeters.size(), 6u); // four tracks, the bus, the master
        AudioBuffer block;
        block.Init(2, 512);
        std::size_t allocated = 0;
        float peak = 0.0f;
        for (int b = 0; b < 12 * 48000 / 512; ++b)
        {
            VL::Test::AllocationCounter allocations;
            graph->mRoot->Render(TickTime(b * 512, graph->mSampleRate), block, false);
            allocated += b > 0 ? allocations.GetCount() : 0;
            peak = std::max(peak, std::fabs(block.GetChannel(0)[100]));
        }
        EXPECT_EQ(allocated, 0u);
        EXPECT_GT(peak, 0.1f);
        EXPECT_GT(graph->mMeters.back().mMeter->GetPeak(), 0.1f);
    }
}

TEST_F(GraphBuilderTest, GraphsTheEngineCannotBuildAreErrors)
{
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        bool mRealtime;
        const char* mWhat;
        const char* mWhere = "sequence 'm', track 'Track 1'";
    };
    const std::string sources = R"("sources": {"s": {"signal": "sine", "duration": 2, "channels": 2}}, )";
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
        EXPECT_EQ(graph.GetError().mWhat.find(c.mWhat), 0u) << graph.GetError().ToString();
        EXPECT_NE(graph.GetError().mWhere.find(c.mWhere), std::string::npos) << graph.GetError().ToString();
    }
}

} // namespace
} // namespace VL::Host
