// The graph shape the whole-graph benchmark renders (stereo clip tracks, each
// a clip over a source renderer through a realtime clip track item, a fader
// with steps, a send into a bus and a balance panner; the bus and the clip
// tracks into a master), pinned by a hash of every output sample's bits so
// that reworking the render paths cannot change a single bit of it.

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "Support/AllocationCounter.h"
#include "Support/KeyframedParameter.h"
#include "Support/LockCounter.h"
#include "Support/SignalBufferedAudioSource.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

const FrameRate kRate(48000.0);
constexpr unsigned int kMaxFrames = 512;
constexpr unsigned int kUpdateInterval = 256;
constexpr long long kClipFrames = 4000;
constexpr long long kRenderFrames = 5000;
constexpr unsigned int kTracks = 3;
// Steps off the update grid and inside blocks, so that blocks are cut.
constexpr long long kStepFrames = 700;

// Turns a frame count at the 48000 rate into a time. Negative counts are used too, as for the
// silent item that starts one second before zero.
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

ParamRef Constant(float inValue)
{
    return ParamRef(VL::Test::KeyframedParameter::Make(inValue));
}

// Owners matter here only as identities: the object given to a track or send as its owner is later
// listed among the sources of the mix track that reads it. A parameter object serves because it
// can be asked for its unknown interface.
InterfaceRef<QelUnknown> MakeOwner()
{
    return VL::Test::KeyframedParameter::Make(0.0f)->AsUnknown();
}

// Hands the time back unchanged, so automation of the clip items runs on the track's own time.
class IdentityTime : public Detail::RefCountedObject<IdentityTime, ITimeTransform>
{
public:
    static constexpr InterfaceID kIID{
        0x3F6A1D20, 0x9B47, 0x4E15, {0x8C, 0x02, 0x5D, 0xE1, 0x7A, 0x44, 0xB9, 0x63}};

    TickTime TransformTime(const TickTime& inTime, int) override { return inTime; }
};

