/*
 * Builds a whole render graph through VorelFactory and keeps the track group at its top as the
 * root. The constructor makes the context first, since the parts are created in it, then the clip
 * tracks, the bus, the master and the group, and only then ends construction. Tracks are joined by
 * owner identities: a clip track gets one for its output and one for its send, and the mix tracks
 * list those same identities as the sources of their inlets.
 */
#include "Support/ClipTrackGraph.h"

#include <deque>

#include "Kit/IdentityTimeTransform.h"
#include "Kit/Owner.h"
#include "Vorel.h"

namespace VL::Test
{

namespace
{

// Silence before and after each clip, so that a render reaching past it
// still falls in an item.
constexpr long long kSilenceFrames = 48000;

} // namespace

// mMakeTrack must be set when mTracks is above zero, as calling an empty std::function throws.
// With mTracks at 2 the group receives four tracks: the clip tracks at 0 and 1, the bus at 2 and
// the master at 3.
ClipTrackGraph::ClipTrackGraph(const Settings& inSettings) : mSettings(inSettings)
{
    VorelFactory::CreateAudioRenderContext(mSettings.mMaxFrames, mSettings.mRealtime, false, kTime_Zero,
                                           kTime_Zero, mSettings.mUpdateInterval, kTime_Zero, &mPrefetcher,
                                           Qel::ImmutableString(mSettings.mName), false, false, false, false,
                                           mSettings.mSmoothing, &mContext);
    std::vector<InterfaceRef<IAudioGenerator>> tracks;
    std::vector<InterfaceRef<QelUnknown>> trackOwners;
    std::vector<InterfaceRef<QelUnknown>> sendOwners;
    // Runs parallel to tracks, so each track pushed there needs its entry here, in the same order.
    std::deque<std::vector<DelayDependency>> plans;
    for (unsigned int t = 0; t < mSettings.mTracks; ++t)
    {
        trackOwners.push_back(MakeOwner());
        sendOwners.push_back(MakeOwner());
        tracks.push_back(MakeClipTrack(mSettings.mMakeTrack(t), trackOwners.back(), sendOwners.back()));
        // Two entries, for a track that feeds both the bus, through its send, and the master; the
        // bus and the master get one each.
        plans.push_back({DelayDependency{}, DelayDependency{}});
    }
    const InterfaceRef<QelUnknown> busOwner = MakeOwner();
    tracks.push_back(MakeMixTrack(sendOwners, busOwner));
    // Must come after the bus is made and before the master, whose inlet reads this list: the
    // master then takes the bus along with the clip tracks.
    trackOwners.push_back(busOwner);
    tracks.push_back(MakeMixTrack(trackOwners, MakeOwner()));
    plans.push_back({DelayDependency{}});
    plans.push_back({DelayDependency{}});
    VorelFactory::CreateAudioTrackGroupRenderer(mContext, mSettings.mRate, tracks, plans,
                                                std::vector<TickTime>(tracks.size(), kTime_Zero),
                                                kAudioChannelType_Stereo, MakeOwner(), &mRoot);
    mContext->EndConstruction();
}

InterfaceRef<QelUnknown> ClipTrackGraph::MakeOwner()
{
    return Kit::Owner::Make();
}

InterfaceRef<IAudioPanProcessor> ClipTrackGraph::MakePanner(PanProcessorType inType,
                                                            const std::vector<ParamRef>& inParams)
{
    InterfaceRef<IAudioPanProcessor> panner;
    VorelFactory::CreateAudioPanProcessorRenderer(mContext, mSettings.mRate, inType, inParams, &panner);
    return panner;
}

// Makes both the bus and the master: an inlet gathers what the owners in inSources put out, and a
// mix track without processors plays it. inOwner is the identity by which another inlet can name
// this track.
InterfaceRef<IAudioGenerator>
ClipTrackGraph::MakeMixTrack(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                             const InterfaceRef<QelUnknown>& inOwner)
{
    InterfaceRef<IAudioGenerator> inlet;
    VorelFactory::CreateAudioTrackInletRenderer(mContext, mSettings.mRate, inSources,
                                                kAudioChannelType_Stereo, &inlet);
    InterfaceRef<IAudioGenerator> track;
    VorelFactory::CreateAudioMixTrackRenderer(
        mContext, mSettings.mRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
        MakePanner(kPanProcessorType_NoneStereo), kAudioChannelType_Stereo, &track);
    return track;
}

// Source, clip and item each a level deeper than what holds it, so that none
// shares a scratch buffer with its input.
InterfaceRef<IAudioGenerator> ClipTrackGraph::MakeClipTrack(const Track& inTrack,
                                                            const InterfaceRef<QelUnknown>& inOwner,
                                                            const InterfaceRef<QelUnknown>& inSendOwner)
{
    const FrameRate& rate = mSettings.mRate;
    const TickTime clipEnd(mSettings.mClipFrames, rate);
    // Three levels open together and close one by one, so the source is created at the third, the
    // clip at the second and the item at the first. An unmatched BeginLevel would leave the next
    // track starting too deep.
    mContext->BeginLevel();
    mContext->BeginLevel();
    mContext->BeginLevel();
    InterfaceRef<IAudioGenerator> source;
    VorelFactory::CreateAudioSourceRenderer(mContext, rate, inTrack.mSource, kAudioChannelType_Stereo, -1,
                                            0.0, {}, &source);
    mContext->EndLevel();
    AudioClipChannelMap channels;
    channels.emplace(0, 0);
    channels.emplace(1, 1);
    AudioClipInputMap inputs;
    inputs.emplace(source, channels);
    InterfaceRef<IAudioGenerator> clip;
    VorelFactory::CreateAudioClipRenderer(mContext, rate, inputs, kAudioChannelType_Stereo, inTrack.mInPoint,
                                          1.0f, 1.0, &clip);
    mContext->EndLevel();
    InterfaceRef<IAudioGenerator> item;
    VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
        mContext, rate, clip, {}, 1.0, rate, Kit::IdentityTimeTransform::Make(), kTime_Zero, &item);
    InterfaceRef<IAudioTrackRenderableItem> placed(item);
    placed->SetPlacement(kTime_Zero, clipEnd, kTime_Zero, rate);
    mContext->EndLevel();

    InterfaceRef<IAudioProcessor> fader;
    VorelFactory::CreateAudioFaderRenderer(mContext, rate, {inTrack.mGain, inTrack.mFaderMute}, &fader);
    InterfaceRef<IAudioProcessor> send;
    // Takes inSendOwner and not the track's own owner: that identity is the one the bus lists as a
    // source.
    VorelFactory::CreateAudioSendRenderer(mContext, rate, inSendOwner,
                                          {inTrack.mSendLevel, inTrack.mSendMute},
                                          MakePanner(kPanProcessorType_NoneStereo), &send);
    InterfaceRef<IAudioGenerator> track;
    // The items abut in time order: with mClipFrames at 48000 they cover frames -48000 to 0, 0 to
    // 48000 and 48000 to 96000. The fader precedes the send in the processor list, which makes the
    // send post-fader.
    VorelFactory::CreateAudioClipTrackRenderer(
        mContext, rate,
        {CreateSilentAudioTrackRenderableItem(TickTime(-kSilenceFrames, rate), kTime_Zero, rate), placed,
         CreateSilentAudioTrackRenderableItem(clipEnd, TickTime(mSettings.mClipFrames + kSilenceFrames, rate),
                                              rate)},
        inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {fader, send},
        MakePanner(kPanProcessorType_StereoToStereo, {inTrack.mBalance}), kAudioChannelType_Stereo, &track);
    return track;
}

} // namespace VL::Test
