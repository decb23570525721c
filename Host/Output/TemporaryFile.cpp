/*
 * Makes a uniquely named file, then ends its life by a rename onto the target or by an unlink. A
 * non-empty mPath marks an object that still has a file to deal with: Commit refuses without one,
 * Discard then has nothing to unlink, and Forget clears it together with the Interruption slot.
 * Moving hands over path, descriptor and slot, so one object at a time answers for the file.
 */
#include "Host/Output/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Output/Interruption.h"
#include "Host/Support/TemporaryPath.h"

namespace VL::Host
{

Outcome<TemporaryFile> TemporaryFile::Create(const std::filesystem::path& inTarget, const std::string& inWhat,
                                             const std::string& inWhere)
{
    std::string pattern = TemporaryPattern(inTarget);
    // mkstemp writes the chosen name into pattern, so the path may be stored and registered only
    // after it.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
    {
        return HostError{"cannot write " + inWhat + " (" + std::strerror(errno) + ")", inWhere};
    }
    TemporaryFile file;
    file.mPath = pattern;
    file.mTarget = inTarget;
    file.mWhat = inWhat;
    file.mWhere = inWhere;
    file.mDescriptor = descriptor;
    file.mSlot = Interruption::AddTemporaryFile(pattern);
    // mkstemp makes the file private; the output gets the usual mode.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    return file;
}

TemporaryFile::TemporaryFile(TemporaryFile&& inOther) noexcept
{
    *this = std::move(inOther);
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& inOther) noexcept
{
    if (this != &inOther)
    {
        Discard();
        mPath = std::exchange(inOther.mPath, {});
        mTarget = std::exchange(inOther.mTarget, {});
        mWhat = std::move(inOther.mWhat);
        mWhere = std::move(inOther.mWhere);
        mDescriptor = std::exchange(inOther.mDescriptor, -1);
        mSlot = std::exchange(inOther.mSlot, -1);
    }
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    Discard();
}

int TemporaryFile::ReleaseDescriptor()
{
    // The path stays, so Discard still unlinks the file but no longer closes it.
    return std::exchange(mDescriptor, -1);
}

void TemporaryFile::CloseDescriptor()
{
    if (mDescriptor >= 0)
    {
        close(mDescriptor);
        mDescriptor = -1;
    }
}

std::optional<HostError> TemporaryFile::Commit()
{
    if (mPath.empty())
    {
        return HostError{mWhat + " is closed", mWhere};
    }
    CloseDescriptor();
    if (std::rename(mPath.c_str(), mTarget.c_str()) != 0)
    {
        // Taken before Discard, whose calls may overwrite errno.
        const std::string reason = std::strerror(errno);
        Discard();
        return HostError{"cannot write " + mWhat + " (" + reason + ")", mWhere};
    }
    // The new name on the disk too (the file itself is, where its writer
    // waited for it): a crash after the commit keeps it.
    const std::filesystem::path folder = mTarget.has_parent_path() ? mTarget.parent_path() : ".";
    // The rename has already happened, so a folder that cannot be opened does not fail the commit.
    if (const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0)
    {
        fsync(directory);
        close(directory);
    }
    Forget();
    return std::nullopt;
}

void TemporaryFile::Discard()
{
    CloseDescriptor();
    if (!mPath.empty())
    {
        // Unlinked before Forget, so a signal in between still finds the name registered.
        unlink(mPath.c_str());
        Forget();
    }
}

void TemporaryFile::Forget()
{
    Interruption::RemoveTemporaryFile(mSlot);
    mSlot = -1;
    mPath.clear();
}

} // namespace VL::Host
