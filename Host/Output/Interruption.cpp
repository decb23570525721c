#include "Host/Output/Interruption.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include <limits.h>
#include <unistd.h>

namespace VL::Host
{

namespace
{

// The signals whose default action ends the process and that a handler may
// catch. Faults (SEGV, BUS, ILL, FPE, ABRT) are left to their default: the
// state they leave is not worth trusting.
constexpr std::array kSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Lock-free, so the handler may read and set them.
std::atomic<int> gRequested{0}; // the signal asked for, 0 for none
std::atomic<int> gPolling{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Fixed slots, so that the handler reads paths without allocating: a slot's
// path is complete before its flag says so.
constexpr std::size_t kSlots = 8;
struct Slot
{
    std::atomic<bool> mTaken{false};
    std::atomic<bool> mReady{false};
    char mPath[PATH_MAX] = {};
};
std::array<Slot, kSlots> gSlots;
// A lock inside the atomic could already be held by the very thread the signal interrupts.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int inSignal)
{
    if ((inSignal == SIGINT || inSignal == SIGTERM) && gPolling.load() > 0)
    {
        gRequested.store(inSignal);
        return;
    }
    // Only async-signal-safe calls from here on: unlink, sigaction,
    // sigprocmask, raise.
    for (Slot& slot : gSlots)
    {
        if (slot.mReady.load())
        {
            unlink(slot.mPath);
        }
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(inSignal, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, inSignal);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(inSignal);
}

} // namespace

Interruption::Polled::Polled()
{
    gPolling.fetch_add(1);
}

Interruption::Polled::~Polled()
{
    gPolling.fetch_sub(1);
}

void Interruption::Install()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has
    // removed the files.
    for (const int signal : kSignals)
    {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kSignals)
    {
        struct sigaction previous = {};
        sigaction(signal, nullptr, &previous);
        // A signal the shell set to be ignored (nohup, a background job's
        // INT) stays ignored.
        if (previous.sa_handler != SIG_IGN)
        {
            sigaction(signal, &action, nullptr);
        }
    }
}

bool Interruption::IsRequested()
{
    return gRequested.load(std::memory_order_relaxed) != 0;
}

int Interruption::GetExitStatus()
{
    const int signal = gRequested.load(std::memory_order_relaxed);
    return 128 + (signal == 0 ? SIGINT : signal);
}

void Interruption::Request()
{
    gRequested.store(SIGINT, std::memory_order_relaxed);
}

void Interruption::Reset()
{
    gRequested.store(0, std::memory_order_relaxed);
}

int Interruption::AddTemporaryFile(const std::string& inPath)
{
    if (inPath.size() >= PATH_MAX)
    {
        return -1;
    }
    for (std::size_t s = 0; s < kSlots; ++s)
    {
        Slot& slot = gSlots[s];
        if (!slot.mTaken.exchange(true))
        {
            std::memcpy(slot.mPath, inPath.c_str(), inPath.size() + 1);
            slot.mReady.store(true);
            return static_cast<int>(s);
        }
    }
    return -1;
}

void Interruption::RemoveTemporaryFile(int inSlot)
{
    if (inSlot < 0 || static_cast<std::size_t>(inSlot) >= kSlots)
    {
        return;
    }
    Slot& slot = gSlots[static_cast<std::size_t>(inSlot)];
    slot.mReady.store(false);
    slot.mTaken.store(false);
}

} // namespace VL::Host
