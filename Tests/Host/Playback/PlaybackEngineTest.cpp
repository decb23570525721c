/*
 * Plays small projects through the engine by calling Pull in a loop, as an audio device would, and
 * compares the samples with those of a reference run. A graph is built first, the engine is made
 * on it for a time range, Prepare runs once, and then each Pull fills one interleaved buffer.
 * Controls such as mute, camera, pause and stop are set between pulls. Most tests go through Play,
 * which does these steps and collects the buffers; those on exceptions and on allocations drive
 * the engine themselves.
 */
#include "Host/Playback/PlaybackEngine.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Support/AllocationCounter.h"
#include "Support/LockCounter.h"
#include "Vorel.h"

namespace VL::Host
{
namespace
{

// The graph's block size in frames, also used as the callback size where a test wants callbacks
// and blocks to line up. At 48 kHz it lasts about 2.67 ms.
constexpr unsigned int kBlock = 128;

// Two tracks of different tones, and a multicam clip whose cameras are the
// two tones; a limiter on "Low" makes the master late when inLimited.
std::string TwoTracks(bool inLowMuted = false, bool inLimited = false)
{
    // The "mute" key is written in both cases and the "effects" key just when inLimited is set.
    // The limiter's 2 ms of lookahead are 96 frames at 48 kHz, less than one block, so its delay
    // does not fall on a block boundary.
    return R"({"sources": {"low": {"signal": "sine", "frequency": 220, "amplitude": 0.25, "duration": 0.25},
                           "high": {"signal": "sine", "frequency": 3000, "amplitude": 0.125, "duration": 0.25}},
               "sequences": [{"name": "main", "tracks": [
                 {"name": "Low", "clips": [{"source": "low"}], "mute": )" +
           std::string(inLowMuted ? "true" : "false") +
           (inLimited ? R"(, "effects": [{"type": "limiter", "lookahead_ms": 2}])" : "") + R"(},
                 {"name": "High", "clips": [{"source": "high"}]}]}]})";
}

// Cameras are chosen by index in the order listed here: 0 is the low tone and 1 the high one.
const std::string kMulticam =
    R"({"sources": {"low": {"signal": "sine", "frequency": 220, "amplitude": 0.25, "duration": 0.25},
                    "high": {"signal": "sine", "frequency": 3000, "amplitude": 0.125, "duration": 0.25}},
        "sequences": [{"name": "main", "tracks": [{"name": "Cams", "clips": [{"cameras": ["low", "high"]}]}]}]})";

// Installed LV2 plugins in the graph: a mono amplifier per channel, and a
// stereo limiter with a latency port.
const std::string kPlugins =
    R"({"sources": {"low": {"signal": "sine", "frequency": 220, "amplitude": 0.25, "duration": 0.25}},
        "sequences": [{"name": "main", "tracks": [{"name": "Low", "clips": [{"source": "low"}], "effects": [
          {"lv2": "http://plugin.org.uk/swh-plugins/amp", "controls": {"gain": -3}},
          {"lv2": "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter"}]}]}]})";

using Callbacks = std::vector<std::vector<float>>;

// The library is started and shut down around each test. Graphs and engines are locals of the
// tests or of Play, so they are gone before TearDown runs.
class PlaybackEngineTest : public testing::Test
{
protected:
    void SetUp() override { VL::Initialize(); }
    void TearDown() override { VL::Shutdown(); }

    // Pulls inCount callbacks of inFrames from a realtime graph of inProject,
    // calling inBefore(engine, n) before callback n; the callbacks' output.
    static Callbacks Play(const std::string& inProject, unsigned int inFrames, int inCount,
                          const std::function<void(PlaybackEngine&, int)>& inBefore = {},
                          PlaybackStatus* outStatus = nullptr)
    {
        Outcome<Project> project = ProjectLoader::LoadText(inProject, ".", "test.json");
        EXPECT_TRUE(project) << project.GetError().ToString();
        Outcome<RenderGraph> graph =
            GraphBuilder::Build(*project, {.mBlockFrames = kBlock, .mRealtime = true});
        EXPECT_TRUE(graph) << graph.GetError().ToString();
        // The engine is declared after the graph it plays, so it is destroyed first. It covers the
        // main sequence from zero to its full duration.
        PlaybackEngine engine(*graph, kTime_Zero, project->GetMainSequence().mDuration);
        // Prepare has to come before the first Pull: it takes out the graph's latency, which means
        // it may already render.
        EXPECT_FALSE(engine.Prepare());
        Callbacks callbacks;
        for (int n = 0; n < inCount; ++n)
        {
            if (inBefore)
            {
                inBefore(engine, n);
            }
            // The buffer starts at -1.0, a value these projects do not reach, so samples that Pull
            // failed to write stand out as neither audio nor silence.
            std::vector<float> out(static_cast<std::size_t>(inFrames) * engine.GetNumChannels(), -1.0f);
            engine.Pull(out.data(), inFrames, false);
            callbacks.push_back(std::move(out));
        }
        // Read after the last callback, so the status describes the state the whole run ended in.
        if (outStatus != nullptr)
        {
            *outStatus = engine.GetStatus();
        }
        return callbacks;
    }

