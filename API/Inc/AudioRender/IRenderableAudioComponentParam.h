#pragma once

#include "Ferro/KeyframeBase.h"
#include "Ferro/KeyframeCacheBase.h"
#include "Ferro/ParamValueBase.h"
#include "VorelTypes.h"

namespace VL
{

/// An automated parameter of a processor (gain, mute, bypass, an effect
/// setting, a pan position), implemented by the host: its keyframes and the
/// interpolation between them live there. Processors evaluate it at update
/// points on their render thread; the host may edit it from its own threads.
class IRenderableAudioComponentParam : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xA9553BF0, 0x7CB4, 0x4D89, {0xBB, 0xE3, 0xBD, 0x06, 0x76, 0x81, 0x68, 0x87}};

    /// An independent copy with the keyframes as they are now. inForNewProcessor
    /// is true when a processor is created, false when one is cloned.
    virtual void Clone(InterfaceRef<IRenderableAudioComponentParam>& outClone, bool inForNewProcessor) = 0;
    /// Called once before rendering with the context's update interval (frames
    /// at inSampleRate) and the context's flag for the processor's kind (false
    /// for clones).
    virtual void Prepare(unsigned int inUpdateInterval, FrameRate inSampleRate, bool inFlag) = 0;
    /// Writes the value at inTime into outValue (a Ferro::Keyframe<float> or
    /// Ferro::Keyframe<bool>); may read and refill ioCache, which belongs to the
    /// caller and to this parameter alone.
    virtual void Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                          Ferro::KeyframeBase* outValue) = 0;
    /// The earliest time after inTime at which the value changes; kTime_Max
    /// when it no longer changes.
    virtual void GetNextChange(TickTime& outTime, const TickTime& inTime,
                               Ferro::KeyframeCacheBase* ioCache) = 0;
    /// True while the value is being changed live.
    virtual bool IsLive() = 0;
    /// Hands the parameter a value object through which it pushes its changes.
    virtual void AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool inFlag) = 0;
    /// Called once by each owner when it is destroyed, before it lets go.
    virtual void Detach() = 0;
};

} // namespace VL
