#pragma once

// The renderer factory. Each function returns a result code and delivers the
// new object through its last parameter: only on success is the object
// stored there (releasing what it held); on failure it is left as it was.

#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/Prefetcher.h"
#include "Qel/ImmutableString.h"
#include "VorelTypes.h"

namespace VL::VorelFactory
{

// The process-wide silent renderer of a layout: mono, stereo or 5.1.
// Other layouts give kResultNotSupported. Needs no render context.
VOREL_API int CreateSilentRenderer(AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator);

// --- Render context -------------------------------------------------------
// The context of one graph, created before any of its renderers. inMaxFrames
// is the largest block any Render of the graph is asked for; inUpdateInterval
// the frames between parameter evaluations. inPrefetcher stays the host's and
// must outlive the context. The four flags are handed to the parameters of
// the faders, panners, filters and sends built in this context. A null
// prefetcher or a record range outside the limits of TickTime is reported as
// a contract violation; the context is made all the same.
VOREL_API int CreateAudioRenderContext(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                                       const TickTime& inRecordStart, const TickTime& inRecordEnd,
                                       unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                                       Prefetcher* inPrefetcher, const Qel::ImmutableString& inName,
                                       bool inFaderFlag, bool inPannerFlag, bool inFilterFlag, bool inSendFlag,
                                       InterfaceRef<IAudioRenderContext>* outContext);

} // namespace VL::VorelFactory
