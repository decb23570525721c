#pragma once

#include <cstddef>

namespace VL::Host
{

// One libsoxr converter fed in blocks, planar float in and out, set up as a
// whole-file conversion is (RateConverter): very high quality, linear phase,
// the pass band to 95 % of the lower Nyquist frequency, one thread. Its
// output lies on its input (libsoxr removes its filter delay).
class SoxrStream
{
public:
    SoxrStream(double inSourceRate, double inDestinationRate, unsigned int inNumChannels);
    ~SoxrStream();
    SoxrStream(const SoxrStream&) = delete;
    SoxrStream& operator=(const SoxrStream&) = delete;

    // Takes up to inFrames input frames (none: the input has ended and the
    // converter empties) and makes up to inRoom output frames; returns what
    // it took and what it made. Throws std::runtime_error on libsoxr's
    // errors.
    void Process(const float* const* inInput, std::size_t inFrames, std::size_t& outTaken,
                 float* const* outOutput, std::size_t inRoom, std::size_t& outMade);
    // Ready for a signal from its start.
    void Restart();

private:
    void* mConverter = nullptr; // soxr_t, kept out of this header
};

} // namespace VL::Host
