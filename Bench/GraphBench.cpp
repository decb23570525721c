// A whole sequence at 48 kHz: N stereo clip tracks, each a clip over a
// source renderer over a synthetic source, a fader keyframed once per second,
// a balance panner and one post-fader send at 0.5 into a bus, then the bus
// and a master (Test::ClipTrackGraph, the graph the golden test pins).
// Graph/offline/N and Graph/realtime/N render it on 512-frame
// blocks in an offline and a realtime context, Graph/offline/N/128 on
// 128-frame blocks; Graph/sum/N (Graph/sum/N/128) is the plain loop doing the
// same mixing work, the floor the engine's overhead is measured against: per
// track the source's block read, the fader's gain of each update interval, a
// balance pan into the master and the send into the bus, then the bus into
// the master. Every track's source reads its own memory (a second of audio a
// track, 48 MB at 128 tracks), so neither side mixes from a table that stays
// in cache. Counters: xrt, seconds of sequence per second of one core, and
// ns_per_track_sample, CPU time per frame of one track. Times loop over the
// first ten seconds, so the faders keep changing.
//
// Graph/automated/stepped/N and Graph/automated/smooth/N render the same
// graph offline with every track's fader, send level and balance moving all
// the time (linear keyframes each second), in a stepped and in a smoothing
// context (AutomationSmoothing): what lines cost where everything moves.
// Their parameters are the kit's keyframed parameter, as a host would hand
// them over: the test double of the other cases counts every call with an
// atomic increment, which no host parameter does and which, waiting on the
// stores of the block before it, made each evaluation cost twice as much
// after a ramp kernel as after a plain one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AudioBuffer/AudioBuffer.h"
#include "ObjectModel.h"
#include "Support/ClipTrackGraph.h"
#include "Support/KeyframedParameter.h"
#include "Vorel.h"

namespace
{

using namespace VL;

const FrameRate kRate(48000.0);
constexpr unsigned int kUpdateInterval = 256;
constexpr unsigned int kTableFrames = 48000;
constexpr long long kLoopFrames = 10 * 48000;
constexpr float kSendLevel = 0.5f;
constexpr float kBalance = 0.4f;

// The fader of track t: a step each second between two levels.
float FaderGain(unsigned int inTrack, long long inSecond)
{
    // Neighbouring tracks are in opposite phase: in second 0 track 0 gets 0.8 and track 1 gets
    // 0.6, and in second 1 they swap.
    return ((inSecond + inTrack) % 2) == 0 ? 0.8f : 0.6f;
}

long long SourceStart(unsigned int inTrack)
{
    // 997 shares no factor with 48000, so the starting positions stay distinct after wrapping for
    // all track counts used here. Track 127 starts at 126619, which wraps to 30619.
    return static_cast<long long>(inTrack) * 997;
}

constexpr unsigned int kMaxTracks = 128;

// One second of a stereo signal for each track, in the track's own memory, as
// a host's decoded cache would hand it out: the same signal, each track from
// its own starting frame.
const AudioBuffer& Table(unsigned int inTrack)
{
    static const std::vector<AudioBuffer> tables = []
    {
        std::vector<AudioBuffer> all(kMaxTracks);
        for (unsigned int t = 0; t < kMaxTracks; ++t)
        {
            all[t].Init(2, kTableFrames);
            const auto start = static_cast<double>(SourceStart(t) % kTableFrames);
            for (unsigned int c = 0; c < 2; ++c)
            {
                for (unsigned int i = 0; i < kTableFrames; ++i)
                {
                    all[t].GetChannel(c)[i] = static_cast<float>(
                        0.25 * std::sin(0.01 * (start + static_cast<double>(i)) * (1.0 + c)));
                }
            }
            all[t].ClearSilent();
        }
        return all;
    }();
    return tables[inTrack];
}

void ReadTable(unsigned int inTrack, long long inFrame, AudioBuffer& ioBuffer)
{
    const AudioBuffer& table = Table(inTrack);
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const unsigned int channels = std::min(ioBuffer.GetNumChannels(), 2u);
    auto position = static_cast<unsigned int>(((inFrame % kTableFrames) + kTableFrames) % kTableFrames);
    for (unsigned int done = 0; done < numFrames;)
    {
        const unsigned int run = std::min(numFrames - done, kTableFrames - position);
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(table.GetChannel(c) + position, run, ioBuffer.GetChannel(c) + done);
        }
        done += run;
        position = 0;
    }
    ioBuffer.ClearSilent();
}

