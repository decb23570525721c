/*
 * Converts project times to TickTime and back. Parse cuts the text at its colons, checks each
 * field through ParseDigits, then adds whole seconds and a rounded fraction as ticks; FromSeconds
 * covers times given as a number, and Format prints a time rounded to milliseconds. Text or
 * numbers out of range give an empty result, so callers must test it. Nothing is kept between
 * calls.
 */
#include "Host/Project/TimeCode.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace VL::Host
{

namespace
{

// Digits only, at least one.
std::optional<long long> ParseDigits(std::string_view inText)
{
    // Twelve digits at most keep the sum below far inside long long, even when Parse multiplies
    // hours by 3600. Signs and spaces fail in the loop.
    if (inText.empty() || inText.size() > 12)
    {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : inText)
    {
        if (c < '0' || c > '9')
        {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<TickTime> TimeCode::FromSeconds(double inSeconds)
{
    // Up to about 100 days: far inside TickTime, far beyond any timeline.
    if (!std::isfinite(inSeconds) || inSeconds < 0.0 || inSeconds > 1.0e7)
    {
        return std::nullopt;
    }
    return TickTime::FromSeconds(inSeconds);
}

std::optional<TickTime> TimeCode::Parse(std::string_view inText)
{
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    // Runs one step past the end so that the last field is stored too. Empty text thus gives one
    // empty field, which keeps fields.back() valid and is refused by ParseDigits.
    for (std::size_t i = 0; i <= inText.size(); ++i)
    {
        if (i == inText.size() || inText[i] == ':')
        {
            fields.push_back(inText.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    if (fields.size() > 3)
    {
        return std::nullopt;
    }
    // The last field holds the seconds and the fraction.
    std::string_view seconds = fields.back();
    std::string_view fraction;
    if (const std::size_t dot = seconds.find('.'); dot != std::string_view::npos)
    {
        fraction = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
        // Nine digits keep numerator and denominator at or below 1000000000. "5." is refused; "5"
        // leaves the fraction empty.
        if (fraction.empty() || fraction.size() > 9 || !ParseDigits(fraction))
        {
            return std::nullopt;
        }
    }
    const std::optional<long long> wholeSeconds = ParseDigits(seconds);
    if (!wholeSeconds)
    {
        return std::nullopt;
    }
    long long total = *wholeSeconds;
    if (fields.size() >= 2)
    {
        // Below a larger unit, minutes and seconds are two digits under 60.
        const std::optional<long long> minutes = ParseDigits(fields[fields.size() - 2]);
        // The leading field is free of these limits: "90:00" is 5400 seconds, while "1:5" and
        // "1:60" are refused.
        if (!minutes || seconds.size() != 2 || *wholeSeconds >= 60)
        {
            return std::nullopt;
        }
        if (fields.size() == 3)
        {
            const std::optional<long long> hours = ParseDigits(fields[0]);
            if (!hours || fields[1].size() != 2 || *minutes >= 60)
            {
                return std::nullopt;
            }
            total += *hours * 3600;
        }
        total += *minutes * 60;
    }
    // Whole seconds in ticks exactly, the fraction rounded to the nearest tick.
    long long numerator = 0;
    long long denominator = 1;
    for (const char c : fraction)
    {
        numerator = numerator * 10 + (c - '0');
        denominator *= 10;
    }
    // Tested before the multiplication by ticks per second, with the same bound as FromSeconds.
    if (total > 10000000)
    {
        return std::nullopt;
    }
    const long double fractionTicks = static_cast<long double>(numerator) * TickTime::kTicksPerSecond /
                                      static_cast<long double>(denominator);
    return TickTime::FromTicks(total * TickTime::kTicksPerSecond + std::llround(fractionTicks));
}

std::string TimeCode::Format(const TickTime& inTime)
{
    const int64_t ticks = inTime.GetTicks();
    const char* sign = ticks < 0 ? "-" : "";
    const int64_t magnitude = ticks < 0 ? -ticks : ticks;
    constexpr int64_t kTicksPerMillisecond = TickTime::kTicksPerSecond / 1000;
    // Rounding comes before the split into fields so that a carry reaches them all: 59.9996 s
    // becomes 60000 ms and prints as "0:01:00.000".
    const int64_t milliseconds =
        magnitude / kTicksPerMillisecond + (magnitude % kTicksPerMillisecond >= kTicksPerMillisecond / 2);
    char text[48];
    std::snprintf(
        text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", sign,
        static_cast<long long>(milliseconds / 3600000), static_cast<long long>(milliseconds / 60000 % 60),
        static_cast<long long>(milliseconds / 1000 % 60), static_cast<long long>(milliseconds % 1000));
    return text;
}

} // namespace VL::Host
