/*
 * Logs what a meter is given under one mutex, so a test can copy the log out while blocks still
 * arrive. Begin does not clear the blocks, so they add up over several runs, and only the last
 * begin time is kept.
 */
#include "Support/RecordingMeterSetter.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

InterfaceRef<RecordingMeterSetter> RecordingMeterSetter::Make()
{
    return InterfaceRef<RecordingMeterSetter>(new RecordingMeterSetter());
}

TickTime RecordingMeterSetter::GetBeginTime() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBeginTime;
}

std::vector<RecordingMeterSetter::Block> RecordingMeterSetter::GetBlocks() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBlocks;
}

void RecordingMeterSetter::ReserveBlocks(std::size_t inCount)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBlocks.reserve(inCount);
}

void RecordingMeterSetter::Begin(TickTime inReferenceTime)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBeginTime = inReferenceTime;
    // Counted after the time is stored, so a test that sees the new count gets this time or a
    // later one.
    mBeginCount.fetch_add(1);
}

void RecordingMeterSetter::Meter(AudioBuffer& ioBuffer)
{
    Block block;
    block.mNumFrames = ioBuffer.GetNumFrames();
    block.mNumChannels = ioBuffer.GetNumChannels();
    block.mFirstSample = block.mNumFrames > 0 && block.mNumChannels > 0 ? ioBuffer.GetChannel(0)[0] : 0.0f;
    block.mIsSilent = ioBuffer.IsSilent();
    std::lock_guard<std::mutex> lock(mMutex);
    mBlocks.push_back(block);
}

} // namespace VL::Test