class SyntheticSource : public Detail::RefCountedObject<SyntheticSource, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x5B1C7E42, 0x8D3A, 0x4F60, {0x9E, 0x21, 0x47, 0xC8, 0x0B, 0x6D, 0x3A, 0x95}};

    explicit SyntheticSource(unsigned int inTrack) : mTrack(inTrack) {}

    int PrefetchFrames(const TickTime&, uint32_t) override { return kResultSuccess; }

    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool) override
    {
        ReadTable(mTrack, inStart.ToFrame64(kRate), ioBuffer);
        return kResultSuccess;
    }

private:
    const unsigned int mTrack;
};

using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

ParamRef Constant(float inValue)
{
    return ParamRef(Test::KeyframedParameter::Make(inValue));
}

// A parameter that ramps from one keyframe to the next each second, between
// inLow and inHigh (from inHigh for odd tracks).
ParamRef Moving(unsigned int inTrack, float inLow, float inHigh)
{
    std::vector<Kit::Keyframe> keyframes;
    for (long long second = 0; second <= kLoopFrames / 48000; ++second)
    {
        keyframes.push_back({TickTime(second * 48000, kRate), ((second + inTrack) % 2) == 0 ? inLow : inHigh,
                             Kit::Interpolation::kLinear});
    }
    return ParamRef(Kit::AutomationParameter::MakeKeyframed(std::move(keyframes)));
}

enum class Automation
{
    kFaderSteps, // the fader steps once a second; send and balance constant
    kEverything  // fader, send level and balance ramp all the time
};

// Track t: its own source over the whole loop.
Test::ClipTrackGraph::Track BenchTrack(unsigned int inTrack, Automation inAutomation)
{
    const bool moving = inAutomation == Automation::kEverything;
    const auto off = [moving]
    { return moving ? ParamRef(Kit::AutomationParameter::MakeSwitch(false)) : Constant(0.0f); };
    ParamRef gain;
    if (moving)
    {
        gain = Moving(inTrack, 0.6f, 0.8f);
    }
    else
    {
        auto steps = Test::KeyframedParameter::Make(0.0f);
        for (long long second = 0; second <= kLoopFrames / 48000; ++second)
        {
            steps->AddKeyframe(TickTime(second * 48000, kRate), FaderGain(inTrack, second));
        }
        gain = ParamRef(steps);
    }
    return {.mSource = InterfaceRef<IBufferedAudioSource>(new SyntheticSource(inTrack)),
            .mInPoint = kTime_Zero,
            .mGain = gain,
            .mFaderMute = off(),
            .mSendLevel = moving ? Moving(inTrack, 0.3f, 0.7f) : Constant(kSendLevel),
            .mSendMute = off(),
            .mBalance = moving ? Moving(inTrack, 0.3f, 0.45f) : Constant(kBalance)};
}

