#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace VL::Host
{

// A file read at a position of its own, whose descriptor comes from a
// process-wide pool of at most GetCapacity() open at a time, so that a
// render reads any number of files under any limit on open files. When the
// pool is full, the file that needs a descriptor closes the one used least
// recently that is not being read; that one opens its file again at its
// next access (the same file: device and inode are checked) and goes on
// from its position. The capacity is the limit on open files less a
// reserve for everything else the process opens.
//
// Threads: any, each PooledFile used by one thread at a time (as a
// SoundFile is). A read takes no lock while the file keeps its descriptor:
// it marks the file in use (an atomic state), and the pool closes only a
// file it finds idle and marks closing; a read that meets that waits for
// the close, a single call. The pool's lock is taken only to open a file.
class PooledFile
{
public:
    // Descriptors left for what is not read through the pool (the output,
    // the spool, plugins, pipes, the standard streams).
    static constexpr std::size_t kReserve = 64;

    // Raises the process's limit on open files to its hard limit (call
    // once, at program start) and sizes the pool for it. Returns the limit.
    static uint64_t RaiseOpenFileLimit();
    static std::size_t GetCapacity();
    // For tests: another capacity (at least 1; open descriptors past it
    // close as files are next opened).
    static void SetCapacity(std::size_t inCapacity);
    // Descriptors open now.
    static std::size_t GetOpenCount();

    // The file at inPath, open; null with the reason (an errno value) in
    // outError.
    static std::unique_ptr<PooledFile> Open(const std::filesystem::path& inPath, int& outError);
    ~PooledFile();
    PooledFile(const PooledFile&) = delete;
    PooledFile& operator=(const PooledFile&) = delete;

    // As read(2), lseek(2) and fstat's size at the file's own position; a
    // file that cannot be opened again reads nothing (-1 from the others).
    int64_t Read(void* outData, int64_t inBytes);
    int64_t Seek(int64_t inOffset, int inWhence);
    int64_t Tell();
    int64_t GetLength();

private:
    struct Pool;

    // mState: what the file is doing. kInUse is set by its own thread for
    // the length of a call; kClosing by the pool, under its lock, for the
    // length of a close. The acquire on taking either state sees the
    // descriptor the other side left.
    enum State : int
    {
        kIdle,
        kInUse,
        kClosing
    };
    class Use;

    explicit PooledFile(std::filesystem::path inPath) : mPath(std::move(inPath)) {}
    // In use: the descriptor, opened again if the pool took it.
    bool Ready();

    std::atomic<int> mState{kIdle};
    const std::filesystem::path mPath;
    int mDescriptor = -1; // changed in use, or closing
    int mError = 0;       // why it could not be opened
    bool mKnown = false;  // mDevice and mInode are set
    bool mGone = false;   // opened again, it was not there or another file
    uint64_t mDevice = 0;
    uint64_t mInode = 0;
    int64_t mPosition = 0;
    std::atomic<uint64_t> mLastUse{0};
};

} // namespace VL::Host
