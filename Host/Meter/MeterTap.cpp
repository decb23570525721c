/*
 * Forwards the chain's blocks to a held meter, between one Begin and one End for a run from
 * Initialize to Terminate; without a meter all three calls do nothing.
 */
#include "Host/Meter/MeterTap.h"

namespace VL::Host
{

MeterTap::MeterTap(InterfaceRef<IAudioMeterSetter> inMeter) : mMeter(std::move(inMeter)) {}

InterfaceRef<IAudioFilter> MeterTap::Clone()
{
    InterfaceRef<MeterTap> clone = Kit::MakeRef<MeterTap>(InterfaceRef<IAudioMeterSetter>());
    return InterfaceRef<IAudioFilter>(clone.Get());
}

void MeterTap::Initialize(unsigned int, FrameRate)
{
    // A repeated Initialize must not begin again, as Begin may clear levels.
    if (mMeter && !mBegun)
    {
        mMeter->Begin(kTime_Zero);
        mBegun = true;
    }
}

void MeterTap::Process(AudioBuffer& ioBuffer)
{
    if (mMeter)
    {
        mMeter->Meter(ioBuffer);
    }
}

void MeterTap::Terminate()
{
    if (mMeter && mBegun)
    {
        mMeter->End();
        mBegun = false;
    }
}

} // namespace VL::Host
