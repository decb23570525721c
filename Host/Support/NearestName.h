#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VL::Host
{

// The known name a misspelt one was most likely meant to be: the closest by
// edit distance (insertions, deletions, substitutions and swaps of two
// neighbours, ignoring case), if it is close enough to be a slip of the
// keyboard rather than another word: at most a third of the longer name's
// letters, and at least one.
template <class Names>
std::optional<std::string> NearestName(std::string_view inName, const Names& inKnown)
{
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    auto distance = [&](std::string_view a, std::string_view b)
    {
        // Rows i - 2, i - 1 and i of the table over prefixes of a and b.
        std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j)
        {
            previous[j] = j;
        }
        for (std::size_t i = 1; i <= a.size(); ++i)
        {
            current[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j)
            {
                const bool same = lower(a[i - 1]) == lower(b[j - 1]);
                current[j] =
                    std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
                if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                    lower(a[i - 2]) == lower(b[j - 1]))
                {
                    current[j] = std::min(current[j], before[j - 2] + 1);
                }
            }
            before.swap(previous);
            previous.swap(current);
        }
        return previous[b.size()];
    };
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const auto& known : inKnown)
    {
        const std::string_view name(known);
        const std::size_t d = distance(inName, name);
        const std::size_t allowed = std::max<std::size_t>(1, std::max(inName.size(), name.size()) / 3);
        if (name != inName && d <= allowed && (!best || d < bestDistance))
        {
            best = std::string(name);
            bestDistance = d;
        }
    }
    return best;
}

// " (did you mean 'position'?)" for a near miss, else nothing.
template <class Names>
std::string DidYouMean(std::string_view inName, const Names& inKnown)
{
    const std::optional<std::string> nearest = NearestName(inName, inKnown);
    return nearest ? " (did you mean '" + *nearest + "'?)" : std::string();
}

} // namespace VL::Host
