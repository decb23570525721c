#pragma once

#include <memory>
#include <optional>

#include "VorelTypes.h"

namespace VL::Host
{

// Integrated loudness (LUFS) and true peak (dBTP) of a whole programme,
// measured as blocks are added: the loudness and its gating by libebur128,
// the true peak by TruePeakMeter. The engine's 5.1 channel order
// (front left, front right, rear left, rear right, centre, LFE) is declared
// to the measurement; the LFE does not count.
class LoudnessMeter
{
public:
    LoudnessMeter(unsigned int inNumChannels, double inSampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Planar samples, inNumFrames of each channel.
    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Empty while the programme is too short or silent to have a loudness.
    std::optional<double> GetIntegratedLufs() const;
    // Empty before any audio; -inf dBTP for silence is reported as empty too.
    std::optional<double> GetTruePeakDb() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace VL::Host
