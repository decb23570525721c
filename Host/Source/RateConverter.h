#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kit/MemoryAudioSource.h"

namespace VL::Host
{

// Converts whole signals between sample rates, through one of two
// converters a user chooses:
//   - kSoxr (the default): libsoxr at very high quality, linear phase, with
//     the pass band ending at 95 % of the lower Nyquist frequency;
//   - kEngine: the library's own converters, the exact 1:2 or 2:3 raisers
//     where the rates allow, else its high-quality windowed sinc (in two
//     steps, through the rate halfway between, where the ratio lies beyond
//     what one sinc reaches).
// Any rates from 8 kHz to 384 kHz convert either way. The output has
// ceil(frames x out / in) frames and output frame 0 lies on input frame 0.
class RateConverter
{
public:
    enum class Converter
    {
        kSoxr,
        kEngine
    };

    enum class Method
    {
        kNone,         // equal rates: copied
        kSoxr,         // libsoxr
        kExact1To2,    // the specialized 1:2 raiser
        kExact2To3,    // the specialized 2:3 raiser
        kSinc,         // the high-quality windowed sinc
        kSincTwoSteps, // the same, twice, through an intermediate rate
    };

    static Method Choose(double inSourceRate, double inDestinationRate, Converter inConverter);
    static Kit::PlanarAudio Convert(const Kit::PlanarAudio& inInput, double inSourceRate,
                                    double inDestinationRate, Converter inConverter);
    static const char* Describe(Method inMethod);

    // "soxr" or "engine", as the command line and the project name them.
    static const char* GetName(Converter inConverter);
    static std::optional<Converter> FromName(std::string_view inName);
};

} // namespace VL::Host
