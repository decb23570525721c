#pragma once

// Sample kernels of the channel-mix fold-downs. Each fold is written once, as
// a formula over a value type, and instantiated for float (per frame) and for
// four floats (SSE2), so both evaluate every output in the same order. The two
// paths of the mix functions differ only in their 1/3 and 2/3: the four-wide
// constants when both buffers are aligned, the per-sample ones otherwise.
// Either set runs through either kernel with the same bits.
//
// Kernels take channel tables: inSource holds the source's channels in 5.1
// (or stereo) order, outDestination the destination's. The SSE2 kernel runs
// floor(n / 4) steps with unaligned loads and stores (as fast as aligned ones
// on aligned data), then the remaining frames through its scalar twin, so it
// never touches a frame at or beyond n.

#include <bit>
#include <cstdint>

namespace VL::Detail
{

enum class Fold
{
    kStereoToMono,
    k51FrontToMono,
    k51FrontToStereo,
    k51FrontRearToMono,
    k51FrontRearToStereo,
    k51FrontLFEToMono,
    k51FrontLFEToStereo,
    k51FrontRearLFEToMono,
    k51FrontRearLFEToStereo
};

// Which 1/3 and 2/3 a scalar kernel uses.
enum class FoldConstants
{
    kFourWide,
    kPerSample
};

// Single-precision constants of the folds, bit patterns where near values occur.
inline constexpr float kThirdFourWide = std::bit_cast<float>(0x3EAAAAABu);          // 0.33333334
inline constexpr float kThirdPerSample = std::bit_cast<float>(0x3EAAAA9Fu);         // 0.333333
inline constexpr float kSixth = std::bit_cast<float>(0x3E2AAAABu);                  // 0.16666667
inline constexpr float kTwoThirdsFourWide = std::bit_cast<float>(0x3F2AAAABu);      // 0.6666667
inline constexpr float kTwoThirdsPerSample = std::bit_cast<float>(0x3F2AAA9Fu);     // 0.666666
inline constexpr float kFrontLFEMonoGain = std::bit_cast<float>(0x3F5B6D87u);       // 0.85714
inline constexpr float kFrontRearStereoGain = std::bit_cast<float>(0x3F21AE92u);    // 0.63157
inline constexpr float kFrontRearLFEStereoGain = std::bit_cast<float>(0x3F0590B0u); // 0.521739

unsigned int GetFoldSourceChannels(Fold inFold) noexcept;
unsigned int GetFoldDestinationChannels(Fold inFold) noexcept;

void FoldScalar(Fold inFold, FoldConstants inConstants, const float* const* inSource,
                float* const* outDestination, unsigned int inNumFrames) noexcept;
void FoldSSE2(Fold inFold, FoldConstants inConstants, const float* const* inSource,
              float* const* outDestination, unsigned int inNumFrames) noexcept;
inline void FoldSSE2(Fold inFold, const float* const* inSource, float* const* outDestination,
                     unsigned int inNumFrames) noexcept
{
    FoldSSE2(inFold, FoldConstants::kFourWide, inSource, outDestination, inNumFrames);
}

} // namespace VL::Detail
