#pragma once

#include <cstdint>

#include "AudioTimeScaler/ZeroedArray.h"
#include "SimdKernel.h"

namespace VL::Detail
{

// Real FFT of a power-of-two size N, in place, in half-complex order:
//
//   data[k]     = Re X[k]   for 0 <= k <= N/2
//   data[N - k] = Im X[k]   for 0 <  k <  N/2
//
// Forward is the unnormalised DFT X[k] = sum x[n] e^(-2 pi i k n / N);
// Inverse is its exact inverse (it divides by N). Both run in O(N log N)
// with no allocation: Setup precomputes the bit-reversal permutation, the
// twiddles of every butterfly stage and the cos/sin of 2 pi k / N, and the
// work area.
//
// Method: the N reals are taken as N/2 complex values (even samples real,
// odd imaginary), transformed by a radix-2 decimation-in-time FFT in split
// real/imaginary arrays, then untangled into the spectrum of the reals (the
// inverse runs the same steps backwards). The four-wide (SSE2) butterflies
// do the scalar path's operations in its order, so both give the same bits:
// the first two stages run on transposed blocks of four, the later ones two
// stages per pass over the data.
//
// One thread uses a set-up at a time.
class RealFFT
{
public:
    using Kernel = SimdKernel;
    static bool IsKernelAvailable(Kernel inKernel) noexcept { return Detail::IsKernelAvailable(inKernel); }
    // The fastest kernel available here; what the one-argument forms use.
    static Kernel GetBestKernel() noexcept { return Detail::GetBestKernel(); }

    RealFFT() = default;
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // inSize must be a power of two (1 included); false if it is not or the
    // storage cannot be had.
    bool Setup(unsigned int inSize);
    unsigned int GetSize() const noexcept { return mSize; }

    void Forward(float* ioData) const noexcept { Forward(ioData, GetBestKernel()); }
    void Inverse(float* ioData) const noexcept { Inverse(ioData, GetBestKernel()); }
    // With a chosen kernel (the scalar one exists on every target).
    void Forward(float* ioData, Kernel inKernel) const noexcept;
    void Inverse(float* ioData, Kernel inKernel) const noexcept;

#if defined(__SSE2__)
    static constexpr Kernel kDefaultKernel = Kernel::kSSE2;
#else
    static constexpr Kernel kDefaultKernel = Kernel::kScalar;
#endif

private:
    enum class Direction
    {
        kForward,
        kInverse
    };
    void Butterflies(Direction inDirection, Kernel inKernel) const noexcept;

    unsigned int mSize = 0;
    unsigned int mHalf = 0;
    ZeroedArray<uint32_t> mBitReverse; // N/2 entries
    ZeroedArray<float> mStageCos;      // stage of half-span h uses [h, 2h)
    ZeroedArray<float> mStageSin;
    ZeroedArray<float> mCos; // cos(2 pi k / N), 0 <= k <= N/4
    ZeroedArray<float> mSin;
    ZeroedArray<float> mReal; // work area, N/2 each
    ZeroedArray<float> mImaginary;
    ZeroedArray<float> mNaturalReal; // the same in natural order
    ZeroedArray<float> mNaturalImaginary;
};

} // namespace VL::Detail
