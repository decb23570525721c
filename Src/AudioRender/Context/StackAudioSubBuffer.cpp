#include "AudioRender/Context/StackAudioSubBuffer.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/StackAudioSubBuffer";
} // namespace

namespace VL
{

void StackAudioSubBuffer::Lock()
{
    VL_REQUIRE(!mLocked, kReportedSource, 58);
    mLocked = true;
}

void StackAudioSubBuffer::Unlock()
{
    VL_REQUIRE(mLocked, kReportedSource, 67);
    mLocked = false;
}

} // namespace VL
