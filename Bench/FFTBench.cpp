// The time scaler's FFT against FFTW's r2hc plan (FFTW serves only as the
// yardstick here; the engine never links it). Target: ours at most 1.5x.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "AudioTimeScaler/RealFFT.h"

namespace
{

std::vector<float> Noise(unsigned int inSize)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(inSize);
    for (float& v : values)
    {
        v = uniform(random);
    }
    return values;
}

void BM_RealFFTForward(benchmark::State& ioState)
{
    const auto size = static_cast<unsigned int>(ioState.range(0));
    VL::Detail::RealFFT fft;
    fft.Setup(size);
    const std::vector<float> input = Noise(size);
    std::vector<float> data = input;
    for (auto _ : ioState)
    {
        // Restart from the same input (the forward alone would grow the
        // values); FFTW's run copies the same way. memcpy: std::copy's
        // memmove took several times as long here and blurred the ratio.
        std::memcpy(data.data(), input.data(), sizeof(float) * size);
        fft.Forward(data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void RunForwardInverse(benchmark::State& ioState, VL::Detail::RealFFT::Kernel inKernel)
{
    const auto size = static_cast<unsigned int>(ioState.range(0));
    VL::Detail::RealFFT fft;
    fft.Setup(size);
    std::vector<float> data = Noise(size);
    for (auto _ : ioState)
    {
        fft.Forward(data.data(), inKernel);
        fft.Inverse(data.data(), inKernel);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void BM_RealFFTForwardInverse(benchmark::State& ioState)
{
    RunForwardInverse(ioState, VL::Detail::RealFFT::kDefaultKernel);
}

void BM_RealFFTForwardInverseScalar(benchmark::State& ioState)
{
    RunForwardInverse(ioState, VL::Detail::RealFFT::Kernel::kScalar);
}

void BM_FftwR2hcHc2r(benchmark::State& ioState)
{
    const auto size = static_cast<int>(ioState.range(0));
    float* data = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_plan forward = fftwf_plan_r2r_1d(size, data, data, FFTW_R2HC, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_r2r_1d(size, data, data, FFTW_HC2R, FFTW_MEASURE);
    const std::vector<float> input = Noise(static_cast<unsigned int>(size));
    std::copy(input.begin(), input.end(), data);
    const float scale = 1.0f / static_cast<float>(size);
    for (auto _ : ioState)
    {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        // hc2r is unnormalised; scaling keeps the values bounded as ours do.
        for (int i = 0; i < size; ++i)
        {
            data[i] *= scale;
        }
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(data);
}

void BM_FftwR2hc(benchmark::State& ioState)
{
    const auto size = static_cast<int>(ioState.range(0));
    float* data = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_plan forward = fftwf_plan_r2r_1d(size, data, data, FFTW_R2HC, FFTW_MEASURE);
    const std::vector<float> input = Noise(static_cast<unsigned int>(size));
    for (auto _ : ioState)
    {
        std::memcpy(data, input.data(), sizeof(float) * static_cast<std::size_t>(size));
        fftwf_execute(forward);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_free(data);
}

} // namespace

BENCHMARK(BM_RealFFTForward)->Arg(2048);
BENCHMARK(BM_FftwR2hc)->Arg(2048);
BENCHMARK(BM_RealFFTForwardInverse)->Arg(2048);
BENCHMARK(BM_RealFFTForwardInverseScalar)->Arg(2048);
BENCHMARK(BM_FftwR2hcHc2r)->Arg(2048);
