#pragma once

// Runs a per-frame formula over planar channels, once per frame (scalar) or
// four frames per step (SSE2). A formula is a type with
//
//   static constexpr unsigned int kIn, kOut;   // channels read and written
//   template <class V> static void Apply(const V* s, V* d, const K<V>& k);
//
// where s holds one value per source channel, d receives one per destination
// channel and k carries the formula's constants (V is float or Float4). Each
// SSE2 lane performs the scalar form's operations in the same order, so both
// give the same bits for the same constants. Every output frame depends on
// its own input frame only, so grouping frames changes nothing either.
//
// The SSE2 form runs floor(n / 4) steps with unaligned loads and stores (as
// fast as aligned ones on aligned data), then the remaining frames through
// the scalar form, so it never touches a frame at or beyond n.

#include "SimdFloat4.h"

namespace VL::Detail
{

// A base for formulas: how many channels they read and write.
template <unsigned int kSourceChannels, unsigned int kDestinationChannels>
struct FrameShape
{
    static constexpr unsigned int kIn = kSourceChannels;
    static constexpr unsigned int kOut = kDestinationChannels;
};

// The runners copy the channel pointers and constants into locals: the stores
// may alias anything as far as the compiler knows, and would otherwise force
// them to be reloaded every frame.
template <class Formula>
struct ChannelTable
{
    ChannelTable(const float* const* inSource, float* const* outDestination) noexcept
    {
        for (unsigned int c = 0; c < Formula::kIn; ++c)
        {
            mIn[c] = inSource[c];
        }
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            mOut[c] = outDestination[c];
        }
    }

    const float* mIn[Formula::kIn];
    float* mOut[Formula::kOut];
};

template <class Formula, class K>
void RunFrameKernelScalar(const K& inK, const float* const* inSource, float* const* outDestination,
                          unsigned int inBegin, unsigned int inEnd) noexcept
{
    const K k = inK;
    const ChannelTable<Formula> channels(inSource, outDestination);
    for (unsigned int i = inBegin; i < inEnd; ++i)
    {
        float s[Formula::kIn];
        float d[Formula::kOut];
        for (unsigned int c = 0; c < Formula::kIn; ++c)
        {
            s[c] = channels.mIn[c][i];
        }
        Formula::Apply(s, d, k);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            channels.mOut[c][i] = d[c];
        }
    }
}

#if defined(__SSE2__)

// inK holds the constants broadcast to four lanes, inTailK the same values
// for the frames after the last whole step.
template <class Formula, class K4, class K>
void RunFrameKernelSSE2(const K4& inK, const K& inTailK, const float* const* inSource,
                        float* const* outDestination, unsigned int inNumFrames) noexcept
{
    const K4 k = inK;
    const ChannelTable<Formula> channels(inSource, outDestination);
    const unsigned int whole = inNumFrames & ~3u;
    // The bodies are a handful of instructions: unrolled, their speed no
    // longer hinges on where the loop happens to land in the code.
#pragma GCC unroll 4
    for (unsigned int i = 0; i < whole; i += 4)
    {
        Float4 s[Formula::kIn];
        Float4 d[Formula::kOut];
        for (unsigned int c = 0; c < Formula::kIn; ++c)
        {
            s[c] = Float4::Load(channels.mIn[c] + i);
        }
        Formula::Apply(s, d, k);
        for (unsigned int c = 0; c < Formula::kOut; ++c)
        {
            d[c].Store(channels.mOut[c] + i);
        }
    }
    RunFrameKernelScalar<Formula>(inTailK, inSource, outDestination, whole, inNumFrames);
}

#endif

} // namespace VL::Detail