class ClipTrackGraphGoldenTest : public ::testing::Test
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }

    InterfaceRef<IAudioPanProcessor> Panner(PanProcessorType inType,
                                            const std::vector<ParamRef>& inParams = {})
    {
        InterfaceRef<IAudioPanProcessor> panner;
        VorelFactory::CreateAudioPanProcessorRenderer(mContext, kRate, inType, inParams, &panner);
        return panner;
    }

    // Builds a track that mixes what other renderers deliver. The inlet finds its inputs by the
    // owners in inSources, so these must be the same objects that were given to the clip tracks or
    // sends; inOwner is the identity under which a later mix can read this one.
    InterfaceRef<IAudioGenerator> MixTrack(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                           const InterfaceRef<QelUnknown>& inOwner)
    {
        InterfaceRef<IAudioGenerator> inlet;
        VorelFactory::CreateAudioTrackInletRenderer(mContext, kRate, inSources, kAudioChannelType_Stereo,
                                                    &inlet);
        InterfaceRef<IAudioGenerator> track;
        VorelFactory::CreateAudioMixTrackRenderer(
            mContext, kRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
            Panner(kPanProcessorType_NoneStereo), kAudioChannelType_Stereo, &track);
        return track;
    }

    InterfaceRef<IAudioGenerator> ClipTrack(unsigned int inTrack, const InterfaceRef<QelUnknown>& inOwner,
                                            const InterfaceRef<QelUnknown>& inSendOwner)
    {
        // Three levels are opened before anything is made and closed one at a time after the
        // source, the clip and the item, so the innermost renderer is built in the deepest level.
        // The begin and end calls must stay balanced, or the fader, send and track would be
        // created at the wrong level.
        mContext->BeginLevel();
        mContext->BeginLevel();
        mContext->BeginLevel();
        InterfaceRef<IAudioGenerator> source;
        VorelFactory::CreateAudioSourceRenderer(
            mContext, kRate, VL::Test::SignalBufferedAudioSource::Make(kRate)->AsBuffered(),
            kAudioChannelType_Stereo, -1, 0.0, {}, &source);
        mContext->EndLevel();
        AudioClipChannelMap channels;
        channels.emplace(0, 0);
        channels.emplace(1, 1);
        AudioClipInputMap inputs;
        inputs.emplace(source, channels);
        InterfaceRef<IAudioGenerator> clip;
        // The time differs per track, 0, 997 and 1994 frames for tracks 0 to 2, so the tracks do
        // not simply add up identical material.
        VorelFactory::CreateAudioClipRenderer(mContext, kRate, inputs, kAudioChannelType_Stereo,
                                              Frames(997 * inTrack), 1.0f, 1.0, &clip);
        mContext->EndLevel();
        InterfaceRef<IAudioGenerator> item;
        VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
            mContext, kRate, clip, {}, 1.0, kRate, InterfaceRef<ITimeTransform>(new IdentityTime()),
            kTime_Zero, &item);
        InterfaceRef<IAudioTrackRenderableItem> placed(item);
        // The clip covers frames 0 to 4000 of a 5000-frame render, which leaves the last 1000
        // frames to the silent item behind it.
        placed->SetPlacement(kTime_Zero, Frames(kClipFrames), kTime_Zero, kRate);
        mContext->EndLevel();

        auto gain = VL::Test::KeyframedParameter::Make(0.0f);
        // Puts keys at 0, 700, 1400 and so on up to 4900. Neighbouring tracks alternate in
        // opposite phase: at frame 700 track 0 drops to 0.6 while track 1 rises to 0.8.
        for (long long step = 0; step * kStepFrames <= kRenderFrames; ++step)
        {
            gain->AddKeyframe(Frames(step * kStepFrames), ((step + inTrack) % 2) == 0 ? 0.8f : 0.6f);
        }
        InterfaceRef<IAudioProcessor> fader;
        VorelFactory::CreateAudioFaderRenderer(mContext, kRate, {ParamRef(gain), Constant(0.0f)}, &fader);
        InterfaceRef<IAudioProcessor> send;
        VorelFactory::CreateAudioSendRenderer(mContext, kRate, inSendOwner, {Constant(0.5f), Constant(0.0f)},
                                              Panner(kPanProcessorType_NoneStereo), &send);
        InterfaceRef<IAudioGenerator> track;
        // Silent items border the clip on both sides, from -48000 to 0 and from 4000 to 52000, so
        // the track has an item for the whole rendered range. The balance is 0.1, 0.4 and 0.7 for
        // tracks 0 to 2.
        VorelFactory::CreateAudioClipTrackRenderer(
            mContext, kRate,
            {CreateSilentAudioTrackRenderableItem(Frames(-48000), kTime_Zero, kRate), placed,
             CreateSilentAudioTrackRenderableItem(Frames(kClipFrames), Frames(kClipFrames + 48000), kRate)},
            inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {fader, send},
            Panner(kPanProcessorType_StereoToStereo, {Constant(0.1f + 0.3f * static_cast<float>(inTrack))}),
            kAudioChannelType_Stereo, &track);
        return track;
    }

    // Makes a fresh context and the whole graph in it. The context has to exist before any
    // renderer is created, and construction is ended only after the group, the last renderer, is
    // in place.
    InterfaceRef<IAudioGenerator> Build(bool inRealtime)
    {
        VorelFactory::CreateAudioRenderContext(
            kMaxFrames, inRealtime, false, kTime_Zero, kTime_Zero, kUpdateInterval, kTime_Zero, &mPrefetcher,
            Qel::ImmutableString("golden"), false, false, false, false, &mContext);
        std::vector<InterfaceRef<IAudioGenerator>> tracks;
        std::vector<InterfaceRef<QelUnknown>> trackOwners;
        std::vector<InterfaceRef<QelUnknown>> sendOwners;
        std::deque<std::vector<DelayDependency>> plans;
        for (unsigned int t = 0; t < kTracks; ++t)
        {
            trackOwners.push_back(MakeOwner());
            sendOwners.push_back(MakeOwner());
            tracks.push_back(ClipTrack(t, trackOwners.back(), sendOwners.back()));
            // Plans run parallel to tracks: two entries for a clip track here, one each for the
            // bus and the master below. A track added to one list needs its plan at the same index
            // in the other.
            plans.push_back({DelayDependency{}, DelayDependency{}});
        }
        const InterfaceRef<QelUnknown> busOwner = MakeOwner();
        // The bus reads the three sends, not the clip tracks. Its own owner then joins the track
        // owners before the master is made, so the master sums three clip tracks and the bus.
        tracks.push_back(MixTrack(sendOwners, busOwner));
        trackOwners.push_back(busOwner);
        tracks.push_back(MixTrack(trackOwners, MakeOwner()));
        plans.push_back({DelayDependency{}});
        plans.push_back({DelayDependency{}});
        InterfaceRef<IAudioGenerator> group;
        VorelFactory::CreateAudioTrackGroupRenderer(mContext, kRate, tracks, plans,
                                                    std::vector<TickTime>(tracks.size(), kTime_Zero),
                                                    kAudioChannelType_Stereo, MakeOwner(), &group);
        mContext->EndConstruction();
        return group;
    }

    // The context is given this object's address. Declared before mContext, it is destroyed after
    // it.
    Prefetcher mPrefetcher;
    InterfaceRef<IAudioRenderContext> mContext;
};

