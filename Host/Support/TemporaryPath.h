#pragma once

#include <filesystem>
#include <string>

namespace VL::Host
{

// The mkstemp pattern of a temporary file beside inTarget, hidden by a
// leading dot: "FOLDER/.NAME.XXXXXX". Renaming it over the target later is
// atomic, since both lie in one folder. (Appended piece by piece: g++ 12 warns
// wrongly about the chained operator+ in release builds.)
inline std::string TemporaryPattern(const std::filesystem::path& inTarget)
{
    std::string name = ".";
    name += inTarget.filename().string();
    name += ".XXXXXX";
    return (inTarget.parent_path() / name).string();
}

} // namespace VL::Host
