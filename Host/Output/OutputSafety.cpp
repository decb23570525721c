/*
 * Refuses output paths that would destroy data or flood a terminal, before any rendering starts.
 * The methods share no state and answer with the first problem found, or nullopt. CheckOutput
 * compares both targets with the inputs but runs only the output's own checks; the picture's are
 * left to CheckPicture, so a caller with a picture needs both.
 */
#include "Host/Output/OutputSafety.h"

#include <utility>

#include <unistd.h>

#include "Host/Output/OutputTarget.h"

namespace VL::Host
{

std::optional<HostError> OutputSafety::CheckStandardOutput(const std::filesystem::path& inOutput)
{
    if (inOutput == "-" && isatty(STDOUT_FILENO))
    {
        return HostError{"standard output is a terminal (redirect it to a file or a pipe)", "-o -"};
    }
    return std::nullopt;
}

std::optional<HostError> OutputSafety::CheckOutput(const std::filesystem::path& inOutput,
                                                   const std::filesystem::path& inPicture,
                                                   const std::vector<std::filesystem::path>& inInputs,
                                                   const std::string& inInputName)
{
    for (const auto& [target, what] :
         {std::pair<const std::filesystem::path*, const char*>{&inOutput, "output"}, {&inPicture, "picture"}})
    {
        // An empty path means no such target and "-" means standard output; neither names a file
        // that a rename could replace.
        if (target->empty() || *target == "-")
        {
            continue;
        }
        for (const std::filesystem::path& input : inInputs)
        {
            // Compared as files, not as text, so "a.wav" and "./a.wav" count as one.
            if (OutputTarget::IsSameFile(*target, input))
            {
                return HostError{std::string(what) + " would replace " + inInputName, target->string()};
            }
        }
    }
    if (inOutput != "-")
    {
        return OutputTarget::Check(inOutput, "output");
    }
    return std::nullopt;
}

std::optional<HostError> OutputSafety::CheckPicture(const std::filesystem::path& inPicture,
                                                    const std::filesystem::path& inOutput)
{
    if (inPicture.empty())
    {
        return std::nullopt;
    }
    if (OutputTarget::IsSameFile(inPicture, inOutput))
    {
        return HostError{"picture and output are the same file", inPicture.string()};
    }
    return OutputTarget::Check(inPicture, "picture");
}

} // namespace VL::Host
