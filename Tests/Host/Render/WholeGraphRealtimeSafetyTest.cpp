// Realtime safety as a property of whole graphs: projects of every shape the
// host builds (every panner type, every processor, sends and buses, nested
// sequences, transitions, varispeed, reversed and pitch-kept clips, files at
// the session rate streamed from disk in realtime renders), rendered the way
// vorel-render drives them, take no heap allocation and no lock inside
// Render once they have been prerolled. Content and multicam renderers,
// which no project makes, are built through the factory functions over the
// same streamed files.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Meter/TrackMeter.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/ScratchFolder.h"
#include "Host/Source/StreamingFileSource.h"
#include "Support/AllocationCounter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/LockCounter.h"
#include "Vorel.h"

namespace VL::Host
{
namespace
{

using VL::Test::ScratchFolder;

// ProjectText spells the session rate as a literal 48000, so this must stay equal to it. At
// another rate the files would not be at the session rate, and the realtime pass could no longer
// count on them being streamed.
constexpr int kFileRate = 48000;
// Longer than the three seconds each project renders, and as long as the placement of the item in
// the content and multicam test.
constexpr int kFileSeconds = 4;

// Gives channel c a sine whose phase advances by 0.01 * (c + 1) radians per frame, so no two
// channels of a file carry the same signal. At 48000 Hz channel 0 is a tone of about 76 Hz and
// channel 15 one of about 1222 Hz.
std::vector<std::vector<float>> Tone(unsigned int inChannels, int inRate)
{
    std::vector<std::vector<float>> channels(inChannels, std::vector<float>(kFileSeconds * inRate));
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (std::size_t i = 0; i < channels[c].size(); ++i)
        {
            // The phase follows the frame index and not the time, so the half-rate file sounds an
            // octave lower than the others. Frame 0 is zero in every channel.
            channels[c][i] = 0.25f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1));
        }
    }
    return channels;
}

// The files every shape may name: mono, stereo, 5.1, 16 channels at the
// session rate (streamed in realtime renders) and one at half of it
// (converted before rendering).
void WriteFiles(const ScratchFolder& inFolder)
{
    // Float WAV takes the float samples as they are, without quantizing them to integers.
    const int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    VL::Test::WriteSoundFile(inFolder / "mono.wav", format, kFileRate, Tone(1, kFileRate));
    VL::Test::WriteSoundFile(inFolder / "stereo.wav", format, kFileRate, Tone(2, kFileRate));
    VL::Test::WriteSoundFile(inFolder / "six.wav", format, kFileRate, Tone(6, kFileRate));
    VL::Test::WriteSoundFile(inFolder / "sixteen.wav", format, kFileRate, Tone(16, kFileRate));
    // The rate is halved both in the header and in the call to Tone, so this file has 96000 frames
    // and still lasts four seconds.
    VL::Test::WriteSoundFile(inFolder / "half.wav", format, kFileRate / 2, Tone(2, kFileRate / 2));
}

// A bare member of the project object, without braces around it or a comma after it, because
// ProjectText adds those. The file names must match the ones WriteFiles uses, and are relative to
// the folder handed to LoadText. "tone" and "noise" are generated signals and need no file.
const char* const kSources = R"("sources": {
    "mono": {"file": "mono.wav"}, "stereo": {"file": "stereo.wav"}, "six": {"file": "six.wav"},
    "sixteen": {"file": "sixteen.wav"}, "half": {"file": "half.wav"},
    "tone": {"signal": "sine", "duration": 4, "channels": 2},
    "noise": {"signal": "noise", "amplitude": 0.1, "duration": 4}})";

// One project to render. ProjectText turns the layout and the sequences into JSON, while the label
// appears only in failure messages.
struct Shape
{
    const char* mLabel;
    // The project's own layout. It is pasted between quotes without escaping.
    const char* mLayout;
    // The main sequence's tracks, buses and master, and further sequences.
    std::string mSequences;
    // Leaves out the realtime pass for this shape. Entries that omit it get false and are rendered
    // in both modes.
    bool mOfflineOnly = false;
};

// Joins the pieces by plain concatenation. mSequences lands inside the brackets of the "sequences"
// array, so it must be one or more complete objects separated by commas, as with "main" and
// "sting" in the first shape.
std::string ProjectText(const Shape& inShape)
{
    return std::string("{\"rate\": 48000, \"layout\": \"") + inShape.mLayout + "\", " + kSources +
           ", \"sequences\": [" + inShape.mSequences + "]}";
}

