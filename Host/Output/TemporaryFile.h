#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// A file written beside the file it is to replace and renamed over it only
// when complete ("FOLDER/.NAME.XXXXXX", see TemporaryPattern). It has the
// mode a new file gets (0666 less the umask). Until Commit, destroying or
// Discarding it removes it, and so does a terminating signal (it is
// registered with Interruption), so nothing half written is left behind and
// the file it was to replace stays as it was. Commit also writes the
// folder's new entry to the disk; the writer of the file waits for its
// data first (SoundFileWriter does).
class TemporaryFile
{
public:
    // inTarget: the path to replace, as OutputTarget::Resolve gives it;
    // inWhat names it in messages ("output", "picture"), inWhere is the path
    // as the user spelled it.
    static Outcome<TemporaryFile> Create(const std::filesystem::path& inTarget, const std::string& inWhat,
                                         const std::string& inWhere);

    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&& inOther) noexcept;
    TemporaryFile& operator=(TemporaryFile&& inOther) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::filesystem::path& GetPath() const { return mPath; }
    const std::filesystem::path& GetTarget() const { return mTarget; }
    // The open descriptor (-1 once released or closed).
    int GetDescriptor() const { return mDescriptor; }
    // Hands the descriptor to the caller, who closes it.
    int ReleaseDescriptor();
    void CloseDescriptor();

    // Renames the file over the target.
    std::optional<HostError> Commit();
    // Closes and removes the file.
    void Discard();

private:
    void Forget();

    std::filesystem::path mPath;
    std::filesystem::path mTarget;
    std::string mWhat;
    std::string mWhere;
    int mDescriptor = -1;
    int mSlot = -1;
};

} // namespace VL::Host
