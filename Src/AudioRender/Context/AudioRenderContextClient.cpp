/*
 * Pins a renderer to the place in the graph where it was set up and fetches the scratch buffers of
 * that place from the context. Init or CopyFrom must run first, since the declare and get calls go
 * through the stored context. Each get call keeps its last result and asks the context again when
 * the generation or channel count differs.
 */
#include "AudioRender/Context/AudioRenderContextClient.h"

#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioRenderContextClient";
} // namespace

namespace VL
{

int AudioRenderContextClient::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate)
{
    if (!inContext)
    {
        Detail::ReportContractViolation(Detail::ContractKind::kInput, "inContext != NULL", kReportedSource,
                                        52);
    }
    mContext = InterfaceRef<AudioRenderContext>(inContext);
    // A snapshot: levels or iterations the context enters later do not move this client.
    mIteration = mContext->GetIteration();
    mLevel = mContext->GetLevel();
    mSampleRate = inSampleRate;
    // An entry kept from an earlier context could match the new one's generation by chance and
    // return the wrong buffer.
    mLastStackBuffer = {};
    mLastStackSubBuffer = {};
    return kResultSuccess;
}

void AudioRenderContextClient::CopyFrom(const AudioRenderContextClient& inOther)
{
    mContext = inOther.mContext;
    mIteration = inOther.mIteration;
    mLevel = inOther.mLevel;
    mSampleRate = inOther.mSampleRate;
    mLastStackBuffer = {};
    mLastStackSubBuffer = {};
}

void AudioRenderContextClient::DeclareStackBuffer(unsigned int inNumChannels, unsigned int inNumFrames)
{
    mContext->DeclareStackBuffer(inNumChannels, inNumFrames, mIteration, mLevel);
}

InterfaceRef<StackAudioBuffer> AudioRenderContextClient::GetStackBuffer(unsigned int inNumChannels) const
{
    const uint64_t generation = mContext->GetScratchGeneration();
    // With 2 channels kept at generation 5, asking for 2 again reuses the entry; 6 channels or
    // generation 6 looks it up. An empty result is kept too.
    if (mLastStackBuffer.mGeneration != generation || mLastStackBuffer.mNumChannels != inNumChannels)
    {
        mLastStackBuffer.mScratch = mContext->GetStackBuffer(inNumChannels, mIteration, mLevel);
        mLastStackBuffer.mNumChannels = inNumChannels;
        mLastStackBuffer.mGeneration = generation;
    }
    return mLastStackBuffer.mScratch;
}

void AudioRenderContextClient::DeclareStackSubBuffer(unsigned int inNumChannels)
{
    mContext->DeclareStackSubBuffer(inNumChannels, mIteration, mLevel);
}

InterfaceRef<StackAudioSubBuffer>
AudioRenderContextClient::GetStackSubBuffer(unsigned int inNumChannels) const
{
    const uint64_t generation = mContext->GetScratchGeneration();
    // This entry is separate from the full buffer's, so alternating between the two kinds evicts
    // neither.
    if (mLastStackSubBuffer.mGeneration != generation || mLastStackSubBuffer.mNumChannels != inNumChannels)
    {
        mLastStackSubBuffer.mScratch = mContext->GetStackSubBuffer(inNumChannels, mIteration, mLevel);
        mLastStackSubBuffer.mNumChannels = inNumChannels;
        mLastStackSubBuffer.mGeneration = generation;
    }
    return mLastStackSubBuffer.mScratch;
}

} // namespace VL