// Each main sequence lasts 3 seconds, which the block count in the test relies on; change the two
// together. Each shape that is also rendered in realtime must use at least one file at the session
// rate, since the test expects such a graph to have streams. Names given in "output", "to" and
// "sequence" refer to buses and sequences of the same project.
const Shape kShapes[] = {
    {"stereo: transitions, automation, varispeed, sends, buses, nested twice, every effect", "stereo",
     R"({"name": "main", "duration": 3,
         "tracks": [
           {"name": "Voice", "layout": "mono",
            "clips": [{"source": "mono", "duration": 1}, {"source": "mono", "position": 1, "in": 1, "duration": 1,
                       "gain": [{"time": 0, "value": 1}, {"time": 1, "value": 0.2}]}],
            "transitions": [{"after": 0, "duration": 0.2}],
            "effects": [{"type": "highpass", "frequency": 90}, {"type": "peaking", "gain_db": 3},
                        {"type": "limiter", "lookahead_ms": 5}],
            "sends": [{"to": "Room", "level": [{"time": 0, "value": 0.3}, {"time": 2, "value": 0.6}]}],
            "pan": [{"time": 0, "value": -0.5}, {"time": 2, "value": 0.5}]},
           {"name": "Music", "clips": [{"source": "stereo", "speed": 1.25, "pan": 0.3, "duration": 2},
                                      {"source": "half", "position": 2, "speed": 0.75, "channel_map": [1, 0]}],
            "gain": [{"time": 0, "value": 0.8}, {"time": 1, "value": 0.4, "interpolation": "hold"}],
            "pan": 0.2, "output": "Music bus"},
           {"name": "Stings", "clips": [{"sequence": "sting", "position": 0.5},
                                       {"sequence": "sting", "position": 2, "gain": 0.5}]},
           {"name": "Air", "clips": [{"source": "noise"}], "mute": true}],
         "buses": [{"name": "Music bus", "effects": [{"type": "lowpass", "frequency": 9000}],
                    "sends": [{"to": "Room", "level": 0.2}]},
                   {"name": "Room", "layout": "mono", "effects": [{"type": "lowpass", "frequency": 4000}]}],
         "master": {"gain": 0.9, "effects": [{"type": "limiter", "lookahead_ms": 3}]}},
        {"name": "sting", "tracks": [{"layout": "mono", "effects": [{"type": "peaking", "gain_db": -2}],
                                      "clips": [{"source": "mono", "duration": 0.75}]}]})"},
    {"5.1 master: mono, stereo, 5.1 and a 5.1 bus", "5.1",
     R"({"name": "main", "duration": 3,
         "tracks": [
           {"layout": "mono", "clips": [{"source": "mono"}], "pan": 0.4},
           {"clips": [{"source": "stereo"}], "sends": [{"to": "Surround", "level": 0.5}]},
           {"layout": "5.1", "clips": [{"source": "six"}], "gain": 0.7}],
         "buses": [{"name": "Surround", "layout": "5.1", "effects": [{"type": "lowpass"}]}]})"},
    {"mono master: stereo and 5.1 folded down", "mono",
     R"({"name": "main", "duration": 3,
         "tracks": [
           {"clips": [{"source": "stereo"}]},
           {"layout": "5.1", "clips": [{"source": "six"}]},
           {"layout": "mono", "clips": [{"source": "mono"}], "sends": [{"to": "Fold", "level": 0.5}]}],
         "buses": [{"name": "Fold", "layout": "stereo"}]})"},
    {"16 master: mono, stereo, 5.1 and 16 channels", "16",
     R"({"name": "main", "duration": 3,
         "tracks": [
           {"layout": "mono", "clips": [{"source": "mono"}]},
           {"clips": [{"source": "stereo"}]},
           {"layout": "5.1", "clips": [{"source": "six"}]},
           {"layout": "16", "clips": [{"source": "sixteen"}]}]})"},
    {"stereo: 5.1 folded down, and reversed and pitch-kept clips", "stereo",
     R"({"name": "main", "duration": 3,
         "tracks": [
           {"layout": "5.1", "clips": [{"source": "six"}]},
           {"clips": [{"source": "stereo", "reverse": true, "duration": 1.5},
                      {"source": "tone", "position": 1.5, "speed": 1.5, "keep_pitch": true}]},
           {"layout": "mono", "clips": [{"source": "mono", "speed": 0.5, "keep_pitch": true, "reverse": true}]}]})",
     true},
};

