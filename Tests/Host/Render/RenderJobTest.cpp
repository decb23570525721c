#include "Host/Render/RenderJob.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/ScratchFolder.h"
#include "Vorel.h"

namespace VL::Host
{
namespace
{

using VL::Test::ScratchFolder;

const FrameRate kRate(48000.0);

// A stereo source of a constant that throws at one read.
class ThrowingSource : public Kit::RefCounted<ThrowingSource, IAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x7A2D9E43, 0xB5F6, 0x4C81, {0xAD, 0x34, 0x5E, 0x7F, 0x90, 0xB2, 0xC3, 0xD4}};

    explicit ThrowingSource(int inThrowAt) : mThrowAt(inThrowAt) {}

    FrameRate GetSampleRate() override { return kRate; }
    AudioChannelType GetChannelType() override { return kAudioChannelType_Stereo; }
    TickTime GetDuration() override { return kTime_Max; }
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime&, bool) override
    {
        if (mReads++ == mThrowAt)
        {
            throw std::runtime_error("device gone");
        }
        for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
        {
            std::fill_n(ioBuffer.GetChannel(c), ioBuffer.GetNumFrames(), 0.25f);
        }
        ioBuffer.ClearSilent();
        return {};
    }

private:
    const int mThrowAt;
    int mReads = 0;
};

class RenderJobTest : public testing::Test
{
protected:
    void SetUp() override { VL::Initialize(); }
    void TearDown() override { VL::Shutdown(); }

    ScratchFolder mFolder;
};

// An exception from inside Render, or a streamed file cut short while it
// plays, ends the job with one error and no output file, not even the
// temporary one; the graph renders on afterwards.
TEST_F(RenderJobTest, AFaultWhileRenderingIsAnErrorAndLeavesNoFile)
{
    {
        RenderGraph graph;
        graph.mPrefetcher = std::make_unique<Prefetcher>();
        ASSERT_EQ(VorelFactory::CreateAudioRenderContext(
                      512, false, false, kTime_Zero, kTime_Zero, 256, kTime_Zero, graph.mPrefetcher.get(),
                      Qel::ImmutableString("job"), false, false, false, false, &graph.mContext),
                  kResultSuccess);
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                      graph.mContext, kRate,
                      InterfaceRef<IAudioSource>(Kit::MakeRef<ThrowingSource>(5).Get()), -1, 0.0, {},
                      &graph.mRoot),
                  kResultSuccess);
        graph.mContext->EndConstruction();
        graph.mBlockFrames = 512;
        const Outcome<RenderReport> report =
            RenderJob::Run(graph, {kTime_Zero, TickTime::FromSeconds(1.0), mFolder / "out.wav", {}}, {});
        ASSERT_FALSE(report);
        EXPECT_EQ(report.GetError().ToString(), "rendering failed (device gone), at 0:00:00.053");
        EXPECT_TRUE(mFolder.List().empty());

        AudioBuffer block;
        block.Init(2, 512);
        graph.mRoot->Render(kTime_Zero, block, false);
        EXPECT_EQ(block.GetChannel(1)[511], 0.25f);
    }

    VL::Test::WriteSoundFile(mFolder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                             {std::vector<float>(96000, 0.5f), std::vector<float>(96000, 0.5f)});
    Outcome<Project> project = ProjectLoader::LoadText(
        R"({"sources": {"take": {"file": "take.wav"}}, "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "take"}]}]}]})",
        mFolder.GetPath(), "p.json");
    ASSERT_TRUE(project) << project.GetError().ToString();
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, {.mBlockFrames = 512, .mRealtime = true});
    ASSERT_TRUE(graph) << graph.GetError().ToString();
    // Cut to about half a second once the graph has opened it.
    std::filesystem::resize_file(mFolder / "take.wav",
                                 std::filesystem::file_size(mFolder / "take.wav") - 72000 * 8);
    const Outcome<RenderReport> report =
        RenderJob::Run(*graph, {kTime_Zero, TickTime::FromSeconds(2.0), mFolder / "out.wav", {}}, {});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.GetError().mWhere, (mFolder / "take.wav").string());
    EXPECT_EQ(mFolder.List(), std::vector<std::string>{"take.wav"});
}

} // namespace
} // namespace VL::Host