    // Puts the callbacks end to end, so that runs cut into different buffer sizes can be compared
    // sample by sample.
    static std::vector<float> Joined(const Callbacks& inCallbacks)
    {
        std::vector<float> joined;
        for (const std::vector<float>& callback : inCallbacks)
        {
            joined.insert(joined.end(), callback.begin(), callback.end());
        }
        return joined;
    }
};

// A reversed and a pitch-kept clip play live (rendered ahead into memory
// when the graph is built), and again every time the loop brings playback
// back over them: the second pass of the loop is the first, sample for
// sample.
TEST_F(PlaybackEngineTest, ReversedAndPitchKeptClipsPlayLiveAndInALoop)
{
    // Both clips lie inside the loop: the reversed one fills its 0.4 s, and the fast one runs from
    // 0.05 to 0.35 s, using 0.45 s of the 0.5 s sweep at speed 1.5. A sweep changes pitch all
    // along, so a pass that restarted at the wrong place would not match the first.
    const std::string project =
        R"({"sources": {"sweep": {"signal": "sweep", "frequency": 200, "end_frequency": 4000, "amplitude": 0.25,
                                  "duration": 0.5}},
            "sequences": [{"name": "main", "duration": 1, "tracks": [
              {"name": "Back", "clips": [{"source": "sweep", "duration": 0.4, "reverse": true}]},
              {"name": "Fast", "clips": [{"source": "sweep", "position": 0.05, "duration": 0.3, "speed": 1.5,
                                          "keep_pitch": true}]}]}],
            "loop": {"start": 0, "end": 0.4}})";
    // 0.4 s is 150 blocks of 128 frames.
    const std::vector<float> played = Joined(Play(project, kBlock, 300));
    // Samples in one pass: 0.4 s at 48 kHz is 19200 frames, times two channels. The 300 blocks
    // played are exactly two passes.
    const std::size_t loop = 19200 * 2;
    ASSERT_EQ(played.size(), 2 * loop);
    float peak = 0.0f;
    for (std::size_t i = 0; i < loop; ++i)
    {
        peak = std::max(peak, std::fabs(played[i]));
        ASSERT_EQ(played[loop + i], played[i]) << "sample " << i;
    }
    // Two silent passes would also be equal, so the level has to show that something was heard.
    EXPECT_GT(peak, 0.2f);
}

// However the device cuts its buffers (one block, less, more than a block),
// the same interleaved audio comes out, the latency of a limiter is taken out
// before the first callback, and the range ends with silence and kComplete.
TEST_F(PlaybackEngineTest, CallbacksOfAnySizeGiveTheSameAudioAndEndAtTheEnd)
{
    const std::size_t frames = 12000; // 0.25 s
    // 12000 frames are 93.75 blocks, so 94 callbacks give 12032 frames and the last 32 lie past
    // the end. The loop further down checks that these are silent.
    const std::vector<float> reference = Joined(Play(TwoTracks(), kBlock, 94));
    ASSERT_GE(reference.size(), frames * 2);
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames * 2; ++i)
    {
        peak = std::max(peak, std::fabs(reference[i]));
    }
    EXPECT_GT(peak, 0.2f);
    for (std::size_t i = frames * 2; i < reference.size(); ++i)
    {
        ASSERT_EQ(reference[i], 0.0f) << i;
    }
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        unsigned int mFrames;
    };
    // At 100 frames one block serves more than one callback, so the engine has to keep what is
    // left over; at 300 a callback needs several blocks and part of another. The limited project
    // must match the reference without a limiter, which holds if its delay is removed and it
    // leaves these low levels alone.
    for (const Case& c : {Case{"smaller", TwoTracks(), 100}, Case{"larger", TwoTracks(), 300},
                          Case{"limited", TwoTracks(false, true), kBlock}})
    {
        SCOPED_TRACE(c.mLabel);
        PlaybackStatus status;
        // Rounded up to whole callbacks: 120 of 100 frames, 40 of 300, 94 of 128. The first two
        // end exactly on the last frame, so mFinished has to be set without a further callback.
        const int count = static_cast<int>((frames + c.mFrames - 1) / c.mFrames);
        const std::vector<float> played = Joined(Play(c.mProject, c.mFrames, count, {}, &status));
        ASSERT_GE(played.size(), frames * 2);
        for (std::size_t i = 0; i < frames * 2; ++i)
        {
            ASSERT_EQ(played[i], reference[i]) << i;
        }
        EXPECT_TRUE(status.mFinished);
        // The position stops at the end of the range, even where 94 callbacks asked for 12032
        // frames.
        EXPECT_EQ(status.mPositionFrames, static_cast<int64_t>(frames));
        EXPECT_EQ(status.mCallbacks, static_cast<uint64_t>(count));
        EXPECT_GT(status.mWorstLoad, 0.0);
    }
}

