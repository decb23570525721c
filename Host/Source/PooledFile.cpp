/*
 * Reads files through descriptors that a shared pool may close between calls. Each access holds a
 * Use, which keeps the pool away, and those that need the descriptor go through Ready, which opens
 * the file again if it was closed. The position lives in the object, not in the descriptor, so a
 * reopened file carries on where it was. The pool's list changes only under its mutex, while the
 * atomic state decides between a reader and a closing pool.
 */
#include "Host/Source/PooledFile.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VL::Host
{

namespace
{

// A limit of 1024 gives 960. At 128 or less the reserve would take too much, so half is used: 100
// gives 50, and the result is at least 1.
std::size_t CapacityOf(uint64_t inLimit)
{
    const std::size_t limit = static_cast<std::size_t>(std::min<uint64_t>(inLimit, std::size_t{1} << 20));
    return limit > 2 * PooledFile::kReserve ? limit - PooledFile::kReserve
                                            : std::max<std::size_t>(limit / 2, 1);
}

uint64_t OpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        return 1024;
    }
    return limit.rlim_cur == RLIM_INFINITY ? uint64_t{1} << 20 : limit.rlim_cur;
}

} // namespace

// The file marked in use for the length of a call.
class PooledFile::Use
{
public:
    // A failed exchange writes the state it saw into idle, so the loop sets it back to kIdle
    // before the next try; otherwise it could succeed on kClosing. The acquire makes the pool's
    // reset of mDescriptor visible here.
    explicit Use(PooledFile& inFile) : mFile(inFile)
    {
        for (int idle = kIdle; !mFile.mState.compare_exchange_weak(idle, kInUse, std::memory_order_acquire,
                                                                   std::memory_order_relaxed);
             idle = kIdle)
        {
            std::this_thread::yield(); // the pool is closing it
        }
    }
    ~Use() { mFile.mState.store(kIdle, std::memory_order_release); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    PooledFile& mFile;
};

// The open files, in no order; the least recently used is found by a scan
// when one must close (it is rare, and the pool is at most the limit).
struct PooledFile::Pool
{
    std::mutex mMutex;
    std::vector<PooledFile*> mOpen;
    std::size_t mCapacity = CapacityOf(OpenFileLimit());
    std::atomic<uint64_t> mClock{0};

    static Pool& Instance()
    {
        // Built on first use, with a capacity from the limit at that time; RaiseOpenFileLimit
        // resizes it later.
        static Pool pool;
        return pool;
    }

    // Room for one more descriptor (inFile is in use): the least recently
    // used files that are idle close until there is.
    // When every open file is being read the pool goes past its capacity
    // for the moment rather than wait.
    void MakeRoom(PooledFile& inFile)
    {
        // The caller holds its own file in use while it waits for this lock. That cannot deadlock,
        // because the pool never waits for a file's state under the lock.
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<PooledFile*> busy;
        while (mOpen.size() >= mCapacity)
        {
            PooledFile* oldest = nullptr;
            for (PooledFile* file : mOpen)
            {
                if (std::find(busy.begin(), busy.end(), file) == busy.end() &&
                    (oldest == nullptr || file->mLastUse.load(std::memory_order_relaxed) <
                                              oldest->mLastUse.load(std::memory_order_relaxed)))
                {
                    oldest = file;
                }
            }
            if (oldest == nullptr)
            {
                break;
            }
            int idle = kIdle;
            // The strong form matters: a spurious failure would put an idle file among the busy
            // ones. Each busy file is passed over for the rest of this call, so the loop ends.
            if (!oldest->mState.compare_exchange_strong(idle, kClosing, std::memory_order_acquire))
            {
                busy.push_back(oldest);
                continue;
            }
            close(oldest->mDescriptor);
            oldest->mDescriptor = -1;
            std::erase(mOpen, oldest);
            oldest->mState.store(kIdle, std::memory_order_release);
        }
        // Listed before its descriptor is open, so that threads opening at the same time count
        // each other. A failed open must therefore call Leave.
        mOpen.push_back(&inFile);
    }

    void Leave(PooledFile& inFile)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::erase(mOpen, &inFile);
    }
};

