// The time scaler's FFT beside FFTW's fastest real transforms (r2c/c2r) and
// its half-complex ones (r2hc/hc2r, our layout), FFTW_MEASURE plans, N = 256
// ... 8192. FFTW serves only as the yardstick; the engine never links it.
// Every case restores its input with a memcpy per iteration (each transform
// destroys or grows it), so all carry the same copy.

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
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

enum class Engine
{
    kVorel,
    kFftwComplex,
    kFftwHalfComplex
};

void RunTransform(benchmark::State& ioState, Engine inEngine, bool inForward, int inSize)
{
    const auto size = static_cast<std::size_t>(inSize);
    // A spectrum for the inverse: the forward of the same noise.
    std::vector<float> input = Noise(static_cast<unsigned int>(size));
    if (inEngine == Engine::kVorel)
    {
        VL::Detail::RealFFT fft;
        fft.Setup(static_cast<unsigned int>(size));
        if (!inForward)
        {
            fft.Forward(input.data());
        }
        std::vector<float> data = input;
        for (auto _ : ioState)
        {
            std::memcpy(data.data(), input.data(), sizeof(float) * size);
            inForward ? fft.Forward(data.data()) : fft.Inverse(data.data());
            benchmark::DoNotOptimize(data.data());
            benchmark::ClobberMemory();
        }
        return;
    }
    const bool complex = inEngine == Engine::kFftwComplex;
    // r2c/c2r work out of place between N reals and N/2 + 1 complex values.
    const std::size_t spectrum = complex ? size + 2 : size;
    float* real = fftwf_alloc_real(size);
    float* other = fftwf_alloc_real(spectrum);
    fftwf_plan plan;
    if (complex)
    {
        auto* bins = reinterpret_cast<fftwf_complex*>(other);
        plan = inForward ? fftwf_plan_dft_r2c_1d(inSize, real, bins, FFTW_MEASURE)
                         : fftwf_plan_dft_c2r_1d(inSize, bins, real, FFTW_MEASURE);
    }
    else
    {
        plan = fftwf_plan_r2r_1d(inSize, real, other, inForward ? FFTW_R2HC : FFTW_HC2R, FFTW_MEASURE);
    }
    std::vector<float> source(inForward ? size : spectrum);
    if (inForward)
    {
        source = input;
    }
    else
    {
        // The spectrum the inverse starts from, in the plan's own layout.
        std::copy(input.begin(), input.end(), real);
        fftwf_plan forward =
            complex
                ? fftwf_plan_dft_r2c_1d(inSize, real, reinterpret_cast<fftwf_complex*>(other), FFTW_ESTIMATE)
                : fftwf_plan_r2r_1d(inSize, real, other, FFTW_R2HC, FFTW_ESTIMATE);
        std::copy(input.begin(), input.end(), real);
        fftwf_execute(forward);
        fftwf_destroy_plan(forward);
        std::copy(other, other + spectrum, source.begin());
    }
    float* const target = inForward ? real : other;
    for (auto _ : ioState)
    {
        std::memcpy(target, source.data(), sizeof(float) * source.size());
        fftwf_execute(plan);
        benchmark::DoNotOptimize(inForward ? other : real);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(real);
    fftwf_free(other);
}

int RegisterAll()
{
    struct Named
    {
        const char* mName;
        Engine mEngine;
    };
    for (bool forward : {true, false})
    {
        const Named engines[] = {{"vorel", Engine::kVorel},
                                 {forward ? "fftw_r2c" : "fftw_c2r", Engine::kFftwComplex},
                                 {forward ? "fftw_r2hc" : "fftw_hc2r", Engine::kFftwHalfComplex}};
        for (const Named& engine : engines)
        {
            for (int size = 256; size <= 8192; size *= 2)
            {
                const std::string name = std::string("FFT/") + (forward ? "forward/" : "inverse/") +
                                         engine.mName + "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), RunTransform, engine.mEngine, forward, size);
            }
        }
    }
    return 0;
}

const int kRegistered = RegisterAll();

} // namespace

BENCHMARK(BM_RealFFTForward)->Arg(2048);
BENCHMARK(BM_RealFFTForwardInverse)->Arg(2048);
BENCHMARK(BM_RealFFTForwardInverseScalar)->Arg(2048);
