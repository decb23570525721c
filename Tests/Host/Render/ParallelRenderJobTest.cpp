#include "Host/Render/ParallelRenderJob.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Host/Project/DemoProject.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/ScratchFolder.h"
#include "Vorel.h"

namespace VL::Host
{
namespace
{

using VL::Test::ScratchFolder;

std::string ReadBytes(const std::filesystem::path& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ParallelRenderJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VL::Initialize();
        Outcome<Project> project = ProjectLoader::LoadText(DemoProject::GetText(), ".", "the demo project");
        ASSERT_TRUE(project);
        mProject.emplace(std::move(*project));
    }
    void TearDown() override { VL::Shutdown(); }

    Outcome<RenderGraph> Build() const { return GraphBuilder::Build(*mProject, {}); }

    RenderRequest Request(const std::string& inName) const
    {
        return {kTime_Zero, TickTime::FromSeconds(12.0), mFolder.GetPath() / inName,
                OutputFormat{FileType::kWav, SampleFormat::kPcm24, DitherMode::kAuto}};
    }

    ScratchFolder mFolder;
    std::optional<Project> mProject;
};

// Segments on threads of their own, each through a graph of its own made
// while the others render, give the single job's file.
TEST_F(ParallelRenderJobTest, SegmentsOnThreadsGiveTheSingleJobsFile)
{
    Outcome<RenderGraph> whole = Build();
    ASSERT_TRUE(whole);
    ASSERT_TRUE(RenderJob::Run(*whole, Request("whole.wav")));

    Outcome<RenderGraph> first = Build();
    ASSERT_TRUE(first);
    double progress = -1.0;
    Outcome<RenderReport> report = ParallelRenderJob::Run(
        *first, [&] { return Build(); }, Request("split.wav"), 5, 256,
        [&](double inFraction)
        {
            EXPECT_GE(inFraction, progress);
            progress = inFraction;
        });
    ASSERT_TRUE(report) << report.GetError().ToString();
    EXPECT_GE(report->mSegments, 5u);
    EXPECT_TRUE(report->mNotes.empty());
    EXPECT_DOUBLE_EQ(progress, 1.0);
    EXPECT_EQ(report->mFrames, 12 * 48000);
    EXPECT_EQ(report->mTracks.size(), whole->mMeters.size());
    EXPECT_TRUE(ReadBytes(mFolder.GetPath() / "split.wav") == ReadBytes(mFolder.GetPath() / "whole.wav"));
}

// A graph that cannot be made fails the render, and no file appears.
TEST_F(ParallelRenderJobTest, AGraphThatCannotBeMadeWritesNothing)
{
    Outcome<RenderGraph> first = Build();
    ASSERT_TRUE(first);
    Outcome<RenderReport> report = ParallelRenderJob::Run(
        *first,
        [] {
            return Outcome<RenderGraph>(HostError{"no memory", "here"});
        },
        Request("split.wav"), 3, 256);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.GetError().ToString(), HostError({"no memory", "here"}).ToString());
    EXPECT_FALSE(std::filesystem::exists(mFolder.GetPath() / "split.wav"));
}

// Left to itself a render takes every core it may use, but no segment under
// ten seconds of output: a two-second render of many files stays one job.
TEST(ParallelRenderJobDefaultTest, EverySegmentPaysForItsGraph)
{
    const struct
    {
        double mSeconds;
        unsigned int mCores;
        unsigned int mJobs;
    } cases[] = {{0.0, 15, 1},  {2.0, 15, 1},     {19.99, 15, 1}, {20.0, 15, 2},
                 {60.0, 15, 6}, {3600.0, 15, 15}, {3600.0, 1, 1}, {-1.0, 4, 1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ParallelRenderJob::DefaultJobs(c.mSeconds, c.mCores), c.mJobs) << c.mSeconds << " s";
    }
}

} // namespace
} // namespace VL::Host
