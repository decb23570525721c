// Queuing prefetch requests, as a render thread does: the cost on the calling
// thread. items/s are requests per second.
// BM_PrefetchEnqueueQueued: batches of 4096 requests (a full ring) queued
//   while the worker is held, then drained untimed: the queued path alone.
// BM_PrefetchEnqueue: one thread queues while the worker takes and performs
//   (a source that only counts); the ring fills faster than it drains, so some
//   requests are queued and the rest refused ("queued" is the share queued).
// BM_PrefetchEnqueueFull: the worker is held and the ring full, so every
//   request is refused at once (the calling thread's abort path).

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "AudioRender/Prefetch/AudioPrefetchQueue.h"
#include "ObjectModel.h"
#include "Vorel.h"

namespace
{

using namespace VL;

class CountingSource : public Detail::RefCountedObject<CountingSource, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x0B6E3F21, 0x55D4, 0x4A9C, {0x8E, 0x17, 0xC2, 0x3A, 0x91, 0x6D, 0x04, 0xB8}};
    int PrefetchFrames(const TickTime&, uint32_t) override
    {
        mCalls.fetch_add(1, std::memory_order_relaxed);
        return kResultSuccess;
    }
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}
    std::atomic<int64_t> mCalls{0};
};

void BM_PrefetchEnqueueQueued(benchmark::State& ioState)
{
    AudioPrefetchQueue queue;
    queue.Initialize();
    InterfaceRef<CountingSource> counting(new CountingSource());
    InterfaceRef<IAsyncAudioSource> source(counting.Get());
    int64_t expected = 0;
    queue.GetWorkQueue()->Pause();
    for (auto _ : ioState)
    {
        for (uint32_t k = 0; k < AudioPrefetchQueue::kNumSlots; ++k)
        {
            benchmark::DoNotOptimize(
                queue.Enqueue(source, kTime_Zero, 1024, true, InterfaceRef<IAudioPrefetchNotify>()));
        }
        ioState.PauseTiming();
        expected += AudioPrefetchQueue::kNumSlots;
        queue.GetWorkQueue()->Resume();
        while (counting->mCalls.load() < expected)
        {
            std::this_thread::yield();
        }
        queue.GetWorkQueue()->Pause();
        ioState.ResumeTiming();
    }
    queue.GetWorkQueue()->Resume();
    queue.Stop();
    ioState.SetItemsProcessed(ioState.iterations() * AudioPrefetchQueue::kNumSlots);
}
BENCHMARK(BM_PrefetchEnqueueQueued);

void BM_PrefetchEnqueue(benchmark::State& ioState)
{
    AudioPrefetchQueue queue;
    queue.Initialize();
    InterfaceRef<CountingSource> counting(new CountingSource());
    InterfaceRef<IAsyncAudioSource> source(counting.Get());
    int64_t queued = 0;
    for (auto _ : ioState)
    {
        queued += queue.Enqueue(source, kTime_Zero, 1024, true, InterfaceRef<IAudioPrefetchNotify>()) ? 1 : 0;
    }
    queue.Stop();
    ioState.SetItemsProcessed(ioState.iterations());
    ioState.counters["queued"] = benchmark::Counter(double(queued) / double(ioState.iterations()));
}
BENCHMARK(BM_PrefetchEnqueue);

void BM_PrefetchEnqueueFull(benchmark::State& ioState)
{
    AudioPrefetchQueue queue;
    queue.Initialize();
    queue.GetWorkQueue()->Pause();
    InterfaceRef<CountingSource> counting(new CountingSource());
    InterfaceRef<IAsyncAudioSource> source(counting.Get());
    for (uint32_t k = 0; k < AudioPrefetchQueue::kNumSlots; ++k)
    {
        queue.Enqueue(source, kTime_Zero, 1024, true, InterfaceRef<IAudioPrefetchNotify>());
    }
    for (auto _ : ioState)
    {
        benchmark::DoNotOptimize(
            queue.Enqueue(source, kTime_Zero, 1024, true, InterfaceRef<IAudioPrefetchNotify>()));
    }
    queue.Stop();
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_PrefetchEnqueueFull);

} // namespace
