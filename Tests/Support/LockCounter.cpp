/*
 * Replaces the pthread lock functions with ones that add one to a thread-local count and then
 * forward to the C library's. The count only grows; a LockCounter remembers where it stood at
 * construction and GetCount subtracts that, so several counters can be alive on one thread without
 * disturbing each other.
 */
#include "Support/LockCounter.h"

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VL_TEST_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VL_TEST_COUNT_LOCKS 0
#endif
#endif
#ifndef VL_TEST_COUNT_LOCKS
#define VL_TEST_COUNT_LOCKS 1
#endif

namespace
{
// Constant-initialised, so safe from locks taken before main.
thread_local std::size_t tLocks = 0;
} // namespace

#if VL_TEST_COUNT_LOCKS
namespace
{
// The C library's functions, found past this program's replacements on first
// use. dlsym locks only through the C library's internal calls, which do not
// come back here.
template <class FunctionT>
FunctionT* Next(std::atomic<FunctionT*>& ioSlot, const char* inName)
{
    // Threads racing on the first use may each look the name up, but they store the same address.
    // A mutex here would lead back into the functions replaced below.
    FunctionT* function = ioSlot.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<FunctionT*>(dlsym(RTLD_NEXT, inName));
        ioSlot.store(function, std::memory_order_release);
    }
    return function;
}

using MutexFunction = int(pthread_mutex_t*);
using RwlockFunction = int(pthread_rwlock_t*);
std::atomic<MutexFunction*> gMutexLock{nullptr};
std::atomic<MutexFunction*> gMutexTrylock{nullptr};
std::atomic<RwlockFunction*> gRdlock{nullptr};
std::atomic<RwlockFunction*> gWrlock{nullptr};
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* inMutex)
{
    ++tLocks;
    return Next(gMutexLock, "pthread_mutex_lock")(inMutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* inMutex)
{
    // Counted before the attempt, so a trylock that fails counts as well.
    ++tLocks;
    return Next(gMutexTrylock, "pthread_mutex_trylock")(inMutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* inLock)
{
    ++tLocks;
    return Next(gRdlock, "pthread_rwlock_rdlock")(inLock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* inLock)
{
    ++tLocks;
    return Next(gWrlock, "pthread_rwlock_wrlock")(inLock);
}
#endif

namespace VL::Test
{

LockCounter::LockCounter() : mStart(tLocks) {}

LockCounter::~LockCounter() = default;

std::size_t LockCounter::GetCount() const
{
    // Must run on the thread that constructed the counter, since tLocks is a different variable on
    // every other thread.
    return tLocks - mStart;
}

bool LockCounterSeesLocks()
{
    return VL_TEST_COUNT_LOCKS != 0;
}

} // namespace VL::Test
