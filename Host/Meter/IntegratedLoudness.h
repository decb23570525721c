#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace VL::Detail
{
enum class SimdKernel; // Src/SimdKernel.h
}

namespace VL::Host
{

// Integrated loudness (LUFS) of a whole programme, measured as its blocks
// are added (ITU-R BS.1770 with the EBU R128 gates):
//   1. Each channel is K-weighted: a high shelf (+4 dB above about 1.7 kHz)
//      then a high-pass (about 38 Hz), two biquads in double whose
//      coefficients are redesigned for the sample rate from the published
//      48 kHz ones (the same analogue prototypes through the bilinear
//      transform).
//   2. The squares of each channel are summed over sub-blocks of 100 ms
//      (the rate's tenth, rounded), and the channels weighted: 1 each,
//      but in 5.1 (front left, front right, rear left, rear right, centre,
//      LFE) the rear channels 1.41 and the LFE not at all.
//   3. Every 100 ms the last four sub-blocks form a 400 ms block (75 %
//      overlap); its mean square E gives -0.691 + 10 log10 E LUFS. A
//      programme shorter than one block has no loudness.
//   4. Blocks at or under -70 LUFS are dropped (absolute gate) as they
//      come; the others' energies are kept. Once asked: the relative gate
//      lies 10 LU under the loudness of their mean, and the integrated
//      loudness is that of the mean of the blocks above both gates.
// The blocks' energies are kept exactly, one double per 100 ms above the
// absolute gate (288 KB an hour), in a store reserved at construction for
// the expected length: gating is exact, with no histogram's rounding.
//
// The filters run two channels at a time in SSE2's two lanes (the same
// double operations, in the same order, as the scalar twin that a lone
// channel takes, so that both kernels give the same bits). Add allocates nothing until the programme
// outgrows the reserve. Fed in order, in blocks of any size, the figures do not depend on how the programme
// was cut.
class IntegratedLoudness
{
public:
    // inExpectedFrames: how long the programme is expected to be (frames at
    // inSampleRate), to reserve the blocks' store; 0 reserves an hour.
    // On the fastest kernel the processor runs, or on inKernel (the scalar
    // one where inKernel cannot run).
    IntegratedLoudness(unsigned int inNumChannels, double inSampleRate, int64_t inExpectedFrames = 0);
    IntegratedLoudness(unsigned int inNumChannels, double inSampleRate, int64_t inExpectedFrames,
                       Detail::SimdKernel inKernel);

    // Planar samples, inNumFrames of each channel.
    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Empty while the programme is shorter than a block, or every block is
    // at or under the absolute gate.
    std::optional<double> GetLufs() const;

    // The K-weighting's biquad y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Biquad
    {
        double mB0, mB1, mB2, mA1, mA2;
    };
    // Step 1's two filters at inSampleRate.
    static Biquad DesignShelf(double inSampleRate);
    static Biquad DesignHighPass(double inSampleRate);

    // Each filter's last two inputs and outputs: x the channel, y the
    // shelf's output (the high-pass's input), z the high-pass's output.
    struct ChannelState
    {
        double mX1 = 0.0, mX2 = 0.0, mY1 = 0.0, mY2 = 0.0, mZ1 = 0.0, mZ2 = 0.0;
    };

    // Filters two channels, each sum of squares going on from its last value.
    using PairKernel = void (*)(const Biquad& inShelf, const Biquad& inHighPass, ChannelState& ioFirst,
                                ChannelState& ioSecond, const float* inFirst, const float* inSecond,
                                unsigned int inNumFrames, double& ioFirstSum, double& ioSecondSum);

private:
    void FilterInto(const float* const* inChannels, unsigned int inOffset, unsigned int inNumFrames);
    void EndSubBlock();

    // Empty on the scalar kernel: every channel alone.
    const PairKernel mPairKernel;
    const unsigned int mSubBlockFrames;
    const Biquad mShelf;
    const Biquad mHighPass;
    // Step 2's weight of each channel.
    std::vector<double> mWeights;
    // The channels that count (weight above 0), in order: filtered in pairs.
    std::vector<unsigned int> mCounted;
    std::vector<ChannelState> mStates;
    // This sub-block's sum of squares of each channel so far.
    std::vector<double> mSums;
    unsigned int mSubBlockFill = 0;
    // The weighted sums of squares of the last three finished sub-blocks,
    // the newest last, and how many sub-blocks have finished.
    double mRecent[3] = {};
    uint64_t mSubBlocks = 0;
    // Step 4: the energies of the blocks above the absolute gate.
    std::vector<double> mEnergies;
};

} // namespace VL::Host
