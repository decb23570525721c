#pragma once

/// @file
/// The renderer factory. Each function returns a result code and delivers the
/// new object through its last parameter: only on success is the object
/// stored there (releasing what it held); on failure it is left as it was.
/// A null out-pointer is reported as a broken contract and gives
/// kResultNotSupported, with nothing created.
///
/// Threading: call them on the thread that builds the graph, before the
/// context's EndConstruction, never on a render thread (they allocate). Sample
/// rates are frames per second; times are TickTime.

#include <deque>
#include <vector>

#include "AudioRender/AudioClipChannelMap.h"
#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/DelayDependency.h"
#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioMeterSetter.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/IAudioSource.h"
#include "AudioRender/IAudioTrackRenderableItem.h"
#include "AudioRender/IAudioTransition.h"
#include "AudioRender/IBufferedAudioSource.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "AudioRender/PanProcessorType.h"
#include "AudioRender/Prefetcher.h"
#include "Qel/ImmutableString.h"
#include "VorelTypes.h"

namespace VL::VorelFactory
{

/// The process-wide silent renderer of a layout: mono, stereo or 5.1.
/// Other layouts give kResultNotSupported. Needs no render context.
VOREL_API int CreateSilentRenderer(AudioChannelType inChannelType,
                                   InterfaceRef<IAudioGenerator>* outGenerator);

/// @name Render context
///@{

/// The context of one graph, created before any of its renderers. inMaxFrames
/// is the largest block any Render of the graph is asked for; inUpdateInterval
/// the frames between parameter evaluations. inPrefetcher stays the host's and
/// must outlive the context. The four flags are handed to the parameters of
/// the faders, panners, filters and sends built in this context. A null
/// prefetcher or a record range outside the limits of TickTime is reported as
/// a contract violation; the context is made all the same.
/// Kit::CreateRenderContext takes the same settings by name, with defaults.
VOREL_API int CreateAudioRenderContext(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                                       const TickTime& inRecordStart, const TickTime& inRecordEnd,
                                       unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                                       Prefetcher* inPrefetcher, const Qel::ImmutableString& inName,
                                       bool inFaderFlag, bool inPannerFlag, bool inFilterFlag,
                                       bool inSendFlag, InterfaceRef<IAudioRenderContext>* outContext);
/// The same, choosing how automated gains move inside an update interval
/// (AutomationSmoothing); the form above makes a kStepped context. A value
/// that names no choice gives kResultNotSupported, with nothing created.
VOREL_API int CreateAudioRenderContext(unsigned int inMaxFrames, bool inIsRealtime, bool inRecordEnabled,
                                       const TickTime& inRecordStart, const TickTime& inRecordEnd,
                                       unsigned int inUpdateInterval, const TickTime& inReferenceTime,
                                       Prefetcher* inPrefetcher, const Qel::ImmutableString& inName,
                                       bool inFaderFlag, bool inPannerFlag, bool inFilterFlag,
                                       bool inSendFlag, AutomationSmoothing inSmoothing,
                                       InterfaceRef<IAudioRenderContext>* outContext);

///@}

/// @name Processors
/// Automated parameters are the host's objects; in an offline or nested
/// context each is replaced by the context's shared copy. inContext must be
/// the library's render context (otherwise NullInterfaceException).
///@{

/// Gain (0, a linear factor) and mute switch (1). A list shorter than two gives
/// kResultNotSupported.
VOREL_API int
CreateAudioFaderRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                         const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                         InterfaceRef<IAudioProcessor>* outProcessor);

/// Runs inFilter (NullInterfaceException when empty) unless the bypass switch
/// (parameter 0) is on; parameter i carries effect parameter i - 1.
VOREL_API int
CreateAudioFilterRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                          InterfaceRef<IAudioFilter> inFilter,
                          const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                          InterfaceRef<IAudioProcessor>* outProcessor);

