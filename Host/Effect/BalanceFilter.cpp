/*
 * Scales one channel of a stereo block in place, by a gain worked out from an atomic position that
 * is loaded once, so a change made mid-block waits for the next.
 */
#include "Host/Effect/BalanceFilter.h"

#include <algorithm>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{

void BalanceFilter::SetParameter(unsigned int inIndex, float inValue)
{
    if (inIndex == 0)
    {
        mPosition.store(std::clamp(inValue, -1.0f, 1.0f), std::memory_order_relaxed);
    }
}

float BalanceFilter::GetParameter(unsigned int inIndex)
{
    return inIndex == 0 ? mPosition.load(std::memory_order_relaxed) : 0.0f;
}

InterfaceRef<IAudioFilter> BalanceFilter::Clone()
{
    // The copy starts at the current position; later changes to either filter don't reach the
    // other.
    return InterfaceRef<IAudioFilter>(Kit::MakeRef<BalanceFilter>(GetParameter(0)).Get());
}

void BalanceFilter::Process(AudioBuffer& ioBuffer)
{
    const float position = mPosition.load(std::memory_order_relaxed);
    if (ioBuffer.GetNumChannels() != 2 || position == 0.0f)
    {
        return;
    }
    const unsigned int side = position > 0.0f ? 0 : 1; // the channel that is lowered
    // The constructor doesn't clamp, so the min keeps the gain from going negative: 0.25 gives
    // 0.75, 1.5 gives 0.
    const float gain = 1.0f - std::min(1.0f, position > 0.0f ? position : -position);
    float* samples = ioBuffer.GetChannel(side);
    for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
    {
        samples[i] *= gain;
    }
}

} // namespace VL::Host
