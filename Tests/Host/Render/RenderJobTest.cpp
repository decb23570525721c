/*
 * Runs whole render jobs and checks what they leave behind: the report or error, the files in the
 * folder and the track envelopes. The first test builds one graph by hand around a source that
 * throws, then goes the usual way for the rest: project text through ProjectLoader, a graph from
 * GraphBuilder, then RenderJob::Run into a scratch folder. Reports are compared with values worked
 * out from the input samples, and output files with one another.
 */
#include "Host/Render/RenderJob.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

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

    // inThrowAt counts reads from zero, so 5 means the sixth.
    explicit ThrowingSource(int inThrowAt) : mThrowAt(inThrowAt) {}

    FrameRate GetSampleRate() override { return kRate; }
    AudioChannelType GetChannelType() override { return kAudioChannelType_Stereo; }
    // Without an end of its own the source covers a render of whatever length, and the exception
    // is the one thing that can cut it short.
    TickTime GetDuration() override { return kTime_Max; }
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime&, bool) override
    {
        // The count steps on before the throw, so just one read fails. Later ones give the
        // constant again, which is what lets the test render on with the same graph.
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

// Each test gets a folder of its own and an initialized library. Graphs and projects are locals of
// the test bodies, so they are gone before TearDown shuts the library down.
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
        // The context is handed a bare pointer to the prefetcher, which the graph owns, so it has
        // to exist before the context is created.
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
        // The root is created in the context first, then construction is closed, and the job runs
        // after that.
        graph.mContext->EndConstruction();
        graph.mBlockFrames = 512;
        const Outcome<RenderReport> report =
            RenderJob::Run(graph, {kTime_Zero, TickTime::FromSeconds(1.0), mFolder / "out.wav", {}}, {});
        ASSERT_FALSE(report);
        // The sixth block of 512 frames starts at 5 * 512 = 2560, and 2560 / 48000 s is 0.053 s:
        // the time in the error is where the failed block starts.
        EXPECT_EQ(report.GetError().ToString(), "rendering failed (device gone), at 0:00:00.053");
        EXPECT_TRUE(mFolder.List().empty());

        // Rendered straight from the root, without a job. The last sample of the second channel
        // shows that the block was filled to its end.
        AudioBuffer block;
        block.Init(2, 512);
        graph.mRoot->Render(kTime_Zero, block, false);
        EXPECT_EQ(block.GetChannel(1)[511], 0.25f);
    }

    // Two seconds of stereo float at 8 bytes a frame. Taking 72000 of the 96000 frames off below
    // leaves 24000, a quarter of what the render asks for. The file is written only here because
    // the part above expects an empty folder.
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
    // The error points at the source file that ran short, not at the output.
    EXPECT_EQ(report.GetError().mWhere, (mFolder / "take.wav").string());
    EXPECT_EQ(mFolder.List(), std::vector<std::string>{"take.wav"});
}

// Track envelopes for a picture line up with the output: a click at frame
// 1000 lies in the same column (one per frame) for a track behind a 5 ms
// look-ahead limiter, a plain one through a bus with a 3 ms one and the
// master (240 frames late), from the timeline's start, from 10 ms in, and
// from 10 ms in with a reversed clip that makes the render begin at 0.
TEST_F(RenderJobTest, TrackEnvelopesLineUpWithTheOutput)
{
    // One sample stands out from silence, so the loudest envelope value can only come from the
    // click, and its place gives the delay left in the envelope.
    std::vector<float> click(4800, 0.0f);
    click[1000] = 0.25f;
    VL::Test::WriteSoundFile(mFolder / "click.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {click});
    for (const bool streaming : {false, true})
    {
        const std::string reversed =
            streaming ? R"(, {"name": "Back", "clips": [{"source": "quiet", "reverse": true}]})" : "";
        Outcome<Project> project = ProjectLoader::LoadText(
            R"({"sources": {"c": {"file": "click.wav"}, "quiet": {"signal": "silence", "duration": 0.1}},
                "sequences": [{"name": "main", "tracks": [
                  {"name": "Limited", "clips": [{"source": "c"}],
                   "effects": [{"type": "limiter", "lookahead_ms": 5}]},
                  {"name": "Plain", "clips": [{"source": "c"}], "output": "Room"})" +
                reversed + R"(],
                "buses": [{"name": "Room", "effects": [{"type": "limiter", "lookahead_ms": 3}]}]}]})",
            mFolder.GetPath(), "p.json");
        ASSERT_TRUE(project) << project.GetError().ToString();
        for (const double start : {0.0, 0.01})
        {
            SCOPED_TRACE(testing::Message() << (streaming ? "streaming, " : "") << "from " << start << " s");
            Outcome<RenderGraph> graph = GraphBuilder::Build(*project, {.mBlockFrames = 256});
            ASSERT_TRUE(graph) << graph.GetError().ToString();
            // 5 ms at 48 kHz are 240 frames, while the 3 ms limiter on the bus delays by 144. The
            // paths differ, so an envelope that isn't corrected for delay would show the click in
            // another column.
            ASSERT_EQ(graph->mLatencyFrames, 240u);
            const int64_t first = static_cast<int64_t>(start * 48000.0);
            RenderRequest request{
                TickTime::FromSeconds(start), TickTime::FromSeconds(0.1), mFolder / "out.wav", {}};
            // The request's second time is an end, not a length: from 0.01 s, frames 480 to 4800
            // are rendered, and 4320 columns make one per frame.
            request.mTrackEnvelopeColumns = static_cast<unsigned int>(4800 - first);
            ASSERT_TRUE(RenderJob::Run(*graph, request));
            for (const RenderGraph::Meter& meter : graph->mMeters)
            {
                // This track plays silence and has no click to find; it is there for its reversed
                // clip alone.
                if (meter.mName == "Back")
                {
                    continue;
                }
                SCOPED_TRACE(meter.mName);
                const std::vector<float>& envelope = meter.mMeter->GetEnvelope();
                // Each column takes two neighbouring values, hence the division by 2 below to get
                // from an index to its column.
                ASSERT_EQ(envelope.size(), 2 * request.mTrackEnvelopeColumns);
                const auto loudest = std::max_element(envelope.begin(), envelope.end());
                EXPECT_EQ(*loudest, meter.mName == "master" ? 0.5f : 0.25f); // both clicks at once
                // From the timeline's start the click is in column 1000, and from 10 ms in it is
                // in column 1000 - 480 = 520.
                EXPECT_EQ((loudest - envelope.begin()) / 2, 1000 - first);
            }
        }
    }
}

