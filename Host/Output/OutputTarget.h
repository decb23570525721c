#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// Checks made before a file is written through a temporary file renamed over
// it. The rename replaces whatever the path names, so a path that is a folder,
// a device or a pipe (/dev/null!) is refused rather than turned into a
// regular file, and so is a folder the program may not create files in.
class OutputTarget
{
public:
    // inWhat names the file in messages ("output", "picture").
    static std::optional<HostError> Check(const std::filesystem::path& inTarget, const std::string& inWhat);
    // The absolute path the file is written at: links are followed (also a
    // dangling one, to the file it names), so that the rename replaces the
    // file and the link stays. A dangling link into a folder that does not
    // exist, and a loop of links, are refused by Check.
    static std::filesystem::path Resolve(const std::filesystem::path& inTarget);
    // Whether both paths name one file, however they are spelled; either may
    // not exist yet.
    static bool IsSameFile(const std::filesystem::path& inFirst, const std::filesystem::path& inSecond);
};

} // namespace VL::Host
