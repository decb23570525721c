/*
 * Converts planar float audio from one rate to another, block by block, on a libsoxr handle made
 * in the constructor and freed in the destructor. The handle keeps signal history between Process
 * calls, so blocks must come in order until Restart clears it.
 */
#include "Host/Source/SoxrStream.h"

#include <stdexcept>
#include <string>

#include <soxr.h>

namespace VL::Host
{

SoxrStream::SoxrStream(double inSourceRate, double inDestinationRate, unsigned int inNumChannels)
{
    // The _S formats mean split channels: one pointer per channel, not interleaved samples.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.95;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    mConverter = soxr_create(inSourceRate, inDestinationRate, inNumChannels, &error, &io, &quality, &runtime);
    if (error != nullptr)
    {
        throw std::runtime_error(std::string("libsoxr: ") + error);
    }
}

SoxrStream::~SoxrStream()
{
    soxr_delete(static_cast<soxr_t>(mConverter));
}

void SoxrStream::Process(const float* const* inInput, std::size_t inFrames, std::size_t& outTaken,
                         float* const* outOutput, std::size_t inRoom, std::size_t& outMade)
{
    outTaken = 0;
    outMade = 0;
    // A null input is libsoxr's mark for the end of the signal; after it, only Restart makes the
    // handle ready for new input.
    const soxr_error_t error =
        soxr_process(static_cast<soxr_t>(mConverter), inFrames == 0 ? nullptr : inInput, inFrames, &outTaken,
                     const_cast<float**>(outOutput), inRoom, &outMade);
    if (error != nullptr)
    {
        throw std::runtime_error(std::string("libsoxr: ") + error);
    }
}

void SoxrStream::Restart()
{
    soxr_clear(static_cast<soxr_t>(mConverter));
}

} // namespace VL::Host