/// Hands every block to inMeterSetter, only in a realtime top-level context;
/// elsewhere the meter does nothing and the setter is not kept.
VOREL_API int CreateAudioMeterRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                       const FrameRate& inSampleRate,
                                       InterfaceRef<IAudioMeterSetter> inMeterSetter,
                                       InterfaceRef<IAudioProcessor>* outProcessor);

/// Taps the track: send level (0) and mute switch (1); pans through
/// inPanProcessor (NullInterfaceException when empty) into a cache published
/// under inOwner for the destination's inlet. A list shorter than two gives
/// kResultNotSupported.
VOREL_API int
CreateAudioSendRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                        InterfaceRef<QelUnknown> inOwner,
                        const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                        InterfaceRef<IAudioPanProcessor> inPanProcessor,
                        InterfaceRef<IAudioProcessor>* outProcessor);

///@}

/// @name Panners
///@{

/// Types 0 to 10. Stereo balance and mono-to-stereo take one parameter (x),
/// the 5.1 panners four (x, y, z, LFE level); a list of another size is
/// reported ("inParams.size() == 1" / "== 4"), and one too short to read gives
/// kResultNotSupported. Other types give kResultNotSupported. The positions x
/// (0 left, 0.5 centre, 1 right), y (0 front, 1 rear) and z (centre share) are
/// taken within 0 ... 1: a value outside is clamped to the nearer end and NaN
/// is the centre, 0.5. The LFE level is a linear gain; NaN plays no LFE.
/// Laws: mono to stereo is constant power (left cos(x pi / 2), right
/// sin(x pi / 2)); stereo to stereo is a balance (below 0.5 the right channel
/// is scaled by sin(pi x), above it the left by sin(pi (1 - x)), the other
/// passes unchanged).
VOREL_API int
CreateAudioPanProcessorRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                PanProcessorType inType,
                                const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                                InterfaceRef<IAudioPanProcessor>* outPanProcessor);

/// Types 11 to 13: input channel i goes to output channel
/// inInputChannelAssignment[i] of a 16-channel output, without gain. Other
/// types give kResultNotSupported; an empty table is reported.
VOREL_API int CreateDirectAudioPanProcessorRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                                    const FrameRate& inSampleRate, PanProcessorType inType,
                                                    const std::vector<unsigned int>& inInputChannelAssignment,
                                                    InterfaceRef<IAudioPanProcessor>* outPanProcessor);

///@}

/// @name Sources
/// inContext must be the library's render context. A null out-pointer is
/// reported ("outGenerator != nullptr") and gives kResultNotSupported, with
/// nothing created or registered.
///@{

// The leaves through which a host's audio enters the graph. Each renders at
// inSampleRate, at which its source must deliver; neither converts rates. A
// block starting before the source's zero gets silence up to it. inChannelIndex
// -1 outputs every channel of the source; any other value outputs that one
// channel as mono. inHostValue is kept and carried into clones, unused. With
// an owner, the context hands out one renderer per owner object: the first
// made for it (the other arguments of later calls are ignored), which Clone
// then returns itself. The item placement is the host's to set through
// IAudioTrackRenderableItem. An empty context is reported and raises
// NullInterfaceException (at once when an owner is given).

/// Reads inSource, whose layout is inChannelType, waiting for it outside
/// realtime rendering. Prefetch without a source raises NullInterfaceException.
VOREL_API int CreateAudioSourceRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                        const FrameRate& inSampleRate,
                                        InterfaceRef<IBufferedAudioSource> inSource,
                                        AudioChannelType inChannelType, int inChannelIndex,
                                        double inHostValue, InterfaceRef<QelUnknown> inOwner,
                                        InterfaceRef<IAudioGenerator>* outGenerator);

