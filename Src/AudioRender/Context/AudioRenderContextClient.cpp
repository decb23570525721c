#include "AudioRender/Context/AudioRenderContextClient.h"

#include "Contract.h"

namespace VL
{

int AudioRenderContextClient::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate)
{
    if (!inContext)
    {
        Detail::ReportContractViolation(Detail::ContractKind::kInput, "inContext != NULL",
                                        "Src/AudioRender/AudioRenderContextClient", 52);
    }
    mContext = InterfaceRef<AudioRenderContext>(inContext);
    mIteration = mContext->GetIteration();
    mLevel = mContext->GetLevel();
    mSampleRate = inSampleRate;
    return kResultSuccess;
}

void AudioRenderContextClient::CopyFrom(const AudioRenderContextClient& inOther)
{
    mContext = inOther.mContext;
    mIteration = inOther.mIteration;
    mLevel = inOther.mLevel;
    mSampleRate = inOther.mSampleRate;
}

void AudioRenderContextClient::DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames)
{
    mContext->DeclareStackBuffer(inNumChannels, inNumFrames, mIteration, mLevel);
}

InterfaceRef<StackAudioBuffer> AudioRenderContextClient::GetStackBuffer(unsigned int inNumChannels) const
{
    return mContext->GetStackBuffer(inNumChannels, mIteration, mLevel);
}

void AudioRenderContextClient::DeclareStackSubBuffer(unsigned int inNumChannels)
{
    mContext->DeclareStackSubBuffer(inNumChannels, mIteration, mLevel);
}

InterfaceRef<StackAudioSubBuffer>
AudioRenderContextClient::GetStackSubBuffer(unsigned int inNumChannels) const
{
    return mContext->GetStackSubBuffer(inNumChannels, mIteration, mLevel);
}

} // namespace VL
