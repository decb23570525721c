/*
 * Guards a scratch buffer with a plain flag; Lock and Unlock must alternate, because the flag does
 * not count nested locks.
 */
#include "AudioRender/Context/StackAudioBuffer.h"

#include "Contract.h"

namespace VL
{

StackAudioBuffer::StackAudioBuffer() : mBuffer(16, true) {}

void StackAudioBuffer::Lock()
{
    VL_REQUIRE(!mLocked, "Src/AudioRender/StackAudioBuffer", 58);
    mLocked = true;
}

void StackAudioBuffer::Unlock()
{
    VL_REQUIRE(mLocked, "Src/AudioRender/StackAudioBuffer", 67);
    mLocked = false;
}

} // namespace VL