// Every test gets its own folder with freshly written files. The folder is a member, so it
// outlives the test body and TearDown and is removed only when the fixture is destroyed.
class WholeGraphRealtimeSafetyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before any test body, so that the library is up before a project, context or
        // renderer is made.
        VL::Initialize();
        WriteFiles(mFolder);
    }
    // The test body has returned by now, so its local graphs, contexts and sources have been let
    // go before the library shuts down.
    void TearDown() override { VL::Shutdown(); }

    ScratchFolder mFolder;
};

// Sums over all blocks of one RenderCounted call. mPeak looks at only the first sample of each
// channel in each block, so it tells sound from silence but is no true peak.
struct Counts
{
    std::size_t mAllocations = 0;
    std::size_t mLocks = 0;
    float mPeak = 0.0f;
};

// Renders the graph as vorel-render does: the first stretch read ahead
// before the clock starts, then blocks, with a read-ahead request taken up
// by the sources at one render each second; everything after Preroll
// counted.
Counts RenderCounted(RenderGraph& ioGraph, unsigned int inChannels, unsigned int inBlocks)
{
    // Time starts at zero on every call, so a graph may be passed in again: it is then read ahead
    // and prerolled from the start once more, as the content and multicam test does.
    const FrameRate rate = ioGraph.mSampleRate;
    // Reading ahead and prerolling come before the counters exist, so whatever they allocate or
    // lock is left out of the result. Render is then held to working with what these two steps
    // prepared.
    ioGraph.mRoot->Prefetch(TimeRange(kTime_Zero, TickTime::FromSeconds(2.0)), true);
    ioGraph.mRoot->Preroll();
    AudioBuffer block;
    // Allocated once here and reused for every block, so the output buffer adds nothing to the
    // counts.
    block.Init(inChannels, ioGraph.mBlockFrames);
    Counts counts;
    Prefetcher& prefetcher = *ioGraph.mPrefetcher;
    // Room for the ranges before counting: assigning one is the host's.
    prefetcher.mRanges.reserve(1);
    for (unsigned int b = 0; b < inBlocks; ++b)
    {
        // Computed from the block index rather than added up, so no rounding can build up: with
        // blocks of 512, block 94 starts at frame 48128. The cast makes the product 64 bits wide.
        const TickTime time(static_cast<long long>(b) * ioGraph.mBlockFrames, rate);
        // Picks blocks 8, 24, 40 and so on. With blocks of 512 frames at 48000 Hz that is one
        // request every 8192 frames, or about 0.17 s, which makes 18 requests in 282 blocks and 6
        // in 94. The remaining renders run without a request, so both paths are measured.
        if (b % 16 == 8)
        {
            // Asks for the two seconds that start at this block. This happens outside the
            // counters' scope, as does setting the flag.
            prefetcher.mRanges.assign(1, TimeRange(time, time + TickTime::FromSeconds(2.0)));
            prefetcher.mPrefetchPending = true;
        }
        {
            // The counters live in a scope of their own around the Render call, which keeps the
            // host's work before and after it out of the totals. Both must be read before the
            // scope closes.
            VL::Test::AllocationCounter allocations;
            VL::Test::LockCounter locks;
            ioGraph.mRoot->Render(time, block, false);
            counts.mLocks += locks.GetCount();
            counts.mAllocations += allocations.GetCount();
        }
        // Withdraws the request after a single render, so the next block does not see it again.
        prefetcher.mPrefetchPending = false;
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            // File tones start at zero, so the first block may add nothing; a later one does, as
            // channel 0 of a file has magnitude 0.23 at frame 512. A NaN fails the comparison
            // inside std::max and leaves the peak unchanged, so it cannot pass for sound.
            counts.mPeak = std::max(counts.mPeak, std::fabs(block.GetChannel(c)[0]));
        }
    }
    return counts;
}

