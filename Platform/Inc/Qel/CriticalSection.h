#pragma once

#include <mutex>

namespace Qel
{

/// Mutual exclusion between threads; recursive, so the owner may lock again.
class CriticalSection
{
public:
    CriticalSection() = default;
    ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Waits for and takes the lock.
    void Lock() { mMutex.lock(); }
    /// Lets the lock go.
    void Unlock() { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

/// Holds a CriticalSection locked for its lifetime.
class CriticalSectionLock
{
public:
    /// Takes inSection until the object goes away.
    explicit CriticalSectionLock(CriticalSection& inSection) : mSection(inSection) { mSection.Lock(); }
    ~CriticalSectionLock() { mSection.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& mSection;
};

} // namespace Qel