/// Reads inSource, asking it for its layout; an empty source reads nothing and
/// reports mono (in single-channel mode its Render then raises
/// NullInterfaceException). In realtime rendering, when the source tells how
/// much of it is readable (IAudioSourceAvailability) and can read ahead
/// (IAsyncAudioSource), blocks come from what it read ahead; prefetches that
/// are not synchronous go to the prefetch queue. Past the available end a
/// block is silent.
VOREL_API int CreateAudioStreamRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                        const FrameRate& inSampleRate, InterfaceRef<IAudioSource> inSource,
                                        int inChannelIndex, double inHostValue,
                                        InterfaceRef<QelUnknown> inOwner,
                                        InterfaceRef<IAudioGenerator>* outGenerator);

/// Plays inInput as media content: a requested time T is read from the content
/// at T x (inContentRate / inSampleRate), plus inStartOffset when inHasOffsets;
/// the part of a block before content time zero is silent. inInput must answer
/// IAudioGeneratorPrivate (NullInterfaceException). With an owner, the
/// renderer registered for it in this context is returned again and the other
/// arguments are ignored. Clone returns the renderer itself.
VOREL_API int CreateAudioContentRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                         const FrameRate& inSampleRate, const FrameRate& inContentRate,
                                         InterfaceRef<IAudioGenerator> inInput, bool inHasOffsets,
                                         const TickTime& inStartOffset, const TickTime& inEndOffset,
                                         InterfaceRef<QelUnknown> inOwner,
                                         InterfaceRef<IAudioGenerator>* outGenerator);

/// The same for a multicamera clip: plays inCameras[selector]. Built in a
/// realtime render outside nested sequences it follows inCameraSelector live
/// (a change takes effect at the next block); elsewhere, and in clones, it
/// plays the camera selected at creation. Prefetch asks every camera for the
/// content from the mapped start to the end offset. An empty camera list is
/// reported ("!inCameras.empty()"); the renderer is made and renders silence,
/// as it does for a selector outside the list.
VOREL_API int CreateAudioContentMulticamRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                                 const FrameRate& inSampleRate,
                                                 const FrameRate& inContentRate,
                                                 const std::vector<InterfaceRef<IAudioGenerator>>& inCameras,
                                                 ObjectPtr<AtomicValue> inCameraSelector, bool inHasOffsets,
                                                 const TickTime& inStartOffset, const TickTime& inEndOffset,
                                                 InterfaceRef<IAudioGenerator>* outGenerator);

/// A clip of inChannelType assembled from inputs: each renders at T plus the
/// time offset into a scratch buffer as wide as the widest input, and its
/// channel map copies input channels into clip channels (the last input in map
/// order wins an output channel). The block is zeroed first unless it has one
/// channel per input. inTimeOffset is multiplied by inOffsetScale, or, when that
/// is 1.0, by the last input's rate over inSampleRate. Pairs naming channels
/// outside the block or the scratch buffer are skipped. Every input must answer
/// IAudioGeneratorPrivate (NullInterfaceException).
VOREL_API int CreateAudioClipRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                      const FrameRate& inSampleRate, const AudioClipInputMap& inInputs,
                                      AudioChannelType inChannelType, const TickTime& inTimeOffset,
                                      float inGain, double inOffsetScale,
                                      InterfaceRef<IAudioGenerator>* outGenerator);

///@}

/// @name Tracks
/// A sequence is built leaves first: clip tracks, then for each mix track an
/// inlet over the owners routed to it and the mix track itself, then the
/// group over all tracks, the master last. inContext must be the library's
/// render context (otherwise NullInterfaceException). A null out-pointer is
/// reported ("outGenerator != nullptr") and gives kResultNotSupported, with
/// nothing created or registered.
///@{

