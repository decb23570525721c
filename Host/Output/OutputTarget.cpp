/*
 * Examines paths before anything is written to them. Check resolves the target, then tests the
 * file type, the folder and whether a file can be created, and returns the first objection or
 * nothing. Its answer holds for the moment of the call, so the later write can still fail and
 * needs its own error handling.
 */
#include "Host/Output/OutputTarget.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "Host/Support/TemporaryPath.h"

namespace VL::Host
{

std::optional<HostError> OutputTarget::Check(const std::filesystem::path& inTarget, const std::string& inWhat)
{
    // Resolved first, so that the folder tested below is the one the real file lies in.
    const std::filesystem::path target = Resolve(inTarget);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (std::filesystem::is_directory(status))
    {
        return HostError{inWhat + " path is a folder", inTarget.string()};
    }
    // A target that does not exist yet passes both type tests.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        return HostError{inWhat + " path is not a regular file", inTarget.string()};
    }
    const std::filesystem::path folder = target.parent_path();
    if (!std::filesystem::is_directory(folder, error))
    {
        return HostError{inWhat + " folder does not exist", folder.string()};
    }
    // Whether a file can be made there is known only by making one.
    std::string probe = TemporaryPattern(target);
    // mkstemp writes the name it chose into probe, which is then the file to remove.
    const int descriptor = mkstemp(probe.data());
    if (descriptor < 0)
    {
        return HostError{"cannot write " + inWhat + " (" + std::strerror(errno) + ")", inTarget.string()};
    }
    close(descriptor);
    std::filesystem::remove(probe, error);
    return std::nullopt;
}

std::filesystem::path OutputTarget::Resolve(const std::filesystem::path& inTarget)
{
    const std::filesystem::path target = std::filesystem::absolute(inTarget);
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)))
    {
        // A dangling link resolves to itself: there is nothing behind it to keep.
        const std::filesystem::path resolved = std::filesystem::canonical(target, error);
        if (!error)
        {
            return resolved;
        }
    }
    return target;
}

bool OutputTarget::IsSameFile(const std::filesystem::path& inFirst, const std::filesystem::path& inSecond)
{
    std::error_code error;
    if (std::filesystem::equivalent(inFirst, inSecond, error))
    {
        return true;
    }
    // A file that does not exist yet: the same when the spellings resolve
    // alike.
    const std::filesystem::path first =
        std::filesystem::weakly_canonical(std::filesystem::absolute(inFirst), error);
    if (error)
    {
        return false;
    }
    const std::filesystem::path second =
        std::filesystem::weakly_canonical(std::filesystem::absolute(inSecond), error);
    return !error && first == second;
}

} // namespace VL::Host
