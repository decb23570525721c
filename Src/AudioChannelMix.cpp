#include "AudioChannelMix.h"

#include <algorithm>
#include <cstring>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioChannelMixKernels.h"
#include "Contract.h"

namespace VL::AudioChannelMix
{

namespace
{

// Process-wide, plain: the host sets it while nothing renders.
unsigned int s51MixdownType = 1;

// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioChannelMix";

// A host can hand over buffers of other layouts or a destination shorter than
// the source; those would read or write past the channel tables or the
// samples. Checked once per call: a report, then nothing is written.
bool Fits(const AudioBuffer& inSource, unsigned int inSourceChannels, const AudioBuffer& outDestination,
          unsigned int inDestinationChannels)
{
    const bool sourceLayout = inSource.GetNumChannels() >= inSourceChannels;
    const bool destinationLayout = outDestination.GetNumChannels() >= inDestinationChannels;
    const bool length = inSource.GetNumFrames() <= outDestination.GetMaxFrames();
    VL_REQUIRE(sourceLayout, kReportedSource, __LINE__);
    VL_REQUIRE(destinationLayout, kReportedSource, __LINE__);
    VL_REQUIRE(length, kReportedSource, __LINE__);
    return sourceLayout && destinationLayout && length;
}

// Both flags set: the four-wide constants; otherwise the per-sample ones.
// Either set runs four frames per step: each output frame depends on its own
// input frame only, so the grouping changes no bit. (Left to the compiler, the
// per-frame loops of the folds that read five or six channels into two stayed
// scalar: they need more run-time overlap checks than it is willing to emit.)
void RunFold(Detail::Fold inFold, const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    if (!Fits(inSource, Detail::GetFoldSourceChannels(inFold), outDestination,
              Detail::GetFoldDestinationChannels(inFold)))
    {
        return;
    }
    const Detail::FoldConstants constants = inSource.IsAligned() && outDestination.IsAligned()
                                                ? Detail::FoldConstants::kFourWide
                                                : Detail::FoldConstants::kPerSample;
    Detail::FoldSSE2(inFold, constants, inSource.GetChannels(), outDestination.GetChannels(),
                     inSource.GetNumFrames());
    outDestination.ClearSilent();
}

MixFunction MixdownToMono()
{
    switch (s51MixdownType)
    {
    case 1:
        return &ACM51FrontToMono;
    case 2:
        return &ACM51FrontRearToMono;
    case 4:
        return &ACM51FrontRearLFEToMono;
    default:
        return &ACM51FrontLFEToMono;
    }
}

MixFunction MixdownToStereo()
{
    switch (s51MixdownType)
    {
    case 1:
        return &ACM51FrontToStereo;
    case 2:
        return &ACM51FrontRearToStereo;
    case 4:
        return &ACM51FrontRearLFEToStereo;
    default:
        return &ACM51FrontLFEToStereo;
    }
}

constexpr const char* kGetMixFunction = "VL::AudioChannelMix::GetMixFunction";

// None and Any name no layout. Each place that reports them keeps its own flag
// for not showing the assertion again: kSite tells the source's from the
// destination's.
template <int kSite>
MixFunction RejectUnnamedLayout(AudioChannelType inType)
{
    if (inType == kAudioChannelType_None)
    {
        VL_ASSERT_MSG_AT(false, "Channel type None cannot be used in AudioChannelMix::GetMixFunction\n",
                         kReportedSource, kGetMixFunction);
    }
    else
    {
        VL_ASSERT_MSG_AT(false, "Channel type Any cannot be used in AudioChannelMix::GetMixFunction\n",
                         kReportedSource, kGetMixFunction);
    }
    return nullptr;
}

} // namespace

void ACMSame(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    // The copy runs over the destination's channels and length.
    const bool sourceLayout = inSource.GetNumChannels() >= outDestination.GetNumChannels();
    const bool length = outDestination.GetNumFrames() <= inSource.GetMaxFrames();
    VL_REQUIRE(sourceLayout, kReportedSource, __LINE__);
    VL_REQUIRE(length, kReportedSource, __LINE__);
    if (!sourceLayout || !length)
    {
        return;
    }
    outDestination.CopyFrom(inSource);
}

void ACMMonoToStereoDefault(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    if (!Fits(inSource, 1, outDestination, 2))
    {
        return;
    }
    const float* mono = inSource.GetChannel(0);
    float* left = outDestination.GetChannel(0);
    float* right = outDestination.GetChannel(1);
    const unsigned int frames = inSource.GetNumFrames();
    for (unsigned int i = 0; i < frames; ++i)
    {
        left[i] = mono[i];
        right[i] = mono[i];
    }
    outDestination.ClearSilent();
}

void ACMStereoToMonoDefault(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::kStereoToMono, inSource, outDestination);
}

