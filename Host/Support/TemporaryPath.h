#pragma once

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace VL::Host
{

// The mkstemp pattern of a temporary file beside inTarget, hidden by a
// leading dot: "FOLDER/.NAME.XXXXXX". Renaming it over the target later is
// atomic, since both lie in one folder. A name so long that the pattern would
// pass the folder's name limit is shortened (at a character boundary of
// UTF-8), so every name the folder takes can be written. (Appended piece by
// piece: g++ 12 warns wrongly about the chained operator+ in release builds.)
inline std::string TemporaryPattern(const std::filesystem::path& inTarget)
{
    constexpr std::size_t kAdded = 8; // the dot before, ".XXXXXX" after
    std::string base = inTarget.filename().string();
    const std::filesystem::path folder = inTarget.parent_path();
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX);
    if (base.size() + kAdded > longest)
    {
        std::size_t cut = longest > kAdded ? longest - kAdded : 0;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        {
            --cut;
        }
        base.resize(cut);
    }
    std::string name = ".";
    name += base;
    name += ".XXXXXX";
    return (folder / name).string();
}

// Where a file that goes to standard output is made before it is copied
// out: inName in the temporary folder, or in the current folder when TMPDIR
// names none (temp_directory_path throws there; a render must not).
inline std::filesystem::path StandardOutputStandIn(const std::string& inName)
{
    std::error_code noFolder;
    return std::filesystem::temp_directory_path(noFolder) / inName;
}

} // namespace VL::Host