/// A bus, submix or master: inInput (as a rule an inlet) through inProcessors,
/// inPanProcessor (NullInterfaceException when empty), the output's
/// compensating delay and inMute (followed live only in a realtime top-level
/// context, else read once). Publishes its output under inOwner. Each send
/// among the processors and the output take one entry of the delay plan the
/// group hands the track.
VOREL_API int CreateAudioMixTrackRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                          const FrameRate& inSampleRate,
                                          InterfaceRef<IAudioGenerator> inInput,
                                          InterfaceRef<QelUnknown> inOwner, ObjectPtr<AtomicValue> inMute,
                                          const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                          InterfaceRef<IAudioPanProcessor> inPanProcessor,
                                          AudioChannelType inChannelType,
                                          InterfaceRef<IAudioGenerator>* outGenerator);

/// The input of a mix track: adds the caches of the owners in inSources (each
/// must already have registered one; an owner without is ignored) and the
/// renders of the generators in inSources to the buffer it is given.
VOREL_API int CreateAudioTrackInletRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                            const FrameRate& inSampleRate,
                                            const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                            AudioChannelType inChannelType,
                                            InterfaceRef<IAudioGenerator>* outGenerator);

/// The root of a sequence: inTracks in render order (each after every track
/// its inlet mixes; the last is the master), one offset (added to the render
/// time) and one delay plan per track; tracks and offsets of different counts
/// are reported. Registered under inOwner as the sequence's first instance.
/// Without tracks it renders silence.
VOREL_API int CreateAudioTrackGroupRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                            const FrameRate& inSampleRate,
                                            const std::vector<InterfaceRef<IAudioGenerator>>& inTracks,
                                            const std::deque<std::vector<DelayDependency>>& inDependencies,
                                            const std::vector<TickTime>& inOffsets,
                                            AudioChannelType inChannelType, InterfaceRef<QelUnknown> inOwner,
                                            InterfaceRef<IAudioGenerator>* outGenerator);

/// One more use of the sequence registered under inOwner at the current
/// nesting depth: the group itself when it keeps no state, else a full clone
/// while fewer than GetMaxNestableSequenceInstances() instances exist, else
/// the silent renderer of its layout. -1 when no group is registered for
/// inOwner or it was built at another depth. inSampleRate is not used.
VOREL_API int CreateAudioTrackGroupRendererViaCloning(InterfaceRef<IAudioRenderContext> inContext,
                                                      const FrameRate& inSampleRate,
                                                      InterfaceRef<QelUnknown> inOwner,
                                                      InterfaceRef<IAudioGenerator>* outGenerator);

/// A transition item between two clips of a track: renders inInputA and inInputB
/// over the transition (from inTransitionStart, of length inDuration, in track
/// time; the origins are the track times of each input's time zero) and mixes
/// them with the gains inTransition gives at each block's ends, ramped linearly
/// across the block. The host places the item on its track (its start is item
/// time 0). Its layout is inInputA's, or inInputB's when inInputA has none
/// (NullInterfaceException when neither has). Build it one level below its
/// track (BeginLevel), as every item: it takes a scratch buffer while it renders.
VOREL_API int CreateAudioTransitionRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                            const FrameRate& inSampleRate,
                                            InterfaceRef<IAudioTransition> inTransition,
                                            InterfaceRef<IAudioGenerator> inInputA,
                                            InterfaceRef<IAudioGenerator> inInputB,
                                            const TickTime& inInputAOrigin, const TickTime& inInputBOrigin,
                                            const TickTime& inTransitionStart, const TickTime& inDuration,
                                            InterfaceRef<IAudioGenerator>* outGenerator);

