// Vorel's time scaler beside Rubber Band (R2 engine, one thread, offline and
// realtime) and SoundTouch, stereo at 48 kHz, duration ratio r = 0.8, 1.25
// and 2.0 (r is output length over input length; SoundTouch's tempo is 1/r).
// xrt is output seconds made per second of one core. Vorel and the realtime
// peers are timed in their steady state, 1024 output frames per iteration;
// Rubber Band offline is timed over whole 2-second jobs, study pass included,
// as an offline render runs it. The peers are linked into the benchmarks only.

#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "Vorel.h"

namespace
{

using namespace VL;

// The pointer arrays below are written out with two entries, so a larger count would leave null
// channel pointers.
constexpr unsigned int kChannels = 2;
constexpr unsigned int kBlock = 1024;
constexpr double kRate = 48000.0;
// Two seconds, which is 93 whole blocks of 1024 and a remainder of 768 frames, so the offline job
// ends on a short chunk.
constexpr std::size_t kSignalFrames = 2 * 48000;

// The same samples in both layouts, planar for Vorel and Rubber Band and interleaved for
// SoundTouch, built ahead so that no conversion is timed.
struct Signal
{
    std::vector<std::vector<float>> mPlanar;
    std::vector<float> mInterleaved;
    Signal() : mPlanar(kChannels, std::vector<float>(kSignalFrames)), mInterleaved(kChannels * kSignalFrames)
    {
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            for (std::size_t i = 0; i < kSignalFrames; ++i)
            {
                // At 48 kHz the sines lie near 466, 132 and 2215 Hz, the last near 3323 Hz in
                // channel 1, so the two channels differ. The amplitudes add up to 0.6, which keeps
                // the sum inside full scale.
                const float v =
                    static_cast<float>(0.3 * std::sin(0.061 * i + c) + 0.2 * std::sin(0.0173 * i) +
                                       0.1 * std::sin(0.29 * i * (1.0 + 0.5 * c)));
                mPlanar[c][i] = mInterleaved[i * kChannels + c] = v;
            }
        }
    }
};

// Built on the first call and shared by the later ones. Each benchmark calls it before its timed
// loop, so the sines are not timed.
const Signal& TheSignal()
{
    static const Signal signal;
    return signal;
}

// inOutputFrames is the total over all iterations, because the rate counter divides by the whole
// measured time: 96000 frames made in 0.01 s are 2 s of audio, an xrt of 200.
void SetXrt(benchmark::State& ioState, double inOutputFrames)
{
    ioState.counters["xrt"] = benchmark::Counter(inOutputFrames / kRate, benchmark::Counter::kIsRate);
}

void Vorel(benchmark::State& ioState, double inRatio)
{
    const Signal& signal = TheSignal();
    InterfaceRef<IAudioTimeScalerFactory> factory(new AudioTimeScalerFactory());
    InterfaceRef<IAudioTimeScaler> scaler = factory->CreateAudioTimeScaler(Tessel::kRenderQuality_High);
    scaler->Init(inRatio, FrameRate(kRate), kChannels, 1.0, 2048, 1);
    const unsigned int largest = scaler->GetMaxInputFrameCount(kBlock);
    AudioBufferShell input;
    input.Init(kChannels);
    AudioBuffer output;
    output.Init(kChannels, kBlock);
    std::size_t cursor = 0;
    auto block = [&]
    {
        // Asked anew for each block: at r = 1.25 a block stands for 819.2 input frames, so no
        // fixed whole count would hold the ratio.
        const unsigned int m = scaler->GetInputFrameCount(kBlock);
        // Tests for largest rather than m because the shell below spans largest frames, all of
        // which must lie inside the signal.
        if (cursor + largest > kSignalFrames)
        {
            cursor = 0;
        }
        // The shell takes mutable pointers, but the signal is shared with the other benchmarks and
        // must not be written through them.
        float* in[kChannels] = {const_cast<float*>(signal.mPlanar[0].data() + cursor),
                                const_cast<float*>(signal.mPlanar[1].data() + cursor)};
        input.Assign(in, largest);
        scaler->Process(input, output, m, kBlock);
        cursor += m;
    };
    block(); // the start-up request, out of the timing
    for (auto _ : ioState)
    {
        block();
        benchmark::DoNotOptimize(output.GetChannel(0));
        benchmark::ClobberMemory();
    }
    SetXrt(ioState, static_cast<double>(ioState.iterations()) * kBlock);
}

