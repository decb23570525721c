#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/IBufferedAudioSource.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "AudioRender/PanProcessorType.h"
#include "AudioRender/Prefetcher.h"

namespace VL::Test
{

// The sequence the whole-graph benchmark renders and its golden test pins,
// built in one place so that the two cannot drift apart: N stereo clip
// tracks, each a clip over a source renderer through a realtime clip track
// item (48000 frames of silence before and after), a fader and a post-fader send
// into a bus, then a balance panner; the bus and the clip tracks into a
// stereo master. What each track plays and its parameters are the caller's.
class ClipTrackGraph
{
public:
    using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

    // One clip track's source and parameters.
    struct Track
    {
        InterfaceRef<IBufferedAudioSource> mSource;
        // Where the clip starts reading its source.
        TickTime mInPoint;
        ParamRef mGain;
        ParamRef mFaderMute;
        ParamRef mSendLevel;
        ParamRef mSendMute;
        // The stereo panner's position: 0 left, 0.5 centre, 1 right.
        ParamRef mBalance;
    };

    struct Settings
    {
        FrameRate mRate{48000.0};
        unsigned int mMaxFrames = 512;
        unsigned int mUpdateInterval = 256;
        bool mRealtime = false;
        AutomationSmoothing mSmoothing = AutomationSmoothing::kStepped;
        std::string mName;
        unsigned int mTracks = 1;
        // Every clip plays from time 0 for this many frames.
        long long mClipFrames = 48000;
        // Called once per track, in order, before the track is built.
        std::function<Track(unsigned int inTrack)> mMakeTrack;
    };

    // Builds the graph and ends construction; GetRoot() is empty when the
    // engine refused a part.
    explicit ClipTrackGraph(const Settings& inSettings);
    ClipTrackGraph(const ClipTrackGraph&) = delete;
    ClipTrackGraph& operator=(const ClipTrackGraph&) = delete;

    // The track group over the clip tracks, the bus and the master.
    const InterfaceRef<IAudioGenerator>& GetRoot() const { return mRoot; }

    // A fresh owner identity for the engine's registries.
    static InterfaceRef<QelUnknown> MakeOwner();

private:
    InterfaceRef<IAudioGenerator> MakeClipTrack(const Track& inTrack, const InterfaceRef<QelUnknown>& inOwner,
                                                const InterfaceRef<QelUnknown>& inSendOwner);
    InterfaceRef<IAudioGenerator> MakeMixTrack(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                               const InterfaceRef<QelUnknown>& inOwner);
    InterfaceRef<IAudioPanProcessor> MakePanner(PanProcessorType inType,
                                                const std::vector<ParamRef>& inParams = {});

    const Settings mSettings;
    // The context points to the prefetcher, the graph to the context:
    // released in reverse order.
    Prefetcher mPrefetcher;
    InterfaceRef<IAudioRenderContext> mContext;
    InterfaceRef<IAudioGenerator> mRoot;
};

} // namespace VL::Test