// Loads each shape once and builds a new graph from it for each mode, so the realtime pass does
// not inherit buffers that the offline pass has already grown.
TEST_F(WholeGraphRealtimeSafetyTest, ProjectGraphsRenderWithoutAllocatingOrLocking)
{
    for (const Shape& shape : kShapes)
    {
        // The folder is where the project's file names are looked up; "shape.json" is just a name,
        // as no such file is written.
        Outcome<Project> project =
            ProjectLoader::LoadText(ProjectText(shape), mFolder.GetPath(), "shape.json");
        // A project that fails to load ends the whole test, since the code below dereferences it.
        // The label is streamed here because the trace that carries it is only set up inside the
        // inner loop.
        ASSERT_TRUE(project) << shape.mLabel << ": " << project.GetError().ToString();
        for (const bool realtime : {false, true})
        {
            if (realtime && shape.mOfflineOnly)
            {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << shape.mLabel << (realtime ? ", realtime" : ", offline"));
            Outcome<RenderGraph> graph =
                GraphBuilder::Build(*project, {.mBlockFrames = 512, .mRealtime = realtime});
            ASSERT_TRUE(graph) << graph.GetError().ToString();
            if (realtime)
            {
                // Shows that the realtime pass really streams from disk. Without this, a graph
                // that had its files loaded beforehand would meet the zero counts without
                // exercising the streaming path.
                EXPECT_FALSE(graph->mStreams.empty());
            }
            // Three seconds in blocks of 512.
            const Counts counts = RenderCounted(*graph, GetNumChannels(graph->mLayout), 282);
            // The 282 blocks make 144384 frames, or 3.008 s, so the last block runs past the end
            // of the 3-second sequence and the end is measured too.
            EXPECT_EQ(counts.mAllocations, 0u);
            EXPECT_EQ(counts.mLocks, 0u);
            // Guards against an empty success: a graph that renders silence could also take no
            // allocation and no lock.
            EXPECT_GT(counts.mPeak, 0.0f);
        }
    }
}

