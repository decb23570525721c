/*
 * Turns a pan processor type into a newly made panner, handed back through an out pointer with a
 * result code. Two entry points split the types between them: one covers pass-through, mono,
 * stereo and 5.1 outputs and takes a parameter list, the other covers 16-channel outputs and takes
 * an input channel assignment. Both reject a null out pointer, then switch on the type and leave
 * construction and Init to Detail::CreateAndInit. They share no state, so calls need no particular
 * order.
 */
#include "VorelFactory.h"

#include "AudioRender/Panner/AudioPanner51To16Channel.h"
#include "AudioRender/Panner/AudioPanner51ToMono.h"
#include "AudioRender/Panner/AudioPanner51ToStereo.h"
#include "AudioRender/Panner/AudioPannerMonoTo16Channel.h"
#include "AudioRender/Panner/AudioPannerMonoTo51.h"
#include "AudioRender/Panner/AudioPannerMonoToStereo.h"
#include "AudioRender/Panner/AudioPannerNone.h"
#include "AudioRender/Panner/AudioPannerStereoTo16Channel.h"
#include "AudioRender/Panner/AudioPannerStereoTo51.h"
#include "AudioRender/Panner/AudioPannerStereoToMono.h"
#include "AudioRender/Panner/AudioPannerStereoToStereo.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Panner/VorelFactoryPanners";
} // namespace

namespace VL::VorelFactory
{

// The 16-channel types are not handled here and come back as kResultNotSupported; they need
// CreateDirectAudioPanProcessorRenderer.
int CreateAudioPanProcessorRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                    const FrameRate& inSampleRate, PanProcessorType inType,
                                    const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                                    InterfaceRef<IAudioPanProcessor>* outPanProcessor)
{
    // Checked here too, for the types that make nothing.
    VL_REQUIRE(outPanProcessor != nullptr, kReportedSource, __LINE__);
    // The contract report above does not replace this test: it returns before the switch, so no
    // case sees a null out pointer.
    if (outPanProcessor == nullptr)
    {
        return kResultNotSupported;
    }
    switch (inType)
    {
    // The cast below ties the two enums together: renumbering either one would silently pick a
    // wrong layout. Context, rate and parameters are not passed on.
    case kPanProcessorType_NoneMono:
    case kPanProcessorType_NoneStereo:
    case kPanProcessorType_None51:
    case kPanProcessorType_None16Channel:
        // The type values 0 to 3 are the layouts' own values.
        return Detail::CreateAndInit<AudioPannerNone>(outPanProcessor, static_cast<AudioChannelType>(inType));
    case kPanProcessorType_StereoToStereo:
        return Detail::CreateAndInit<AudioPannerStereoToStereo>(outPanProcessor, inContext, inSampleRate,
                                                                inParams);
    case kPanProcessorType_MonoToStereo:
        return Detail::CreateAndInit<AudioPannerMonoToStereo>(outPanProcessor, inContext, inSampleRate,
                                                              inParams);
    // The fold-downs to mono and from 5.1 get no parameter list, so whatever the caller put in
    // inParams has no effect for them.
    case kPanProcessorType_StereoToMono:
        return Detail::CreateAndInit<AudioPannerStereoToMono>(outPanProcessor, inContext, inSampleRate);
    // The rate is not checked here: SurroundPanner::Init answers a rate that is zero, negative or
    // not finite with kResultNotSupported, the same code as an unknown type.
    case kPanProcessorType_MonoTo51:
        return Detail::CreateAndInit<AudioPannerMonoTo51>(outPanProcessor, inContext, inSampleRate, inParams);
    case kPanProcessorType_StereoTo51:
        return Detail::CreateAndInit<AudioPannerStereoTo51>(outPanProcessor, inContext, inSampleRate,
                                                            inParams);
    case kPanProcessorType_51ToMono:
        return Detail::CreateAndInit<AudioPanner51ToMono>(outPanProcessor, inContext, inSampleRate);
    case kPanProcessorType_51ToStereo:
        return Detail::CreateAndInit<AudioPanner51ToStereo>(outPanProcessor, inContext, inSampleRate);
    // Nothing is written to *outPanProcessor on this path, so a caller must go by the result and
    // not by the pointer.
    default:
        return kResultNotSupported;
    }
}

// The assignment is handed to the panner as given; neither its length nor its channel numbers are
// looked at here.
int CreateDirectAudioPanProcessorRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                          const FrameRate& inSampleRate, PanProcessorType inType,
                                          const std::vector<unsigned int>& inInputChannelAssignment,
                                          InterfaceRef<IAudioPanProcessor>* outPanProcessor)
{
    // Checked here too, for the types that make nothing.
    VL_REQUIRE(outPanProcessor != nullptr, kReportedSource, __LINE__);
    if (outPanProcessor == nullptr)
    {
        return kResultNotSupported;
    }
    switch (inType)
    {
    // The three cases differ in the input layout alone and take the same arguments.
    case kPanProcessorType_MonoTo16Channel:
        return Detail::CreateAndInit<AudioPannerMonoTo16Channel>(outPanProcessor, inContext, inSampleRate,
                                                                 inInputChannelAssignment);
    case kPanProcessorType_StereoTo16Channel:
        return Detail::CreateAndInit<AudioPannerStereoTo16Channel>(outPanProcessor, inContext, inSampleRate,
                                                                   inInputChannelAssignment);
    case kPanProcessorType_51To16Channel:
        return Detail::CreateAndInit<AudioPanner51To16Channel>(outPanProcessor, inContext, inSampleRate,
                                                               inInputChannelAssignment);
    // Types served by the other function end here too: kPanProcessorType_MonoTo51, for example,
    // gives kResultNotSupported.
    default:
        return kResultNotSupported;
    }
}

} // namespace VL::VorelFactory
