#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "AudioRender/IAudioMeterSetter.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A host meter for tests: records Begin (with its time), every metered block
// (length, channels, first sample of channel 0, silent flag) and End.
//
//   auto meter = RecordingMeterSetter::Make();
//   VorelFactory::CreateAudioMeterRenderer(context.Get(), rate, meter, &processor);
class RecordingMeterSetter : public Detail::RefCountedObject<RecordingMeterSetter, IAudioMeterSetter>
{
public:
    static constexpr InterfaceID kIID{
        0x2B7E5F10, 0xC4A3, 0x4D61, {0x8E, 0x0F, 0x53, 0x9A, 0x71, 0x2C, 0xB4, 0xD8}};

    struct Block
    {
        unsigned int mNumFrames = 0;
        unsigned int mNumChannels = 0;
        float mFirstSample = 0.0f;
        bool mIsSilent = false;
    };

    static InterfaceRef<RecordingMeterSetter> Make();

    int GetBeginCount() const { return mBeginCount.load(); }
    TickTime GetBeginTime() const;
    int GetEndCount() const { return mEndCount.load(); }
    std::vector<Block> GetBlocks() const;
    // Room for inCount blocks, so that metering them allocates nothing.
    void ReserveBlocks(std::size_t inCount);

    // IAudioMeterSetter
    void Begin(TickTime inReferenceTime) override;
    void Meter(AudioBuffer& ioBuffer) override;
    void End() override { mEndCount.fetch_add(1); }

private:
    mutable std::mutex mMutex;
    TickTime mBeginTime;
    std::vector<Block> mBlocks;
    std::atomic<int> mBeginCount{0};
    std::atomic<int> mEndCount{0};
};

} // namespace VL::Test
