/*
 * Creates render contexts and hands them out through the interface reference the caller passes in.
 * The shorter overload does the creation, forwarding its settings to the concrete class. The
 * longer one checks the automation smoothing mode, delegates to the shorter one and then sets the
 * mode on the new context. Both report the outcome as a result code.
 */
#include "VorelFactory.h"

#include "AudioRender/Context/AudioRenderContext.h"

namespace VL::VorelFactory
{

int CreateAudioRenderContext(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                             const TickTime& inRecordStart, const TickTime& inRecordEnd,
                             unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                             Prefetcher* inPrefetcher, const Qel::ImmutableString& inName, bool inFaderFlag,
                             bool inPannerFlag, bool inFilterFlag, bool inSendFlag,
                             InterfaceRef<IAudioRenderContext>* outContext)
{
    return Detail::CreateAndInit<AudioRenderContext>(
        outContext, inMaxFrames, inIsRealtime, inRecordEnabled, inRecordStart, inRecordEnd, inUpdateInterval,
        inReferenceTime, inPrefetcher, inName, inFaderFlag, inPannerFlag, inFilterFlag, inSendFlag);
}

int CreateAudioRenderContext(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                             const TickTime& inRecordStart, const TickTime& inRecordEnd,
                             unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                             Prefetcher* inPrefetcher, const Qel::ImmutableString& inName, bool inFaderFlag,
                             bool inPannerFlag, bool inFilterFlag, bool inSendFlag,
                             AutomationSmoothing inSmoothing, InterfaceRef<IAudioRenderContext>* outContext)
{
    // Tested before anything is created, so an unsupported mode returns with outContext untouched.
    if (inSmoothing != AutomationSmoothing::kStepped && inSmoothing != AutomationSmoothing::kLinear)
    {
        return kResultNotSupported;
    }
    const int result =
        CreateAudioRenderContext(inMaxFrames, inIsRealtime, inRecordEnabled, inRecordStart, inRecordEnd,
                                 inUpdateInterval, inReferenceTime, inPrefetcher, inName, inFaderFlag,
                                 inPannerFlag, inFilterFlag, inSendFlag, outContext);
    if (!IsFailure(result))
    {
        // Smoothing is not among the creation arguments, so it is set afterwards, through a
        // temporary reference to the concrete class. This must stay behind the success check,
        // since it uses the reference that creation fills.
        InterfaceRef<AudioRenderContext>(*outContext)->SetAutomationSmoothing(inSmoothing);
    }
    return result;
}

} // namespace VL::VorelFactory
