#pragma once

#include <string>
#include <vector>

#include "Kit/MemoryAudioSource.h"

namespace VL::Host
{

// Converts whole signals between sample rates with the library's own
// converters: the exact 1:2 or 2:3 raisers where the rates allow, else the
// high-quality windowed sinc. The output has ceil(frames x out / in) frames
// and output frame 0 lies on input frame 0 (both converters put their first
// output one input frame into the stream, so one frame of silence leads).
class RateConverter
{
public:
    enum class Method
    {
        kNone,      // equal rates: copied
        kExact1To2, // the specialized 1:2 raiser
        kExact2To3, // the specialized 2:3 raiser
        kSinc       // the high-quality windowed sinc
    };

    static Method Choose(double inSourceRate, double inDestinationRate);
    static Kit::PlanarAudio Convert(const Kit::PlanarAudio& inInput, double inSourceRate,
                                    double inDestinationRate);
    static const char* Describe(Method inMethod);
};

} // namespace VL::Host