void RubberBandOffline(benchmark::State& ioState, double inRatio)
{
    const Signal& signal = TheSignal();
    using RubberBand::RubberBandStretcher;
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlock));
    float* outPointers[kChannels] = {out[0].data(), out[1].data()};
    double made = 0.0;
    for (auto _ : ioState)
    {
        // A stretcher is built per iteration, since one that has been given its final chunk is
        // finished; its construction is therefore part of the time.
        RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), kChannels,
                                      RubberBandStretcher::OptionProcessOffline |
                                          RubberBandStretcher::OptionEngineFaster |
                                          RubberBandStretcher::OptionThreadingNever,
                                      inRatio, 1.0);
        stretcher.setMaxProcessSize(kBlock);
        for (std::size_t at = 0; at < kSignalFrames; at += kBlock)
        {
            const float* in[kChannels] = {signal.mPlanar[0].data() + at, signal.mPlanar[1].data() + at};
            // The last argument marks the final chunk: at = 95232 gives 96256 >= 96000, and the
            // min cuts that chunk to 768 frames.
            stretcher.study(in, std::min<std::size_t>(kBlock, kSignalFrames - at),
                            at + kBlock >= kSignalFrames);
        }
        // Offline mode wants the whole input studied before the first process call, so the two
        // passes cannot be merged.
        for (std::size_t at = 0; at < kSignalFrames; at += kBlock)
        {
            const float* in[kChannels] = {signal.mPlanar[0].data() + at, signal.mPlanar[1].data() + at};
            stretcher.process(in, std::min<std::size_t>(kBlock, kSignalFrames - at),
                              at + kBlock >= kSignalFrames);
            int available;
            // available() gives 0 when more input is needed and -1 once all output has been taken,
            // and both end the loop. Each retrieve overwrites out from its start, as only the
            // count is kept.
            while ((available = stretcher.available()) > 0)
            {
                made += static_cast<double>(stretcher.retrieve(
                    outPointers, std::min<std::size_t>(kBlock, static_cast<std::size_t>(available))));
            }
        }
        int available;
        while ((available = stretcher.available()) > 0)
        {
            made += static_cast<double>(stretcher.retrieve(
                outPointers, std::min<std::size_t>(kBlock, static_cast<std::size_t>(available))));
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    SetXrt(ioState, made);
}

void RubberBandRealtime(benchmark::State& ioState, double inRatio)
{
    const Signal& signal = TheSignal();
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), kChannels,
                                  RubberBandStretcher::OptionProcessRealTime |
                                      RubberBandStretcher::OptionEngineFaster |
                                      RubberBandStretcher::OptionThreadingNever,
                                  inRatio, 1.0);
    stretcher.setMaxProcessSize(kBlock);
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlock));
    float* outPointers[kChannels] = {out[0].data(), out[1].data()};
    std::size_t cursor = 0;
    auto block = [&]
    {
        std::size_t made = 0;
        while (made < kBlock)
        {
            const int available = stretcher.available();
            if (available > 0)
            {
                // Writes behind the frames already made, so several short retrievals can fill one
                // block.
                float* at[kChannels] = {outPointers[0] + made, outPointers[1] + made};
                made += stretcher.retrieve(
                    at, std::min<std::size_t>(kBlock - made, static_cast<std::size_t>(available)));
                continue;
            }
            // At least 1, so that a required count of 0 still feeds the stretcher and the loop
            // moves on; at most kBlock, the size promised to setMaxProcessSize.
            const std::size_t wanted =
                std::min<std::size_t>(std::max<std::size_t>(stretcher.getSamplesRequired(), 1), kBlock);
            // Starts the signal over before a chunk would run past its end.
            if (cursor + wanted > kSignalFrames)
            {
                cursor = 0;
            }
            const float* in[kChannels] = {signal.mPlanar[0].data() + cursor,
                                          signal.mPlanar[1].data() + cursor};
            stretcher.process(in, wanted, false);
            cursor += wanted;
        }
    };
    for (int i = 0; i < 16; ++i)
    {
        block(); // past the start-up
    }
    for (auto _ : ioState)
    {
        block();
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    SetXrt(ioState, static_cast<double>(ioState.iterations()) * kBlock);
}

void SoundTouch(benchmark::State& ioState, double inRatio)
{
    const Signal& signal = TheSignal();
    soundtouch::SoundTouch touch;
    touch.setSampleRate(static_cast<unsigned int>(kRate));
    touch.setChannels(kChannels);
    touch.setTempo(1.0 / inRatio);
    std::vector<float> out(kChannels * kBlock);
    std::size_t cursor = 0;
    auto block = [&]
    {
        unsigned int made = 0;
        while (made < kBlock)
        {
            // receiveSamples counts frames, not floats, hence the offset of made * kChannels, and
            // it may give fewer than asked.
            made += touch.receiveSamples(out.data() + made * kChannels, kBlock - made);
            if (made < kBlock)
            {
                // Input goes in as whole blocks, so the cursor wraps after 93 of them and the last
                // 768 frames are not used here.
                if (cursor + kBlock > kSignalFrames)
                {
                    cursor = 0;
                }
                touch.putSamples(signal.mInterleaved.data() + cursor * kChannels, kBlock);
                cursor += kBlock;
            }
        }
    };
    for (int i = 0; i < 16; ++i)
    {
        block();
    }
    for (auto _ : ioState)
    {
        block();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetXrt(ioState, static_cast<double>(ioState.iterations()) * kBlock);
}

int RegisterAll()
{
    for (double ratio : {0.8, 1.25, 2.0})
    {
        char label[16];
        std::snprintf(label, sizeof(label), "r%.2f", ratio);
        const std::string prefix = std::string("TimeScale/") + label + "/";
        benchmark::RegisterBenchmark((prefix + "vorel").c_str(), Vorel, ratio);
        // Shown in milliseconds, as one iteration is a whole job rather than a block.
        benchmark::RegisterBenchmark((prefix + "rubberband_r2_offline").c_str(), RubberBandOffline, ratio)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "rubberband_r2_realtime").c_str(), RubberBandRealtime, ratio);
        benchmark::RegisterBenchmark((prefix + "soundtouch").c_str(), SoundTouch, ratio);
    }
    return 0;
}

// The initializer registers the benchmarks before main runs; the value itself is not read.
const int kRegistered = RegisterAll();

} // namespace