// A render asked for no summary measures nothing: no track meters, no
// loudness; the file is the same, offline and realtime.
TEST_F(RenderJobTest, MeasuresOnlyWhatIsAskedFor)
{
    // A sawtooth that climbs from 0 to 999 / 2000 every 1000 frames. Neighbouring samples differ,
    // so audio shifted by a frame would fail the comparison.
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = static_cast<float>(i % 1000) / 2000.0f;
    }
    VL::Test::WriteSoundFile(mFolder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {ramp, ramp});
    Outcome<Project> project = ProjectLoader::LoadText(
        R"({"sources": {"take": {"file": "take.wav"}}, "sequences": [{"name": "main", "tracks": [{"name": "T", "clips": [{"source": "take"}]}]}]})",
        mFolder.GetPath(), "p.json");
    ASSERT_TRUE(project) << project.GetError().ToString();
    // Float samples without dither keep rounding and noise out of the file, so the runs can be
    // compared for exact equality.
    const OutputFormat floats{FileType::kWav, SampleFormat::kFloat, DitherMode::kNone};
    struct Case
    {
        const char* mName;
        bool mMeasure;
        bool mRealtime;
    };
    // Holds the audio of the measured run, which comes first; the two quiet runs are held against
    // it. Each run writes the same out.wav, so the samples are read back before the next one
    // starts.
    std::optional<std::vector<std::vector<float>>> first;
    for (const Case& run :
         {Case{"measured", true, false}, Case{"quiet", false, false}, Case{"realtime quiet", false, true}})
    {
        SCOPED_TRACE(run.mName);
        Outcome<RenderGraph> graph = GraphBuilder::Build(
            *project, {.mBlockFrames = 512, .mRealtime = run.mRealtime, .mMeters = run.mMeasure});
        ASSERT_TRUE(graph) << graph.GetError().ToString();
        // With meters on there are two, one for track T and one for the master.
        EXPECT_EQ(graph->mMeters.size(), run.mMeasure ? 2u : 0u);
        RenderRequest request{kTime_Zero, TickTime::FromSeconds(1.0), mFolder / "out.wav", floats};
        request.mMeasureLoudness = run.mMeasure;
        const Outcome<RenderReport> report = RenderJob::Run(*graph, request, {});
        ASSERT_TRUE(report) << report.GetError().ToString();
        EXPECT_EQ(report->mLufs.has_value(), run.mMeasure);
        EXPECT_EQ(report->mTracks.size(), run.mMeasure ? 2u : 0u);
        // The peak is expected from all three runs: it is reported even when meters and loudness
        // are off.
        EXPECT_NEAR(report->mPeak, 999.0f / 2000.0f, 1e-6f);
        const std::vector<std::vector<float>> audio = VL::Test::ReadSoundFile(mFolder / "out.wav");
        if (!first)
        {
            first = audio;
        }
        EXPECT_EQ(audio, *first);
    }
}

} // namespace
} // namespace VL::Host
