#pragma once

// The silent renderers: one instance per channel type for the whole process.
//
// Each class keeps its instance in static storage with a class-wide count that
// starts at -10,000,000 ("no instance"). Acquire increments the count first;
// a negative result means no instance exists, so it takes the class lock,
// constructs the instance if the count is still negative and lifts the count
// by 10,000,000. The last Release takes the lock and swaps the count from 0
// back to -10,000,000; only if that swap succeeds is the instance destroyed.
// An acquirer that incremented before the swap makes it fail; one that comes
// after sees a negative count and waits for the lock. So nobody ever sees a
// half-built or half-destroyed instance, and steady-state counting is lock-free.

#include <atomic>
#include <cstring>
#include <new>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"
#include "Qel/CriticalSection.h"

namespace VL
{

class SilentRenderer : public IAudioGenerator, public IAudioGeneratorPrivate, public ICachedAudioGenerator
{
public:
    // The instance for a channel type: mono, stereo or 5.1; empty otherwise.
    static InterfaceRef<IAudioGenerator> Acquire(AudioChannelType inChannelType);

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange&, bool) override {}
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // Declared before the other interfaces' overrides: each of those takes a
    // slot of its own in the first interface's table, and AsUnknown must come
    // right after the generator's slots.
    virtual InterfaceRef<QelUnknown> AsUnknown();

    // IAudioGeneratorPrivate
    FrameRate GetSampleRate() override { return kFrameRate_Audio48000; }

    // ICachedAudioGenerator: a cache of silence adds nothing.
    void RenderToCache(unsigned int, const TickTime&, bool) override {}
    void MixCachedAudio(AudioBuffer&) override {}

protected:
    SilentRenderer() = default;
    ~SilentRenderer() override = default;
};

namespace Detail
{

// The class-wide state and counting of one silent class.
template <class Self>
class SilentInstance
{
public:
    static constexpr int32_t kNoInstance = -10000000;

    static InterfaceRef<IAudioGenerator> Acquire()
    {
        if (sCount.fetch_add(1) + 1 < 0)
        {
            Qel::CriticalSectionLock lock(GetLock());
            if (sCount.load() < 0)
            {
                new (sStorage) Self();
                sCount.fetch_add(-kNoInstance);
            }
        }
        InterfaceRef<IAudioGenerator> reference(static_cast<IAudioGenerator*>(Get()));
        sCount.fetch_sub(1);
        return reference;
    }

    static void AddRef() noexcept { sCount.fetch_add(1); }

    static void Release()
    {
        if (sCount.fetch_sub(1) == 1)
        {
            Qel::CriticalSectionLock lock(GetLock());
            int32_t expected = 0;
            if (sCount.compare_exchange_strong(expected, kNoInstance))
            {
                Get()->~Self();
                std::memset(sStorage, 0, sizeof(sStorage));
            }
        }
    }

    static int32_t GetCount() noexcept { return sCount.load(); }

private:
    static Self* Get() noexcept { return std::launder(reinterpret_cast<Self*>(sStorage)); }

    // Created on first use; the loser of an install race deletes its own.
    static Qel::CriticalSection& GetLock()
    {
        Qel::CriticalSection* lock = sLock.load();
        if (lock == nullptr)
        {
            auto* created = new Qel::CriticalSection();
            if (sLock.compare_exchange_strong(lock, created))
            {
                lock = created;
            }
            else
            {
                delete created;
            }
        }
        return *lock;
    }

    // Deletes the installed lock when the library is unloaded.
    struct LockOwner
    {
        ~LockOwner() { delete sLock.exchange(nullptr); }
    };

    // Sequentially consistent: the count publishes the constructed instance
    // and orders the acquirers against the final swap.
    static inline std::atomic<int32_t> sCount{kNoInstance};
    static inline std::atomic<Qel::CriticalSection*> sLock{nullptr};
    static inline LockOwner sLockOwner;
    alignas(Self) static inline unsigned char sStorage[sizeof(Self)] = {};
};

// Counting and QueryInterface of one silent class.
template <class Self, AudioChannelType kChannelType>
class SilentRendererOf : public SilentRenderer
{
public:
    void AddRef() override { SilentInstance<Self>::AddRef(); }
    void Release() override { SilentInstance<Self>::Release(); }
    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        return InterfaceTable<Self, IAudioGenerator, IAudioGeneratorPrivate, ICachedAudioGenerator>::Query(
            static_cast<Self*>(this), inID, outObject);
    }
    AudioChannelType GetChannelType() override { return kChannelType; }
};

} // namespace Detail

} // namespace VL
