#pragma once

#include "AudioBuffer/AudioSubBuffer.h"
#include "ObjectModel.h"

namespace VL
{

// A scratch sub-buffer view, shared like StackAudioBuffer by the renderers at
// one nesting position. Its channel table is made once when declared, so
// assigning it to a buffer while rendering allocates nothing.
class StackAudioSubBuffer : public Detail::RefCountedObject<StackAudioSubBuffer, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x3BAB6CE7, 0x51DF, 0x487C, {0xBC, 0x4C, 0x0B, 0x99, 0xEC, 0x01, 0xF9, 0xED}};

    // Reports "!mLocked" when already locked; locks anyway.
    void Lock();
    // Reports "mLocked" when not locked; unlocks anyway.
    void Unlock();
    bool IsLocked() const noexcept { return mLocked; }

    AudioSubBuffer& GetBuffer() noexcept { return mBuffer; }

private:
    AudioSubBuffer mBuffer;
    bool mLocked = false;
};

} // namespace VL
