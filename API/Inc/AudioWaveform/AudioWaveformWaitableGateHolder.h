#pragma once

#include <atomic>
#include <memory>

#include "AudioWaveform/IAudioWaveformWaitableGateHolder.h"
#include "VorelTypes.h"

namespace VL
{

/// The engine's gate holder. The open flag alone decides the quick paths
/// (Wait on an open gate, Wait(0), Open on an open gate take no lock); waiters
/// sleep on a condition under a mutex that also guards their count and the
/// generation of openings. Releasing the last reference opens the gate first,
/// so no waiter is left behind.
class VOREL_API AudioWaveformWaitableGateHolder final : public IAudioWaveformWaitableGateHolder
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xF8B4454D, 0x4704, 0x4D9D, {0x9E, 0x2B, 0x1B, 0x76, 0x43, 0xA5, 0xE9, 0xDF}};

    /// A new, closed gate with one reference, the one returned.
    static InterfaceRef<IAudioWaveformWaitableGateHolder> CreateWaitableGateHolder();

    AudioWaveformWaitableGateHolder(const AudioWaveformWaitableGateHolder&) = delete;
    AudioWaveformWaitableGateHolder& operator=(const AudioWaveformWaitableGateHolder&) = delete;

    void AddRef() override;
    void Release() override;
    int QueryInterface(const InterfaceID& inID, void** outObject) override;

    int Wait(int inMilliseconds) override;
    void Open() override;
    void Close() override;
    InterfaceRef<QelUnknown> AsUnknown() override;

    /// Threads inside Wait past the quick tests (for diagnostics and tests).
    int GetWaiterCount() const;

private:
    AudioWaveformWaitableGateHolder();
    ~AudioWaveformWaitableGateHolder() override;

    /// The Boost mutex and condition, the generation and the waiters count.
    struct Waiters;

    std::atomic<int32_t> mRefCount{0};
    /// Sequentially consistent: Open's exchange and a waiter's test under the
    /// mutex must agree on one order.
    std::atomic<bool> mOpen{false};
    std::unique_ptr<Waiters> mWaiters;
};

} // namespace VL
