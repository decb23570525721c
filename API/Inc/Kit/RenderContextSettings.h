#pragma once

/// @file
/// Named settings for creating a render context.

#include <string>

#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/Prefetcher.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// What VorelFactory::CreateAudioRenderContext takes, by name. Only the rate
/// and the largest block have no default:
///
///     Kit::RenderContextSettings settings;
///     settings.mSampleRate = FrameRate(48000.0);
///     settings.mMaxFrames = 1024;
///     InterfaceRef<IAudioRenderContext> context;
///     Kit::CreateRenderContext(settings, &context);
struct RenderContextSettings
{
    /// The rate the graph renders at; required (positive and finite). The
    /// context itself has no rate: it sets the default update interval.
    FrameRate mSampleRate;
    /// The largest block, in frames, any Render of the graph is asked for;
    /// required (not 0).
    unsigned int mMaxFrames = 0;
    /// True for playback that must keep pace (live mutes, meters, read-ahead
    /// from the prefetch queue); false for offline renders.
    bool mIsRealtime = false;
    /// Frames between parameter (automation) evaluations; 0 gives 256 frames
    /// at 48 kHz and the same time, rounded, at other rates.
    unsigned int mUpdateInterval = 0;
    /// How automated gains move inside an update interval: held (kStepped,
    /// what the factory's plain form gives) or along lines (kLinear).
    AutomationSmoothing mSmoothing = AutomationSmoothing::kStepped;
    /// Recording: whether a record range is armed, and the range.
    bool mRecordEnabled = false;
    /// Start of the record range.
    TickTime mRecordStart;
    /// End of the record range.
    TickTime mRecordEnd;
    /// Handed to the renderers as the render's reference time.
    TickTime mReferenceTime;
    /// The host's read-ahead description; it must outlive the context. Empty:
    /// a library-wide one that never asks for read-ahead, enough for offline
    /// renders and for sources in memory.
    Prefetcher* mPrefetcher = nullptr;
    /// The context's name.
    std::string mName = "Vorel";
    /// Handed to the parameters of the faders, panners, filters and sends
    /// built in the context (IRenderableAudioComponentParam::Prepare).
    bool mFaderFlag = false;
    /// For the panners' parameters.
    bool mPannerFlag = false;
    /// For the filters' parameters.
    bool mFilterFlag = false;
    /// For the sends' parameters.
    bool mSendFlag = false;
};

/// The update interval inSettings gives: mUpdateInterval, or its default at
/// mSampleRate when 0.
VOREL_API unsigned int GetUpdateInterval(const RenderContextSettings& inSettings);

/// Creates a render context from inSettings (VorelFactory::CreateAudioRenderContext
/// with the named fields in their places) and returns its result. Throws
/// std::invalid_argument, naming the field, when the rate is not positive and
/// finite or the largest block is 0. On the thread that builds the graph.
VOREL_API int CreateRenderContext(const RenderContextSettings& inSettings,
                                  InterfaceRef<IAudioRenderContext>* outContext);

} // namespace VL::Kit
