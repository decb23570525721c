/*
 * Guards a scratch view with a plain flag that does not nest: one Unlock frees it however often it
 * was locked.
 */
#include "AudioRender/Context/StackAudioSubBuffer.h"

#include "Contract.h"

namespace VL
{

void StackAudioSubBuffer::Lock()
{
    VL_REQUIRE(!mLocked, "Src/AudioRender/StackAudioSubBuffer", 58);
    mLocked = true;
}

void StackAudioSubBuffer::Unlock()
{
    VL_REQUIRE(mLocked, "Src/AudioRender/StackAudioSubBuffer", 67);
    mLocked = false;
}

} // namespace VL
