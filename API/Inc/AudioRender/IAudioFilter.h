#pragma once

#include "Ferro/ParamValue.h"
#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// An audio effect, implemented by the host. The engine calls only the
/// operations marked below; the reserved slots keep their positions so that
/// the table matches the host's, and an implementation may leave them doing
/// nothing. Processing and the setting of parameters are called on the render
/// thread of the graph and must not block; cloning happens while graphs are
/// built.
class IAudioFilter : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x198ACD0D, 0x8B4B, 0x4DD3, {0x9A, 0x44, 0x57, 0xE6, 0xF4, 0x18, 0xDE, 0x90}};

    /// Slots 4 to 20: not called by the engine.
    virtual void Reserved4() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved5() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved6() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved7() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved8() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved9() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved10() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved11() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved12() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved13() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved14() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved15() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved16() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved17() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved18() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved19() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved20() {}

    /// Slot 21: sets effect parameter inIndex.
    virtual void SetParameter(unsigned int inIndex, float inValue) = 0;
    /// Slot 22: the current value of effect parameter inIndex.
    virtual float GetParameter(unsigned int inIndex) = 0;
    /// Slot 23: the effect's description of parameter inIndex, passed through
    /// unchanged by AudioFilterControl.
    virtual Ferro::ParamQueryResult QueryParameter(unsigned int inIndex) = 0;

    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved24() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved25() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved26() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved27() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved28() {}

    /// Slot 29: an independent instance with the same settings.
    virtual InterfaceRef<IAudioFilter> Clone() = 0;

    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved30() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved31() {}

    /// Slot 32: true when the effect keeps state between blocks.
    virtual bool IsStateful() = 0;
    /// Slot 33: called once before processing with the largest block (frames)
    /// and the rate.
    virtual void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) = 0;
    /// Slot 34: processes the buffer's current length in place.
    virtual void Process(AudioBuffer& ioBuffer) = 0;

    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void Reserved35() {}

    /// Slot 36: called once when the renderer is destroyed, before it releases
    /// the effect.
    virtual void Terminate() = 0;
};

} // namespace VL
