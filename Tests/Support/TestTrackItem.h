#pragma once

#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/Prefetcher.h"
#include "ObjectModel.h"

namespace VL::Test
{

// Places any generator (a SignalGenerator, as a rule) on a clip track: the
// item forwards every generator call to it unchanged, so the generator
// records the item-local times the track asks for.
//
//   auto signal = SignalGenerator::Make(kAudioChannelType_Stereo, rate);
//   items.push_back(TestTrackItem::Place(signal, start, end, origin, rate));
//
// It also counts CompleteRecord and, when given a prefetcher, records whether
// its pending flag was set at the last Render.
class TestTrackItem : public Detail::RefCountedObject<TestTrackItem, IAudioGenerator, IAudioGeneratorPrivate,
                                                      IAudioRecordCompletion, AudioTrackRenderableItemMixin>
{
public:
    static constexpr InterfaceID kIID{
        0x3AF33213, 0xA627, 0x4D2E, {0xA2, 0xFF, 0x56, 0x0B, 0xCD, 0xA7, 0xE2, 0x1C}};

    // A placed item over inGenerator (which must answer IAudioGeneratorPrivate
    // for GetChannelType and GetSampleRate).
    static InterfaceRef<TestTrackItem> Make(InterfaceRef<IAudioGenerator> inGenerator);
    static InterfaceRef<IAudioTrackRenderableItem> Place(InterfaceRef<IAudioGenerator> inGenerator,
                                                         const TickTime& inStart, const TickTime& inEnd,
                                                         const TickTime& inOrigin, const FrameRate& inRate);

    void WatchPrefetcher(const Prefetcher* inPrefetcher) { mPrefetcher = inPrefetcher; }
    bool GetPendingSeenAtRender() const { return mPendingSeenAtRender; }
    int GetCompleteRecordCount() const { return mCompleteRecordCount; }
    const InterfaceRef<IAudioGenerator>& GetGenerator() const { return mGenerator; }

    // IAudioGenerator: forwarded. Clone clones the generator and keeps the
    // placement.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return mGenerator->IsStateful(); }
    void Preroll() override { mGenerator->Preroll(); }
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override
    {
        mGenerator->Prefetch(inRange, inSynchronous);
    }
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate: the generator's.
    AudioChannelType GetChannelType() override;
    FrameRate GetSampleRate() override;

    // IAudioRecordCompletion
    void CompleteRecord(const InterfaceRef<QelUnknown>&) override { ++mCompleteRecordCount; }

private:
    TestTrackItem() = default;

    InterfaceRef<IAudioGenerator> mGenerator;
    const Prefetcher* mPrefetcher = nullptr;
    bool mPendingSeenAtRender = false;
    int mCompleteRecordCount = 0;
};

} // namespace VL::Test