// Content and multicam renderers over stream renderers of streamed files,
// under a clip, a realtime item with its own fader and meter, a clip track
// and a group, in an offline and a realtime context.
TEST_F(WholeGraphRealtimeSafetyTest, ContentAndMulticamOverStreamedFilesRenderWithoutAllocatingOrLocking)
{
    const FrameRate rate(48000.0);
    constexpr unsigned int kMaxFrames = 512;
    for (const bool realtime : {false, true})
    {
        SCOPED_TRACE(realtime ? "realtime" : "offline");
        // Made before the context, which is given the bare pointer. Ownership moves into the graph
        // further down, but the object stays at the same address, so that pointer remains good.
        auto prefetcher = std::make_unique<Prefetcher>();
        InterfaceRef<IAudioRenderContext> context;
        ASSERT_EQ(VorelFactory::CreateAudioRenderContext(
                      kMaxFrames, realtime, false, kTime_Zero, kTime_Zero, 256, kTime_Zero, prefetcher.get(),
                      Qel::ImmutableString("content"), false, false, false, false, &context),
                  kResultSuccess);
        std::vector<InterfaceRef<StreamingFileSource>> files;
        for (const char* name : {"stereo.wav", "mono.wav"})
        {
            // Opened for the same rate and largest block as the context. Index 0 is the stereo
            // file and index 1 the mono one, which the stream renderers below rely on.
            Outcome<InterfaceRef<StreamingFileSource>> file =
                StreamingFileSource::Open(mFolder / name, rate, kMaxFrames);
            ASSERT_TRUE(file) << file.GetError().ToString();
            files.push_back(*file);
        }
        const InterfaceRef<TrackMeter> trackOwner = Kit::MakeRef<TrackMeter>();
        const InterfaceRef<TrackMeter> groupOwner = Kit::MakeRef<TrackMeter>();

        // Levels from the leaves up: streams, content and multicam, clip, item.
        context->BeginLevel();
        // All four levels are opened up front and then closed from the inside out, each EndLevel
        // following the renderers that belong to that level. A renderer created on the wrong side
        // of an EndLevel would land in a different level.
        context->BeginLevel();
        context->BeginLevel();
        context->BeginLevel();
        InterfaceRef<IAudioGenerator> streams[3];
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                      context, rate, InterfaceRef<IAudioSource>(files[0].Get()), -1, 0.0, {}, &streams[0]),
                  kResultSuccess);
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                      context, rate, InterfaceRef<IAudioSource>(files[1].Get()), -1, 0.0, {}, &streams[1]),
                  kResultSuccess);
        // Uses the same source object as the first stream renderer, so one streamed file serves
        // two renderers, one under the content renderer and one under the multicam renderer.
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(
                      context, rate, InterfaceRef<IAudioSource>(files[0].Get()), 1, 0.0, {}, &streams[2]),
                  kResultSuccess);
        context->EndLevel();
        InterfaceRef<IAudioGenerator> content;
        ASSERT_EQ(VorelFactory::CreateAudioContentRenderer(context, rate, rate, streams[0], true,
                                                           TickTime::FromSeconds(0.25),
                                                           TickTime::FromSeconds(3.5), {}, &content),
                  kResultSuccess);
        // The test keeps this reference so that it can change the value after the graph is built,
        // with no need to build it again.
        ObjectPtr<AtomicValue> camera(new AtomicValue(0));
        InterfaceRef<IAudioGenerator> multicam;
        ASSERT_EQ(VorelFactory::CreateAudioContentMulticamRenderer(context, rate, rate,
                                                                   {streams[1], streams[2]}, camera, false,
                                                                   kTime_Zero, kTime_Zero, &multicam),
                  kResultSuccess);
        context->EndLevel();
        // Both entries of this map are 0, whereas the next map keeps 0 and 1 apart.
        AudioClipChannelMap left;
        left[0] = 0;
        left[1] = 0;
        AudioClipChannelMap both;
        both[0] = 0;
        both[1] = 1;
        // Keyed by generator, so a single clip renderer takes in the content and the multicam
        // renderer together, each with its own channel map.
        AudioClipInputMap inputs;
        inputs[content] = both;
        inputs[multicam] = left;
        InterfaceRef<IAudioGenerator> clip;
        ASSERT_EQ(VorelFactory::CreateAudioClipRenderer(context, rate, inputs, kAudioChannelType_Stereo,
                                                        kTime_Zero, 0.5f, 1.0, &clip),
                  kResultSuccess);
        context->EndLevel();
        // Held by the test as well as handed to the metering processor, so that its peak can be
        // read after rendering. It is separate from the two meters that serve as track and group
        // owners.
        InterfaceRef<TrackMeter> meter = Kit::MakeRef<TrackMeter>();
        InterfaceRef<IAudioProcessor> metering;
        ASSERT_EQ(VorelFactory::CreateAudioMeterRenderer(
                      context, rate, InterfaceRef<IAudioMeterSetter>(meter.Get()), &metering),
                  kResultSuccess);
        InterfaceRef<IAudioGenerator> item;
        ASSERT_EQ(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                      context, rate, clip, {metering}, 1.0, rate,
                      VL::Test::LinearTimeTransform::MakeIdentity(), kTime_Zero, &item),
                  kResultSuccess);
        InterfaceRef<IAudioTrackRenderableItem> placed(item);
        // Runs from 0 to 4 s and so meets the silent items that the track gets on either side,
        // from -1 to 0 s and from 4 to 8 s. The three must stay in time order without gaps.
        placed->SetPlacement(kTime_Zero, TickTime::FromSeconds(4.0), kTime_Zero, rate);
        context->EndLevel();

        InterfaceRef<IAudioPanProcessor> pan;
        ASSERT_EQ(VorelFactory::CreateAudioPanProcessorRenderer(context, rate, kPanProcessorType_NoneStereo,
                                                                {}, &pan),
                  kResultSuccess);
        InterfaceRef<IAudioGenerator> track;
        ASSERT_EQ(
            VorelFactory::CreateAudioClipTrackRenderer(
                context, rate,
                {CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(-1.0), kTime_Zero, rate), placed,
                 CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(4.0), TickTime::FromSeconds(8.0),
                                                      rate)},
                InterfaceRef<QelUnknown>(trackOwner.Get()), ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                pan, kAudioChannelType_Stereo, &track),
            kResultSuccess);
        InterfaceRef<IAudioGenerator> group;
        ASSERT_EQ(VorelFactory::CreateAudioTrackGroupRenderer(
                      context, rate, {track}, {{DelayDependency{}}}, {kTime_Zero}, kAudioChannelType_Stereo,
                      InterfaceRef<QelUnknown>(groupOwner.Get()), &group),
                  kResultSuccess);
        // Comes after the last renderer is created and before the graph is first prerolled.
        context->EndConstruction();

        // Filled by hand instead of by GraphBuilder, so that RenderCounted can drive this graph in
        // the same way as a project's.
        RenderGraph graph;
        graph.mPrefetcher = std::move(prefetcher);
        graph.mContext = context;
        graph.mRoot = group;
        graph.mBlockFrames = kMaxFrames;
        // 94 blocks of 512 are 48128 frames, just over one second.
        const Counts counts = RenderCounted(graph, 2, 94);
        // Changed between the two passes and not during a Render, so the second pass covers the
        // same stretch of time with the other value.
        camera->Set(1);
        const Counts switched = RenderCounted(graph, 2, 94);
        // The counts are unsigned, so a sum of zero means that both passes were at zero.
        EXPECT_EQ(counts.mAllocations + switched.mAllocations, 0u);
        EXPECT_EQ(counts.mLocks + switched.mLocks, 0u);
        EXPECT_GT(counts.mPeak, 0.0f);
        // Offline renders leave item meters alone.
        EXPECT_EQ(meter->GetPeak() > 0.0f, realtime);
    }
}

} // namespace
} // namespace VL::Host
