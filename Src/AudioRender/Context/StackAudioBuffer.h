#pragma once

#include "AudioBuffer/AudioBuffer.h"
#include "ObjectModel.h"

namespace VL
{

// A scratch buffer owning its samples, shared by the renderers at one nesting
// position of a graph (see TempBufferPool). The lock flag catches two users of
// the buffer at once on the render thread; it is not atomic.
class StackAudioBuffer : public Detail::RefCountedObject<StackAudioBuffer, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x70A8D726, 0x1E51, 0x4FB5, {0xBE, 0x48, 0x71, 0x81, 0x7D, 0x8B, 0xB2, 0x4E}};

    StackAudioBuffer();

    // Reports "!mLocked" when already locked; locks anyway.
    void Lock();
    // Reports "mLocked" when not locked; unlocks anyway.
    void Unlock();
    bool IsLocked() const noexcept { return mLocked; }

    AudioBuffer& GetBuffer() noexcept { return mBuffer; }

private:
    AudioBuffer mBuffer;
    bool mLocked = false;
};

} // namespace VL
