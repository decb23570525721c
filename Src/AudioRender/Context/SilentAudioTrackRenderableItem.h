#pragma once

#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"

namespace VL
{

// The item that fills gaps and both ends of a track: renders silence.
class SilentAudioTrackRenderableItem
    : public Detail::RefCountedObject<SilentAudioTrackRenderableItem, IAudioGenerator,
                                      AudioTrackRenderableItemMixin>
{
public:
    static constexpr InterfaceID kIID{
        0x9FB849E5, 0xB55C, 0x4047, {0x84, 0x75, 0x73, 0xB4, 0x86, 0xDA, 0xE7, 0xD8}};

    // A new silent item with the same placement.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange&, bool) override {}
    // Zeroes the buffer, which marks it silent.
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // An empty span still covers one frame, so that every track time falls
    // into an item; the end is not moved.
    void EnsureOneFrame() noexcept;
};

} // namespace VL