/// A clip track: inItems, then inProcessors in signal order and
/// inPanProcessor (NullInterfaceException when empty), which turns
/// inChannelType into the layout of the mix the track feeds.
///
/// The host passes the items complete; the factory fills nothing in. They are
/// laid end to end in time order: each item starts exactly where the one
/// before it ends (no gap, no overlap), the first starts at or before and the
/// last ends after every time rendered or prefetched, so gaps and both ends
/// are silent items (CreateSilentAudioTrackRenderableItem). Each item is also
/// an IAudioGenerator. A list of exactly two items is an empty track and must
/// be two silent items: it renders silence and runs nothing else (no
/// processor, panner, delay or mute). Items out of order, overlapping or
/// leaving a gap, and a two-item list that is not two silent items, are each
/// reported as a broken contract, and the track is built from the list as
/// given: a gap is not filled, and two items still make an empty track.
///
/// Its output is published under inOwner for the inlet that mixes it. In a
/// realtime top-level context the track follows inMute live (non-zero silences
/// it); elsewhere it keeps the value inMute holds now. Times before the first
/// item or after the last render as silence. The track group sets its delays.
VOREL_API int
CreateAudioClipTrackRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                             const std::vector<InterfaceRef<IAudioTrackRenderableItem>>& inItems,
                             InterfaceRef<QelUnknown> inOwner, ObjectPtr<AtomicValue> inMute,
                             const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                             InterfaceRef<IAudioPanProcessor> inPanProcessor, AudioChannelType inChannelType,
                             InterfaceRef<IAudioGenerator>* outGenerator);

///@}

/// @name Track items
/// Clip track items: the clip's generator inInput and its processors (run in
/// vector order over the input, their automation at the clip's own times).
/// inContext must be the library's render context.
///@{

/// Renders in realtime. At an inSpeed other than 1.0 the speed changes by
/// cubic resampling (the pitch follows). inTimeTransform maps render times to
/// the times the processors' automation is evaluated at; an empty one is the
/// identity (automation at the render time). inTimeOffset is added
/// to every requested time. inSecondRate is kept and not used. An input without
/// IAudioGeneratorPrivate raises NullInterfaceException. The item answers
/// IAudioTrackRenderableItem (place it before the track renders); clones are
/// shared within one cloning pass.
VOREL_API int CreateRealtimeAudioClipTrackItemRenderer(
    InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
    InterfaceRef<IAudioGenerator> inInput, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
    double inSpeed, const FrameRate& inSecondRate, InterfaceRef<ITimeTransform> inTimeTransform,
    const TickTime& inTimeOffset, InterfaceRef<IAudioGenerator>* outGenerator);

/// Plays the clip at speed inSpeed, reversed when asked, for renders that need
/// not keep pace (creation in a realtime context is reported). Without
/// inUseTimeScaler a windowed-sinc resampler changes the speed (the pitch
/// follows); with it the installed time scaler keeps the pitch at speed
/// inTimeScalerSpeed and a resampler does the rest. A streaming renderer: it
/// reads on from where its previous render stopped, so render it once, from
/// its start, block after block. Its processors' automation runs on a clock
/// from inParameterBase; reversed play reads backwards from
/// (inEndTime - inParameterBase) x inSpeed / inTimeScalerSpeed. inRenderOffset
/// is added to requested times; inTimeTransform and inUnusedTime are not used.
/// Above a speed of 10 (or NaN) the item is the silent renderer of the input's
/// layout (kResultNotSupported for layouts other than mono, stereo and 5.1).
/// It cannot be cloned and does not prefetch. Reversed, it reads inInput
/// backwards in stretches whose length follows the block size, each stretch
/// forwards: give it an input whose output at a time does not depend on what
/// it rendered before (a source, a clip, a sequence of such clips at speed
/// 1.0), or the result depends on the block size. A varispeed realtime item,
/// a streaming item or a filter with memory inside inInput carries its state
/// from the later stretch into the earlier one.
VOREL_API int CreateTimeAlteredAudioClipTrackItemRenderer(
    InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
    InterfaceRef<IAudioGenerator> inInput, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
    double inSpeed, bool inReversed, bool inUseTimeScaler, InterfaceRef<ITimeTransform> inTimeTransform,
    const TickTime& inRenderOffset, const TickTime& inUnusedTime, double inTimeScalerSpeed,
    const TickTime& inParameterBase, const TickTime& inEndTime, InterfaceRef<IAudioGenerator>* outGenerator);

///@}

} // namespace VL::VorelFactory