// Host-side atomics reach the graph on the next block: a track muted (or a
// camera switched) between two callbacks is heard from the second on, as
// if it had been so from the start.
TEST_F(PlaybackEngineTest, MuteAndCameraTakeEffectOnTheNextBlock)
{
    // mChange is applied in the middle of a run. The run it is compared with has the change from
    // the first callback, either through mChangedProject or, where the project text cannot differ,
    // through mFromStart, which may be empty.
    struct Case
    {
        const char* mLabel;
        std::string mProject;
        std::function<void(PlaybackEngine&)> mChange;
        std::string mChangedProject;
        std::function<void(PlaybackEngine&)> mFromStart;
    };
    const Case cases[] = {
        {"mute",
         TwoTracks(),
         [](PlaybackEngine& ioEngine) { EXPECT_TRUE(ioEngine.SetMuted("Low", true)); },
         TwoTracks(true),
         {}},
        {"camera", kMulticam, [](PlaybackEngine& ioEngine) { ioEngine.SelectCamera(1); }, kMulticam,
         [](PlaybackEngine& ioEngine) { ioEngine.SelectCamera(1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        const Callbacks before = Play(c.mProject, kBlock, 6);
        const Callbacks after = Play(c.mChangedProject, kBlock, 6,
                                     [&](PlaybackEngine& ioEngine, int inCallback)
                                     {
                                         if (inCallback == 0 && c.mFromStart)
                                         {
                                             c.mFromStart(ioEngine);
                                         }
                                     });
        const Callbacks switched = Play(c.mProject, kBlock, 6,
                                        [&](PlaybackEngine& ioEngine, int inCallback)
                                        {
                                            // Called ahead of callback 3, so callbacks 0 to 2 must
                                            // match the unchanged run and 3 to 5 the changed one.
                                            if (inCallback == 3)
                                            {
                                                c.mChange(ioEngine);
                                            }
                                        });
        for (int n = 0; n < 6; ++n)
        {
            SCOPED_TRACE(n);
            // Exact equality leaves no room for a fade or a late start: the first block after the
            // change must already be the one the changed run has at that position.
            EXPECT_EQ(switched[n], n < 3 ? before[n] : after[n]);
            // The two references have to differ in every callback, or the comparison above could
            // not tell which of them was playing.
            EXPECT_NE(before[n], after[n]);
        }
    }
}

TEST_F(PlaybackEngineTest, PauseHoldsThePositionAndStopEnds)
{
    const Callbacks reference = Play(TwoTracks(), kBlock, 4);
    PlaybackStatus status;
    const Callbacks played = Play(
        TwoTracks(), kBlock, 6,
        [](PlaybackEngine& ioEngine, int inCallback)
        {
            // Set before each callback, so callback 4 resumes because false is passed again.
            ioEngine.SetPaused(inCallback == 2 || inCallback == 3);
            if (inCallback == 5)
            {
                ioEngine.Stop();
            }
        },
        &status);
    const std::vector<float> silence(kBlock * 2, 0.0f);
    EXPECT_EQ(played[0], reference[0]);
    EXPECT_EQ(played[1], reference[1]);
    EXPECT_EQ(played[2], silence);
    EXPECT_EQ(played[3], silence);
    // The block after the pause is the third of the reference, so the two paused callbacks skipped
    // no audio.
    EXPECT_EQ(played[4], reference[2]);
    EXPECT_EQ(played[5], silence);
    EXPECT_TRUE(status.mFinished);
    // Three blocks were heard, in callbacks 0, 1 and 4, which makes 384 frames. Neither the pause
    // nor the stopped callback moves the position.
    EXPECT_EQ(status.mPositionFrames, 3 * kBlock);
    // A name that matches no track is reported by the return value.
    Play(TwoTracks(), kBlock, 1,
         [](PlaybackEngine& ioEngine, int) { EXPECT_FALSE(ioEngine.SetMuted("Drums", true)); });
}

// A stereo source of a constant that throws at one read.
class ThrowingSource : public Kit::RefCounted<ThrowingSource, IAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x3C81F0A2, 0x6D4B, 0x4E97, {0xB1, 0x5A, 0x27, 0xC8, 0x0E, 0x93, 0xF4, 0x6D}};

    // inThrowAt counts reads from zero: with 3, three reads succeed and the fourth throws.
    // inStandard chooses between a std::runtime_error and a plain int, which a handler for
    // std::exception does not catch.
    explicit ThrowingSource(int inThrowAt, bool inStandard = true)
        : mThrowAt(inThrowAt), mStandard(inStandard)
    {
    }

    FrameRate GetSampleRate() override { return FrameRate(48000.0); }
    AudioChannelType GetChannelType() override { return kAudioChannelType_Stereo; }
    // Longer than any range played here, so the source does not bring playback to an end by
    // itself.
    TickTime GetDuration() override { return kTime_Max; }
    InterfaceRef<QelUnknown> ReadAudio(AudioBuffer& ioBuffer, const TickTime&, bool) override
    {
        // The counter moves on even when the read throws, so a further read would succeed. An
        // engine that tried again after the failure would therefore give sound instead of staying
        // at its end.
        if (mReads++ == mThrowAt)
        {
            if (!mStandard)
            {
                throw 7;
            }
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
    const bool mStandard;
    int mReads = 0;
};

// An exception inside the render does not leave the callback: the rest is
// silence, the engine says the end came, and the failure names the time.
TEST_F(PlaybackEngineTest, AnExceptionWhileRenderingEndsPlaybackWithItsMessage)
{
    RenderGraph graph;
    // The graph is put together by hand so that the throwing source can be its root's input. The
    // prefetcher comes first because the context is given a raw pointer to it.
    graph.mPrefetcher = std::make_unique<Prefetcher>();
    ASSERT_EQ(VorelFactory::CreateAudioRenderContext(
                  kBlock, true, false, kTime_Zero, kTime_Zero, 64, kTime_Zero, graph.mPrefetcher.get(),
                  Qel::ImmutableString("play"), false, false, false, false, &graph.mContext),
              kResultSuccess);
    ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                  graph.mContext, FrameRate(48000.0),
                  InterfaceRef<IAudioSource>(Kit::MakeRef<ThrowingSource>(3).Get()), -1, 0.0, {},
                  &graph.mRoot),
              kResultSuccess);
    graph.mContext->EndConstruction();
    graph.mBlockFrames = kBlock;
    PlaybackEngine engine(graph, kTime_Zero, TickTime::FromSeconds(1.0));
    EXPECT_FALSE(engine.Prepare());
    std::vector<float> out(2 * kBlock * 2);
    // Two blocks a pull: this one makes reads 0 and 1, and the next makes read 2 and then fails on
    // read 3.
    EXPECT_EQ(engine.Pull(out.data(), 2 * kBlock, false), PlaybackEngine::Pulled::kMore);
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_FALSE(engine.GetFailure());
    EXPECT_EQ(engine.Pull(out.data(), 2 * kBlock, false), PlaybackEngine::Pulled::kComplete);
    // The block rendered before the failure is kept. With two channels it ends at sample 255, and
    // silence starts at 256.
    EXPECT_EQ(out[kBlock * 2 - 1], 0.25f);
    EXPECT_EQ(out[kBlock * 2], 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
    ASSERT_TRUE(engine.GetFailure());
    // The time is where the failed block begins: three blocks of 128 frames are 384, and 384 /
    // 48000 = 0.008 s.
    EXPECT_EQ(engine.GetFailure()->ToString(), "rendering failed (device gone), at 0:00:00.008");
    EXPECT_EQ(engine.Pull(out.data(), 2 * kBlock, false), PlaybackEngine::Pulled::kComplete);
}

// A host object may throw what is no std::exception; from a device callback
// that would end the process with the terminal left raw, so it ends playback
// like any other failure.
TEST_F(PlaybackEngineTest, AnExceptionOfAnyTypeEndsPlaybackInsteadOfLeavingTheCallback)
{
    for (const int throwAt : {0, 3}) // while preparing, while pulling
    {
        SCOPED_TRACE(throwAt);
        RenderGraph graph;
        graph.mPrefetcher = std::make_unique<Prefetcher>();
        ASSERT_EQ(VorelFactory::CreateAudioRenderContext(
                      kBlock, true, false, kTime_Zero, kTime_Zero, 64, kTime_Zero, graph.mPrefetcher.get(),
                      Qel::ImmutableString("play"), false, false, false, false, &graph.mContext),
                  kResultSuccess);
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                      graph.mContext, FrameRate(48000.0),
                      InterfaceRef<IAudioSource>(Kit::MakeRef<ThrowingSource>(throwAt, false).Get()), -1, 0.0,
                      {}, &graph.mRoot),
                  kResultSuccess);
        graph.mContext->EndConstruction();
        graph.mBlockFrames = kBlock;
        // One block of latency makes Prepare render a block to discard, so a throw at read 0
        // happens there. With no latency the first read is left to Pull.
        graph.mLatencyFrames = throwAt == 0 ? kBlock : 0;
        PlaybackEngine engine(graph, kTime_Zero, TickTime::FromSeconds(1.0));
        std::optional<HostError> prepared;
        ASSERT_NO_THROW(prepared = engine.Prepare());
        if (throwAt == 0)
        {
            ASSERT_TRUE(prepared);
            EXPECT_EQ(prepared->mWhat, "rendering failed (an exception of unknown type)");
            // Playback stops being of interest once Prepare has failed, so this case makes no
            // pull.
            continue;
        }
        EXPECT_FALSE(prepared);
        // One pull of four blocks, of which the last throws. The -1.0 fill shows that the silence
        // from sample 768 on was written by the engine and was not there before.
        std::vector<float> out(4 * kBlock * 2, -1.0f);
        PlaybackEngine::Pulled pulled = PlaybackEngine::Pulled::kMore;
        ASSERT_NO_THROW(pulled = engine.Pull(out.data(), 4 * kBlock, false));
        EXPECT_EQ(pulled, PlaybackEngine::Pulled::kComplete);
        EXPECT_EQ(out[3 * kBlock * 2 - 1], 0.25f);
        EXPECT_EQ(out[3 * kBlock * 2], 0.0f);
        ASSERT_TRUE(engine.GetFailure());
        EXPECT_EQ(engine.GetFailure()->ToString(),
                  "rendering failed (an exception of unknown type), at 0:00:00.008");
    }
}

