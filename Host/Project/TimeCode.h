#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VorelTypes.h"

namespace VL::Host
{

// Times as people write them in a project file: "H:MM:SS.frac" (also
// "MM:SS.frac" and plain "SS.frac"), or a number of seconds.
class TimeCode
{
public:
    // What an error about an unreadable time tells the user to write.
    static constexpr const char* kAcceptedForms =
        "a time is seconds (2.5) or \"H:MM:SS.frac\", \"MM:SS.frac\" or \"SS.frac\" (\"0:01:02.25\"; "
        "minutes and seconds below a larger unit two digits under 60), from 0 to 10000000 s";

    // Empty for text that is not such a time, or a negative one.
    static std::optional<TickTime> Parse(std::string_view inText);
    static std::optional<TickTime> FromSeconds(double inSeconds);
    // "H:MM:SS.mmm".
    static std::string Format(const TickTime& inTime);
};

} // namespace VL::Host