TEST_F(ClipTrackGraphGoldenTest, RendersTheSameBitsAsEverWithoutAllocatingOrLocking)
{
    struct Case
    {
        bool mRealtime;
        unsigned int mBlockSize;
        uint64_t mHash;
    };
    // Realtime and offline rendering must agree bit for bit, so the two rows with 512-frame blocks
    // share a hash. The 300-frame row has its own, since samples are hashed channel by channel
    // within a block: another block size changes their order and with it the hash, even for equal
    // audio.
    const Case cases[] = {
        {false, 512, 0x1d06cebceeee14daull},
        {true, 512, 0x1d06cebceeee14daull},
        {false, 300, 0x2fd3bf9d6e67e65eull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << (c.mRealtime ? "realtime" : "offline") << ", blocks of " << c.mBlockSize);
        InterfaceRef<IAudioGenerator> group = Build(c.mRealtime);
        ASSERT_TRUE(group);
        // Done before the counters exist, so that what preroll allocates or locks is not held
        // against rendering.
        group->Preroll();
        AudioBuffer block;
        block.Init(2, kMaxFrames);
        uint64_t hash = 0xCBF29CE484222325ull;
        std::size_t allocations = 0;
        std::size_t locks = 0;
        bool heard = false;
        for (long long start = 0; start < kRenderFrames; start += c.mBlockSize)
        {
            // The last block is shorter: 392 frames after nine blocks of 512, or 200 after sixteen
            // blocks of 300.
            const auto n =
                static_cast<unsigned int>(std::min<long long>(c.mBlockSize, kRenderFrames - start));
            block.SetNumFrames(n);
            {
                // The counters live just around the render call, which keeps the hashing and the
                // test's own bookkeeping out of the counts.
                VL::Test::AllocationCounter allocationCounter;
                VL::Test::LockCounter lockCounter;
                group->Render(Frames(start), block, false);
                allocations += allocationCounter.GetCount();
                locks += lockCounter.GetCount();
            }
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < n; ++i)
                {
                    const float value = block.GetChannel(ch)[i];
                    // A hash does not tell whether anything sounded, so one non-zero sample is
                    // required as well.
                    heard = heard || value != 0.0f;
                    uint32_t bits = 0;
                    // Hashing the bit pattern tells apart values that compare equal, such as 0.0
                    // and -0.0.
                    std::memcpy(&bits, &value, sizeof(bits));
                    hash = (hash ^ bits) * 0x100000001B3ull;
                }
            }
        }
        EXPECT_TRUE(heard);
        // A mismatch prints the computed hash in hexadecimal, in the form used in the table.
        EXPECT_EQ(hash, c.mHash) << std::hex << "0x" << hash;
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
        // Drops the fixture's context before the next case builds its own, and after the last case
        // before TearDown calls Shutdown.
        mContext = InterfaceRef<IAudioRenderContext>();
    }
}

} // namespace
} // namespace VL
