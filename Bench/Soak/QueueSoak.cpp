// Soak of the prefetch and waveform queues: 1,000,000 waveform requests, each
// first read ahead through the prefetch queue (the request is its notifier)
// and then queued on the waveform queue, which runs the generator. A host
// keeps a bounded number in flight, as an editor scrolling a long timeline
// does. The queues' memory must not grow: resident memory and the memory
// recycler's cached blocks are sampled after the first 100,000 requests and
// at the end.
//
//   vorel_queue_soak [REQUESTS]    exit 1 when resident memory grew by more
//                                  than 1 MiB

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "AudioRender/AudioPrefetch.h"
#include "AudioRender/IAsyncAudioSource.h"
#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformRequest.h"
#include "AudioWaveform/IAudioWaveformGenerator.h"
#include "ObjectModel.h"
#include "Qel/MemoryRecycler.h"
#include "VorelLibrary.h"

namespace
{

using namespace VL;

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
        {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class Source : public Detail::RefCountedObject<Source, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x2C7E4A19, 0x5B3D, 0x4E8F, {0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08}};
    int PrefetchFrames(const TickTime&, uint32_t) override
    {
        mReads.fetch_add(1, std::memory_order_relaxed);
        return kResultSuccess;
    }
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}
    std::atomic<long> mReads{0};
};

class Generator : public Detail::RefCountedObject<Generator, IAudioWaveformGenerator>
{
public:
    static constexpr InterfaceID kIID{
        0x3D8F5B2A, 0x6C4E, 0x4F90, {0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08, 0x19}};
    int GenerateWaveform(const TickTime&, const TickTime&, unsigned long long,
                         InterfaceRef<IAudioWaveformBuffer>, bool,
                         InterfaceRef<IAudioWaveformWaitableGateHolder>, TickTime) override
    {
        mDone.fetch_add(1, std::memory_order_release);
        return kResultSuccess;
    }
    std::atomic<long> mDone{0};
};

} // namespace

int main(int argc, char** argv)
{
    const long requests = argc > 1 ? std::atol(argv[1]) : 1000000;
    constexpr long kWarmUp = 100000;
    constexpr long kInFlight = 512;
    Initialize();
    InterfaceRef<Source> source(new Source());
    InterfaceRef<Generator> generator(new Generator());
    long warmRss = 0;
    std::size_t warmBlocks = 0;
    const auto started = std::chrono::steady_clock::now();
    for (long i = 0; i < requests; ++i)
    {
        while (i - generator->mDone.load(std::memory_order_acquire) >= kInFlight)
        {
            std::this_thread::yield();
        }
        if (i == kWarmUp)
        {
            while (generator->mDone.load() < i)
            {
                std::this_thread::yield();
            }
            warmRss = ResidentKiB();
            warmBlocks = Qel::MemoryRecycler::Instance()->GetCachedBlockCount();
        }
        const TickTime start = TickTime::FromTicks(static_cast<int64_t>(i % 100000) * 1000);
        auto request = AudioWaveformRequest::CreateAudioWaveformRequest(
            InterfaceRef<IAudioWaveformGenerator>(generator.Get()), start, start + TickTime::FromTicks(1000),
            static_cast<unsigned long long>(i), {}, {});
        AudioPrefetch::PrefetchAudio(InterfaceRef<IAsyncAudioSource>(source.Get()), start, 256, false,
                                     InterfaceRef<IAudioPrefetchNotify>(request.Get()));
    }
    while (generator->mDone.load() < requests)
    {
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long endRss = ResidentKiB();
    const std::size_t endBlocks = Qel::MemoryRecycler::Instance()->GetCachedBlockCount();
    std::printf("%ld waveform requests through the prefetch and waveform queues in %.1f s (%ld read ahead)\n"
                "resident memory after %ld: %ld KiB, at the end: %ld KiB (growth %ld KiB)\n"
                "memory recycler's cached blocks after %ld: %zu, at the end: %zu\n",
                requests, seconds, source->mReads.load(), kWarmUp, warmRss, endRss, endRss - warmRss, kWarmUp,
                warmBlocks, endBlocks);
    AudioWaveformQueue::Shutdown();
    Shutdown();
    return requests > kWarmUp && endRss - warmRss > 1024 ? 1 : 0;
}
