#include "AudioRender/Context/StackAudioBuffer.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/StackAudioBuffer";
} // namespace

namespace VL
{

StackAudioBuffer::StackAudioBuffer() : mBuffer(16, true) {}

void StackAudioBuffer::Lock()
{
    VL_REQUIRE(!mLocked, kReportedSource, 58);
    mLocked = true;
}

void StackAudioBuffer::Unlock()
{
    VL_REQUIRE(mLocked, kReportedSource, 67);
    mLocked = false;
}

} // namespace VL
