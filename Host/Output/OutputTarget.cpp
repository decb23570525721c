#include "Host/Output/OutputTarget.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Host/Output/TemporaryFile.h"

namespace VL::Host
{

namespace
{

// As many links in a row as the system itself follows.
constexpr int kMaxLinks = 40;

} // namespace

std::optional<HostError> OutputTarget::Check(const std::filesystem::path& inTarget, const std::string& inWhat)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(inTarget, error);
    // A link that leads back to itself is the link's fault, in the system's
    // own words.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(absolute, error)))
    {
        const std::filesystem::file_status followed = std::filesystem::status(absolute, error);
        if (followed.type() == std::filesystem::file_type::none &&
            error == std::errc::too_many_symbolic_link_levels)
        {
            return HostError{"cannot write " + inWhat + " (" + error.message() + ")", inTarget.string()};
        }
    }
    const std::filesystem::path target = Resolve(inTarget);
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (std::filesystem::is_directory(status))
    {
        return HostError{inWhat + " path is a folder", inTarget.string()};
    }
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
    Outcome<TemporaryFile> probe = TemporaryFile::Create(target, inWhat, inTarget.string());
    if (!probe)
    {
        return probe.GetError();
    }
    return std::nullopt;
}

std::filesystem::path OutputTarget::Resolve(const std::filesystem::path& inTarget)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(inTarget, error);
    // Every link is followed, also one whose file does not exist yet: the
    // file is made where the link points and the link stays.
    for (int links = 0;
         links < kMaxLinks && std::filesystem::is_symlink(std::filesystem::symlink_status(target, error));
         ++links)
    {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
        {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // The folder as the system names it, so that two spellings of one file
    // compare equal.
    const std::filesystem::path folder = std::filesystem::canonical(target.parent_path(), error);
    return error ? target.lexically_normal() : folder / target.filename();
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
