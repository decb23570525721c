#pragma once

#include <cstdint>
#include <optional>

#include "Host/Meter/IntegratedLoudness.h"
#include "Host/Meter/TruePeakMeter.h"

namespace VL::Host
{

// Integrated loudness (LUFS) and true peak (dBTP) of a whole programme,
// measured as blocks are added: the loudness by IntegratedLoudness (the
// engine's 5.1 channel order, front left, front right, rear left, rear
// right, centre, LFE, weighted as such; the LFE does not count), the true
// peak by TruePeakMeter over every channel, the LFE too. Fed in order, a
// programme cut into pieces reads as the whole.
class LoudnessMeter
{
public:
    // inExpectedFrames: the programme's expected length, for the loudness's
    // store (IntegratedLoudness); 0 when not known.
    LoudnessMeter(unsigned int inNumChannels, double inSampleRate, int64_t inExpectedFrames = 0);

    // Planar samples, inNumFrames of each channel.
    void Add(const float* const* inChannels, unsigned int inNumFrames);
    // Empty while the programme is too short or silent to have a loudness.
    std::optional<double> GetIntegratedLufs() const { return mLoudness.GetLufs(); }
    // Empty before any audio; -inf dBTP for silence is reported as empty too.
    std::optional<double> GetTruePeakDb() const;

private:
    IntegratedLoudness mLoudness;
    TruePeakMeter mTruePeak;
};

} // namespace VL::Host