void ACM51FrontToMono(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontToMono, inSource, outDestination);
}

void ACM51FrontToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontToStereo, inSource, outDestination);
}

void ACM51FrontRearToMono(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontRearToMono, inSource, outDestination);
}

void ACM51FrontRearToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontRearToStereo, inSource, outDestination);
}

void ACM51FrontLFEToMono(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontLFEToMono, inSource, outDestination);
}

void ACM51FrontLFEToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontLFEToStereo, inSource, outDestination);
}

void ACM51FrontRearLFEToMono(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontRearLFEToMono, inSource, outDestination);
}

void ACM51FrontRearLFEToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    RunFold(Detail::Fold::k51FrontRearLFEToStereo, inSource, outDestination);
}

void ACM16ChannelTo51(const AudioBuffer& inSource, AudioBuffer& outDestination)
{
    // The source's length, never more than the destination holds. Channels the
    // source lacks (a copy chosen for 1 -> 4, say) get silence rather than a
    // read past the source's channel table.
    const unsigned int frames = std::min(inSource.GetNumFrames(), outDestination.GetMaxFrames());
    const bool silent = inSource.IsSilent();
    for (unsigned int k = 0; k < outDestination.GetNumChannels(); ++k)
    {
        float* destination = outDestination.GetChannel(k);
        if (silent || k >= inSource.GetNumChannels())
        {
            std::memset(destination, 0, sizeof(float) * frames);
        }
        else
        {
            std::memcpy(destination, inSource.GetChannel(k), sizeof(float) * frames);
        }
    }
    outDestination.ClearSilent();
}

void Set51MixdownType(unsigned int inType)
{
    s51MixdownType = inType;
}

MixFunction GetMixFunction(AudioChannelType inSource, AudioChannelType inDestination)
{
    switch (inSource)
    {
    case kAudioChannelType_Mono:
    case kAudioChannelType_Stereo:
        switch (inDestination)
        {
        case kAudioChannelType_Mono:
            return inSource == kAudioChannelType_Mono ? &ACMSame : &ACMStereoToMonoDefault;
        case kAudioChannelType_Stereo:
            return inSource == kAudioChannelType_Mono ? &ACMMonoToStereoDefault : &ACMSame;
        case kAudioChannelType_None:
        case kAudioChannelType_Any:
            return RejectUnnamedLayout<1>(inDestination);
        default:
            return nullptr;
        }
    case kAudioChannelType_51:
        switch (inDestination)
        {
        case kAudioChannelType_Mono:
            return MixdownToMono();
        case kAudioChannelType_Stereo:
            return MixdownToStereo();
        case kAudioChannelType_51:
            return &ACMSame;
        default:
            return nullptr;
        }
    case kAudioChannelType_16Channel:
        switch (inDestination)
        {
        case kAudioChannelType_Mono:
        case kAudioChannelType_Stereo:
        case kAudioChannelType_51:
            return &ACM16ChannelTo51;
        case kAudioChannelType_16Channel:
            return &ACMSame;
        default:
            return nullptr;
        }
    case kAudioChannelType_None:
    case kAudioChannelType_Any:
        return RejectUnnamedLayout<0>(inSource);
    default:
        return nullptr;
    }
}

MixFunction GetMixFunctionByChannels(unsigned int inSourceChannels, int inDestinationChannels)
{
    const bool knownDestination = inDestinationChannels == 1 || inDestinationChannels == 2 ||
                                  inDestinationChannels == 6 || inDestinationChannels == 16;
    switch (inSourceChannels)
    {
    case 1:
    case 2:
        if (!knownDestination)
        {
            return &ACM16ChannelTo51;
        }
        if (inDestinationChannels == 1)
        {
            return inSourceChannels == 1 ? &ACMSame : &ACMStereoToMonoDefault;
        }
        if (inDestinationChannels == 2)
        {
            return inSourceChannels == 1 ? &ACMMonoToStereoDefault : &ACMSame;
        }
        return nullptr;
    case 6:
        switch (inDestinationChannels)
        {
        case 1:
            return MixdownToMono();
        case 2:
            return MixdownToStereo();
        case 6:
            return &ACMSame;
        case 16:
            return nullptr;
        default:
            return &ACM16ChannelTo51;
        }
    case 16:
        return inDestinationChannels == 16 ? &ACMSame : &ACM16ChannelTo51;
    default:
        return nullptr;
    }
}

} // namespace VL::AudioChannelMix