// What a device callback runs allocates nothing and takes no lock, from the
// first callback on, while controls change between callbacks.
TEST_F(PlaybackEngineTest, PullAllocatesNothingAndTakesNoLock)
{
    for (const std::string& project : {TwoTracks(false, true), kMulticam, kPlugins})
    {
        Outcome<RenderGraph> graph = GraphBuilder::Build(*ProjectLoader::LoadText(project, ".", "test.json"),
                                                         {.mBlockFrames = kBlock, .mRealtime = true});
        ASSERT_TRUE(graph) << graph.GetError().ToString();
        PlaybackEngine engine(*graph, kTime_Zero, TickTime::FromSeconds(0.25));
        EXPECT_FALSE(engine.Prepare());
        std::vector<float> out(kBlock * 2);
        std::size_t allocations = 0;
        std::size_t locks = 0;
        // 100 blocks are 12800 frames and the range holds 12000, so the count also covers the
        // callback in which playback ends and the ones after it.
        for (int n = 0; n < 100; ++n)
        {
            // The controls change before the counters exist, so their own cost is left out. The
            // result is ignored because the multicam project has no track named "Low".
            engine.SetMuted("Low", n % 2 == 0);
            engine.SelectCamera(n % 2);
            // Made anew for each callback and read right after Pull, so building the project and
            // the checks of the test do not count.
            VL::Test::AllocationCounter allocationCounter;
            VL::Test::LockCounter lockCounter;
            engine.Pull(out.data(), kBlock, false);
            allocations += allocationCounter.GetCount();
            locks += lockCounter.GetCount();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

} // namespace
} // namespace VL::Host