void SetCounters(benchmark::State& ioState, unsigned int inTracks, unsigned int inBlockFrames)
{
    const auto frames = static_cast<double>(ioState.iterations()) * inBlockFrames;
    ioState.counters["xrt"] = benchmark::Counter(frames / kRate.GetValue(), benchmark::Counter::kIsRate);
    ioState.counters["ns_per_track_sample"] = benchmark::Counter(
        frames * inTracks * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunGraph(benchmark::State& ioState, bool inRealtime, unsigned int inTracks, unsigned int inBlockFrames,
              Automation inAutomation, AutomationSmoothing inSmoothing)
{
    // Every track's table is computed at its first read: here, not in the
    // first timed block of whichever case runs first.
    Table(0);
    const Test::ClipTrackGraph graph(
        {.mRate = kRate,
         .mMaxFrames = inBlockFrames,
         .mUpdateInterval = kUpdateInterval,
         .mRealtime = inRealtime,
         .mSmoothing = inSmoothing,
         .mName = "bench",
         .mTracks = inTracks,
         .mClipFrames = kLoopFrames,
         .mMakeTrack = [inAutomation](unsigned int inTrack) { return BenchTrack(inTrack, inAutomation); }});
    const InterfaceRef<IAudioGenerator>& group = graph.GetRoot();
    if (!group)
    {
        ioState.SkipWithError("graph not built");
        return;
    }
    group->Preroll();

    AudioBuffer block;
    block.Init(2, inBlockFrames);
    long long frame = 0;
    for (auto _ : ioState)
    {
        group->Render(TickTime(frame, kRate), block, false);
        benchmark::DoNotOptimize(block.GetChannel(0));
        benchmark::ClobberMemory();
        frame = (frame + inBlockFrames) % kLoopFrames;
    }
    SetCounters(ioState, inTracks, inBlockFrames);
}

// The same sources, gains and sums without the graph: each track's block read
// from its own memory, then in one pass per update interval (the block when it
// is shorter) the fader's gain at the interval's start, the balance (right
// attenuated) into the master and the post-fader send into the bus; last the
// bus into the master.
void RunSum(benchmark::State& ioState, unsigned int inTracks, unsigned int inBlockFrames)
{
    Table(0);
    const auto right = static_cast<float>(std::sin(3.14159265358979323846 * static_cast<double>(kBalance)));
    const unsigned int interval = std::min(kUpdateInterval, inBlockFrames);
    AudioBuffer read;
    read.Init(2, inBlockFrames);
    std::vector<float> master(2 * inBlockFrames);
    std::vector<float> bus(2 * inBlockFrames);
    float* masterLeft = master.data();
    float* masterRight = master.data() + inBlockFrames;
    float* busLeft = bus.data();
    float* busRight = bus.data() + inBlockFrames;
    long long frame = 0;
    for (auto _ : ioState)
    {
        std::fill(master.begin(), master.end(), 0.0f);
        std::fill(bus.begin(), bus.end(), 0.0f);
        for (unsigned int t = 0; t < inTracks; ++t)
        {
            ReadTable(t, frame, read);
            const float* left = read.GetChannel(0);
            const float* rightIn = read.GetChannel(1);
            for (unsigned int start = 0; start < inBlockFrames; start += interval)
            {
                const float gain = FaderGain(t, (frame + start) / 48000);
                const unsigned int end = std::min(start + interval, inBlockFrames);
                for (unsigned int i = start; i < end; ++i)
                {
                    const float l = left[i] * gain;
                    const float r = rightIn[i] * gain;
                    masterLeft[i] += l;
                    masterRight[i] += r * right;
                    busLeft[i] += l * kSendLevel;
                    busRight[i] += r * kSendLevel;
                }
            }
        }
        for (unsigned int i = 0; i < 2 * inBlockFrames; ++i)
        {
            master[i] += bus[i];
        }
        benchmark::DoNotOptimize(master.data());
        benchmark::ClobberMemory();
        frame = (frame + inBlockFrames) % kLoopFrames;
    }
    SetCounters(ioState, inTracks, inBlockFrames);
}

int RegisterAll()
{
    for (unsigned int tracks : {8u, 32u, 64u, 128u})
    {
        const std::string count = std::to_string(tracks);
        benchmark::RegisterBenchmark(("Graph/offline/" + count).c_str(), RunGraph, false, tracks, 512u,
                                     Automation::kFaderSteps, AutomationSmoothing::kStepped);
        benchmark::RegisterBenchmark(("Graph/realtime/" + count).c_str(), RunGraph, true, tracks, 512u,
                                     Automation::kFaderSteps, AutomationSmoothing::kStepped);
        benchmark::RegisterBenchmark(("Graph/sum/" + count).c_str(), RunSum, tracks, 512u);
        benchmark::RegisterBenchmark(("Graph/automated/stepped/" + count).c_str(), RunGraph, false, tracks,
                                     512u, Automation::kEverything, AutomationSmoothing::kStepped);
        benchmark::RegisterBenchmark(("Graph/automated/smooth/" + count).c_str(), RunGraph, false, tracks,
                                     512u, Automation::kEverything, AutomationSmoothing::kLinear);
    }
    for (unsigned int tracks : {64u, 128u})
    {
        const std::string name = std::to_string(tracks) + "/128";
        benchmark::RegisterBenchmark(("Graph/offline/" + name).c_str(), RunGraph, false, tracks, 128u,
                                     Automation::kFaderSteps, AutomationSmoothing::kStepped);
        benchmark::RegisterBenchmark(("Graph/sum/" + name).c_str(), RunSum, tracks, 128u);
    }
    return 0;
}

// The initializer exists for its side effect: it registers twelve cases, three for each of the
// four track counts, before main runs. The value itself carries nothing.
const int kRegistered = RegisterAll();

} // namespace
