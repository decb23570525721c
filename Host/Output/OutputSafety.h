#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// The checks a render's outputs pass before anything renders, beyond each
// file's own (OutputTarget::Check): the render reads its inputs while it
// writes, and renaming an output over one of them, or over the other output,
// would lose it. Standard output ("-") replaces no file, but a terminal
// there would show the file's bytes.
class OutputSafety
{
public:
    // inOutput "-" while standard output is a terminal; nothing to check
    // otherwise. Known from the command line alone, so asked before anything
    // is read.
    static std::optional<HostError> CheckStandardOutput(const std::filesystem::path& inOutput);
    // inOutput and inPicture (empty: none) against inInputs, the files the
    // render reads, which inInputName names in the message ("an input file",
    // "a segment"); then inOutput's own checks.
    static std::optional<HostError> CheckOutput(const std::filesystem::path& inOutput,
                                                const std::filesystem::path& inPicture,
                                                const std::vector<std::filesystem::path>& inInputs,
                                                const std::string& inInputName);
    // inPicture (empty: none) against inOutput, then its own checks.
    static std::optional<HostError> CheckPicture(const std::filesystem::path& inPicture,
                                                 const std::filesystem::path& inOutput);
};

} // namespace VL::Host
