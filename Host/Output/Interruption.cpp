/*
 * Holds one process-wide flag that the signal handler or Request raises, and that stays up until
 * Reset.
 */
#include "Host/Output/Interruption.h"

#include <atomic>
#include <csignal>

namespace VL::Host
{

namespace
{

// Lock-free, so the handler may set it.
std::atomic<bool> gRequested{false};
// A lock inside the atomic could already be held by the very thread the signal interrupts.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    gRequested.store(true, std::memory_order_relaxed);
}

} // namespace

void Interruption::Install()
{
    // The flags stay zero, without SA_RESTART, so a blocked system call may return with EINTR.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interruption::IsRequested()
{
    return gRequested.load(std::memory_order_relaxed);
}

void Interruption::Request()
{
    gRequested.store(true, std::memory_order_relaxed);
}

void Interruption::Reset()
{
    gRequested.store(false, std::memory_order_relaxed);
}

} // namespace VL::Host