uint64_t PooledFile::RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max)
    {
        // An unlimited hard limit is the kernel's own (nr_open).
        rlim_t wanted = limit.rlim_max;
        if (wanted == RLIM_INFINITY)
        {
            std::ifstream nrOpen("/proc/sys/fs/nr_open");
            uint64_t most = 0;
            // If nr_open cannot be read, the current limit stands and nothing is raised.
            wanted = (nrOpen >> most) && most > 0 ? most : limit.rlim_cur;
        }
        if (wanted > limit.rlim_cur)
        {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    // Read again rather than assumed, since setrlimit may have been refused.
    const uint64_t now = OpenFileLimit();
    SetCapacity(CapacityOf(now));
    return now;
}

std::size_t PooledFile::GetCapacity()
{
    Pool& pool = Pool::Instance();
    std::lock_guard<std::mutex> lock(pool.mMutex);
    return pool.mCapacity;
}

void PooledFile::SetCapacity(std::size_t inCapacity)
{
    Pool& pool = Pool::Instance();
    std::lock_guard<std::mutex> lock(pool.mMutex);
    pool.mCapacity = std::max<std::size_t>(inCapacity, 1);
}

std::size_t PooledFile::GetOpenCount()
{
    Pool& pool = Pool::Instance();
    std::lock_guard<std::mutex> lock(pool.mMutex);
    return pool.mOpen.size();
}

std::unique_ptr<PooledFile> PooledFile::Open(const std::filesystem::path& inPath, int& outError)
{
    std::unique_ptr<PooledFile> file(new PooledFile(inPath));
    // Declared after file, so on failure the state is released before the object is destroyed.
    const Use use(*file);
    if (!file->Ready())
    {
        outError = file->mError;
        return nullptr;
    }
    return file;
}

PooledFile::~PooledFile()
{
    // Out of the pool first: then no close of the pool's can be under way.
    Pool::Instance().Leave(*this);
    // Read after Leave has taken the lock: a descriptor the pool closed shows as -1 here and is
    // not closed twice.
    if (mDescriptor >= 0)
    {
        close(mDescriptor);
    }
}

// The caller must hold a Use, or the pool could close the descriptor straight after this returns.
bool PooledFile::Ready()
{
    Pool& pool = Pool::Instance();
    // The clock only ranks files by age and guards no other data, so relaxed order is enough.
    mLastUse.store(pool.mClock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (mDescriptor >= 0)
    {
        return true;
    }
    if (mGone)
    {
        return false;
    }
    pool.MakeRoom(*this);
    const int descriptor = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {
    };
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
    {
        // Saved first, because close and Leave may change errno.
        mError = errno;
        // Out of descriptors is a moment's shortage; anything else stays.
        mGone = mKnown && mError != EMFILE && mError != ENFILE;
        if (descriptor >= 0)
        {
            close(descriptor);
        }
        pool.Leave(*this);
        return false;
    }
    // Another file now at the same path, say one renamed over it, has a different inode. Reading
    // on from the old position would mix two files, so it counts as gone for good.
    if (mKnown &&
        (static_cast<uint64_t>(status.st_dev) != mDevice || static_cast<uint64_t>(status.st_ino) != mInode))
    {
        close(descriptor);
        pool.Leave(*this);
        mGone = true;
        mError = ENOENT;
        return false;
    }
    mKnown = true;
    mDevice = static_cast<uint64_t>(status.st_dev);
    mInode = static_cast<uint64_t>(status.st_ino);
    // Sound files are read in order, mostly: a larger read-ahead.
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    mDescriptor = descriptor;
    return true;
}

int64_t PooledFile::Read(void* outData, int64_t inBytes)
{
    const Use use(*this);
    if (!Ready())
    {
        return 0;
    }
    int64_t done = 0;
    while (done < inBytes)
    {
        // pread takes the offset as an argument and leaves the descriptor's own alone. At position
        // 8 of a 10-byte file, a request for 4 gets 2, then 0, and returns 2 with the position at
        // 10.
        const ssize_t got = pread(mDescriptor, static_cast<char*>(outData) + done,
                                  static_cast<std::size_t>(inBytes - done), mPosition + done);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break;
        }
        done += got;
    }
    mPosition += done;
    return done;
}

// Only SEEK_END needs the descriptor; the other cases work even on a file that is gone. A position
// past the end is accepted, and a failed seek leaves the old one.
int64_t PooledFile::Seek(int64_t inOffset, int inWhence)
{
    const Use use(*this);
    int64_t base = 0;
    if (inWhence == SEEK_CUR)
    {
        base = mPosition;
    }
    else if (inWhence == SEEK_END)
    {
        struct stat status
        {
        };
        if (!Ready() || fstat(mDescriptor, &status) != 0)
        {
            return -1;
        }
        base = status.st_size;
    }
    if (base + inOffset < 0)
    {
        return -1;
    }
    mPosition = base + inOffset;
    return mPosition;
}

int64_t PooledFile::Tell()
{
    const Use use(*this);
    return mPosition;
}

// Asks the file each time, so a file that has grown reports its new size.
int64_t PooledFile::GetLength()
{
    const Use use(*this);
    struct stat status
    {
    };
    if (!Ready() || fstat(mDescriptor, &status) != 0)
    {
        return -1;
    }
    return status.st_size;
}

} // namespace VL::Host
