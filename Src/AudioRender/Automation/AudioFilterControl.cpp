/*
 * Presents one numbered parameter of an audio filter as a float value. Writes go to the filter and
 * to a local copy, and reads come from that copy.
 */
#include "AudioRender/AudioFilterControl.h"

namespace VL
{

AudioFilterControl::AudioFilterControl(InterfaceRef<IAudioFilter> inFilter, unsigned int inIndex)
    : mFilter(std::move(inFilter)), mIndex(inIndex)
{
    mValue = mFilter->GetParameter(mIndex);
}

AudioFilterControl::~AudioFilterControl() = default;

int32_t AudioFilterControl::GetType() const
{
    return Ferro::kParamType_Float;
}

void AudioFilterControl::SetValue(const float& inValue)
{
    mFilter->SetParameter(mIndex, inValue);
    mValue = inValue;
}

float AudioFilterControl::GetValue() const
{
    // A change made directly on the filter does not show here.
    return mValue;
}

Ferro::ParamQueryResult AudioFilterControl::QueryParameter()
{
    return mFilter->QueryParameter(mIndex);
}

ObjectPtr<Ferro::ParamValueBase> AudioFilterControl::Clone() const
{
    return ObjectPtr<Ferro::ParamValueBase>(new AudioFilterControl(mFilter, mIndex));
}

} // namespace VL
