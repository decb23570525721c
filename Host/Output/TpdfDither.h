#pragma once

#include <cstdint>

namespace VL::Host
{

// Triangular dither for integer output: the sum of two independent uniform
// values, so that the error of rounding to a grid no longer follows the
// signal (no harmonics of a quiet tone, no noise that breathes with it); the
// price is a flat noise floor of a quarter of a step squared.
//
// The numbers come from a fixed-seed generator (xorshift64*), so that the
// same render gives the same file.
class TpdfDither
{
public:
    static constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;

    explicit TpdfDither(uint64_t inSeed = kSeed) : mState(inSeed == 0 ? kSeed : inSeed) {}

    // The next offset in steps of the grid, in (-1, 1), triangular about 0.
    double Next() { return Uniform() + Uniform() - 1.0; }

private:
    // Uniform in [0, 1), 53 bits.
    double Uniform()
    {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return static_cast<double>((mState * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }

    uint64_t mState;
};

} // namespace VL::Host
