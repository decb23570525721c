/*
 * Creates audio panners through the factory and checks the samples they write, their channel
 * layouts, their clones and the contract reports they raise. The fixture builds constant
 * parameters, creates a panner, runs one parameter update at time zero and supplies buffers filled
 * with a known ramp, after which a test calls Process and inspects the output. Parameters stay in
 * the fixture, so a test can edit one, update the panner again and process another block. Where an
 * exact result is required, floats are compared by bit pattern, against the input, a separately
 * run LFE filter, a mix function or a second panner. The surround panners keep LFE filter history
 * between blocks, so how many blocks each panner has processed matters in their tests.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Panner/AudioPanner51ToMono.h"
#include "AudioRender/Panner/AudioPanner51ToStereo.h"
#include "AudioRender/Panner/AudioPannerMonoTo51.h"
#include "AudioRender/Panner/AudioPannerMonoToStereo.h"
#include "AudioRender/Panner/AudioPannerNone.h"
#include "AudioRender/Panner/AudioPannerStereoTo51.h"
#include "AudioRender/Panner/AudioPannerStereoToMono.h"
#include "AudioRender/Panner/AudioPannerStereoToStereo.h"
#include "AudioRender/Panner/LFEFilter.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::ParamList;
using Test::ParamRef;
using Test::TestRenderContext;

// Passed to the direct factory calls and the same-rate clones. Make does not take it, and the
// reference LFE filters are built with a literal 48000.0, so changing this constant alone does not
// move them.
const FrameRate kRate(48000.0);

// Comparing bits is stricter than comparing floats: 0.0f is 0x00000000 and -0.0f is 0x80000000,
// which == treats as equal. It also lets two NaNs with the same payload match, which == never
// does.
uint32_t Bits(float inValue)
{
    return std::bit_cast<uint32_t>(inValue);
}

// Holds the render context and the parameters of the most recently built panner. Tests go through
// Make rather than the bare factory unless they check a result code, a failure or a special rate.
class AudioPannerTest : public ::testing::Test
{
protected:
    // Parameters with the given constant values, kept for later edits.
    ParamList MakeParams(std::vector<float> inValues)
    {
        // Drops the parameters of the previous call, so mParams[i] refers to parameter i of the
        // latest panner. A test that builds several panners can only edit those of the last one.
        mParams.clear();
        ParamList list;
        for (float value : inValues)
        {
            mParams.push_back(KeyframedParameter::Make(value));
            // The list given to the panner and mParams refer to the same parameter, which is what
            // lets a later SetConstant through mParams reach the panner.
            list.push_back(ParamRef(mParams.back()));
        }
        return list;
    }

    // Returns a panner that has already had one parameter update, so Process can follow directly.
    // The empty default list suits the types that take no parameters.
    InterfaceRef<IAudioPanProcessor> Make(PanProcessorType inType, std::vector<float> inValues = {})
    {
        InterfaceRef<IAudioPanProcessor> panner =
            VL::Test::MakePanner(mContext, inType, MakeParams(std::move(inValues)));
        // Without this the panner would be processed before its parameters had been evaluated by
        // the fixture.
        Update(panner);
        return panner;
    }

    // Has to be called again after a parameter is edited and before the next Process, otherwise
    // the test would not be exercising the new value.
    static void Update(const InterfaceRef<IAudioPanProcessor>& inPanner)
    {
        // The conversion gives an empty reference for panners that own no parameters, such as the
        // pass-through and fixed downmix types, so for those the update is skipped.
        if (InterfaceRef<ParameterOwnerMixin> owner{inPanner})
        {
            owner->UpdateParameters(kTime_Zero);
        }
    }

    // Fills each channel with its own descending ramp, so swapped channels or shifted frames show
    // up as different samples. The ramp also crosses zero, which gives samples of both signs.
    static std::unique_ptr<AudioBuffer> MakeBuffer(unsigned int inChannels, unsigned int inFrames,
                                                   bool inAligned = true)
    {
        // The argument 16 yields a buffer that reports itself aligned and -4 one that does not;
        // FourWideAndPerFramePathsGiveTheSameBits asserts this before relying on it.
        auto buffer = std::make_unique<AudioBuffer>(inAligned ? 16 : -4);
        buffer->Init(inChannels, inFrames);
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            for (unsigned int i = 0; i < inFrames; ++i)
            {
                // For example, channel 0 frame 3 is about 0.1 - 0.09 = 0.01, channel 0 frame 7
                // about 0.1 - 0.21 = -0.11, and channel 1 frame 3 about 0.2 - 0.09 = 0.11.
                buffer->GetChannel(c)[i] = 0.1f * static_cast<float>(c + 1) - 0.03f * static_cast<float>(i);
            }
        }
        return buffer;
    }

    TestRenderContext mContext;
    // Indexed by parameter position. Tests use it to change a value after creation and to read how
    // often a parameter was cloned.
    std::vector<InterfaceRef<KeyframedParameter>> mParams;
};

// Walks a table with one row per supported type and compares what the panner reports about itself,
// then repeats the layout check on a clone.
TEST_F(AudioPannerTest, FactoryBuildsEveryTypeWithItsLayoutsAndIdentifiers)
{
    struct Case
    {
        PanProcessorType mType;
        std::vector<float> mParams;
        InterfaceID mClass;
        AudioChannelType mIn;
        AudioChannelType mOut;
        // True for the mono and stereo to 5.1 types, whose LFE low-pass carries history from one
        // block to the next.
        bool mStateful;
        bool mPassThrough;
        // Checked through two interfaces, ParameterOwnerMixin and ILiveAudioParameterOwner: a
        // panner must offer both or neither.
        bool mOwnsParameters;
    };
    const Case cases[] = {
        {kPanProcessorType_NoneMono,
         {},
         AudioPannerNone::kIID,
         kAudioChannelType_Mono,
         kAudioChannelType_Mono,
         false,
         true,
         false},
        {kPanProcessorType_NoneStereo,
         {},
         AudioPannerNone::kIID,
         kAudioChannelType_Stereo,
         kAudioChannelType_Stereo,
         false,
         true,
         false},
        {kPanProcessorType_None51,
         {},
         AudioPannerNone::kIID,
         kAudioChannelType_51,
         kAudioChannelType_51,
         false,
         true,
         false},
        {kPanProcessorType_None16Channel,
         {},
         AudioPannerNone::kIID,
         kAudioChannelType_16Channel,
         kAudioChannelType_16Channel,
         false,
         true,
         false},
        {kPanProcessorType_StereoToStereo,
         {0.5f},
         AudioPannerStereoToStereo::kIID,
         kAudioChannelType_Stereo,
         kAudioChannelType_Stereo,
         false,
         false,
         true},
        {kPanProcessorType_MonoToStereo,
         {0.5f},
         AudioPannerMonoToStereo::kIID,
         kAudioChannelType_Mono,
         kAudioChannelType_Stereo,
         false,
         false,
         true},
        {kPanProcessorType_StereoToMono,
         {},
         AudioPannerStereoToMono::kIID,
         kAudioChannelType_Stereo,
         kAudioChannelType_Mono,
         false,
         false,
         false},
        {kPanProcessorType_MonoTo51,
         {0.5f, 0, 0, 1},
         AudioPannerMonoTo51::kIID,
         kAudioChannelType_Mono,
         kAudioChannelType_51,
         true,
         false,
         true},
        {kPanProcessorType_StereoTo51,
         {0.5f, 0, 0, 1},
         AudioPannerStereoTo51::kIID,
         kAudioChannelType_Stereo,
         kAudioChannelType_51,
         true,
         false,
         true},
        {kPanProcessorType_51ToMono,
         {},
         AudioPanner51ToMono::kIID,
         kAudioChannelType_51,
         kAudioChannelType_Mono,
         false,
         false,
         false},
        {kPanProcessorType_51ToStereo,
         {},
         AudioPanner51ToStereo::kIID,
         kAudioChannelType_51,
         kAudioChannelType_Stereo,
         false,
         false,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mType));
        InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, c.mParams);
        // Fatal on failure, because the lines below dereference the panner.
        ASSERT_TRUE(panner);
        EXPECT_EQ(panner->GetInputChannelType(), c.mIn);
        EXPECT_EQ(panner->GetOutputChannelType(), c.mOut);
        EXPECT_EQ(panner->IsStateful(), c.mStateful);
        EXPECT_EQ(panner->IsPassThrough(), c.mPassThrough);
        void* object = nullptr;
        ASSERT_EQ(panner->QueryInterface(c.mClass, &object), kResultSuccess);
        // The class identifier must yield the very address of the interface pointer. The cast back
        // from void* in the next statement depends on that.
        EXPECT_EQ(object, static_cast<void*>(panner.Get()));
        // A successful query hands over a counted reference in a raw pointer, so it has to be
        // given back by hand or the panner would leak.
        static_cast<IAudioPanProcessor*>(object)->Release();
        EXPECT_EQ(static_cast<bool>(InterfaceRef<ParameterOwnerMixin>(panner)), c.mOwnsParameters);
        EXPECT_EQ(static_cast<bool>(InterfaceRef<ILiveAudioParameterOwner>(panner)), c.mOwnsParameters);

        InterfaceRef<IAudioPanProcessor> clone = panner->Clone(kRate, 128);
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.Get(), panner.Get());
        EXPECT_EQ(clone->GetInputChannelType(), c.mIn);
        EXPECT_EQ(clone->GetOutputChannelType(), c.mOut);
    }
}

// A failed creation must not clear or replace the reference it was asked to fill, so the test
// passes one that already holds a panner.
TEST_F(AudioPannerTest, UnsupportedTypesLeaveTheOutParameterAlone)
{
    InterfaceRef<IAudioPanProcessor> kept = Make(kPanProcessorType_NoneMono);
    IAudioPanProcessor* before = kept.Get();
    // Four values above the supported types and one negative value, so both ends of the range are
    // tried.
    for (int type : {11, 12, 13, 14, -1})
    {
        SCOPED_TRACE(type);
        // The result code has its top bit set. It is written as unsigned and cast, which makes it
        // the negative int that the factory returns.
        EXPECT_EQ(VorelFactory::CreateAudioPanProcessorRenderer(
                      mContext.Get(), kRate, static_cast<PanProcessorType>(type), {}, &kept),
                  static_cast<int>(0xA00F0001u));
        EXPECT_EQ(kept.Get(), before);
    }
}

// A wrong parameter count always raises one report here, but the outcome depends on the direction.
// Too many parameters (2 for 1, 5 for 4) still give a panner, while too few (0 for 1, 3 for 4)
// give kResultNotSupported and no panner.
TEST_F(AudioPannerTest, ParameterCountsAreReported)
{
    struct Case
    {
        PanProcessorType mType;
        unsigned int mCount;
        const char* mCondition;
        const char* mFile;
        int mResult;
    };
    const Case cases[] = {
        {kPanProcessorType_MonoToStereo, 2, "inParams.size() == 1",
         "Src/AudioRender/Panner/AudioPannerMonoToStereo", kResultSuccess},
        {kPanProcessorType_StereoToStereo, 0, "inParams.size() == 1",
         "Src/AudioRender/Panner/AudioPannerStereoToStereo", kResultNotSupported},
        {kPanProcessorType_MonoTo51, 3, "inParams.size() == 4", "Src/AudioRender/Panner/AudioPannerMonoTo51",
         kResultNotSupported},
        {kPanProcessorType_StereoTo51, 5, "inParams.size() == 4",
         "Src/AudioRender/Panner/AudioPannerStereoTo51", kResultSuccess},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mFile);
        // Has to be alive before the factory call, since the reports are raised during creation.
        // One capture per case keeps the counts separate.
        VL::Test::ContractCapture capture;
        InterfaceRef<IAudioPanProcessor> panner;
        EXPECT_EQ(
            VorelFactory::CreateAudioPanProcessorRenderer(
                mContext.Get(), kRate, c.mType, MakeParams(std::vector<float>(c.mCount, 0.5f)), &panner),
            c.mResult);
        EXPECT_EQ(static_cast<bool>(panner), c.mResult == kResultSuccess);
        const auto reports = capture.GetReports();
        // Fatal on failure, because the checks below index the first report.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].mCondition, c.mCondition);
        EXPECT_EQ(reports[0].mFile, c.mFile);
        EXPECT_EQ(reports[0].mMessage, VL::Test::kInputContractMessage);
    }
}

TEST_F(AudioPannerTest, MonoToStereoGainsAtTheEndsAndCentre)
{
    auto input = MakeBuffer(1, 8);
    auto output = MakeBuffer(2, 8);
    const float x[] = {0.0f, 0.5f, 1.0f};
    for (float position : x)
    {
        SCOPED_TRACE(position);
        InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_MonoToStereo, {position});
        // Flags the output silent beforehand, so the later check proves that Process itself
        // cleared the flag.
        output->SetSilent();
        panner->Process(*input, *output);
        EXPECT_FALSE(output->IsSilent());
        InterfaceRef<AudioPannerMonoToStereo> concrete(panner);
        for (unsigned int i = 0; i < 8; ++i)
        {
            // Exact equality holds only while the panner computes a plain product of sample and
            // gain. Any extra scaling or smoothing would fail here.
            EXPECT_EQ(output->GetChannel(0)[i], input->GetChannel(0)[i] * concrete->GetLeftGain());
            EXPECT_EQ(output->GetChannel(1)[i], input->GetChannel(0)[i] * concrete->GetRightGain());
        }
    }
    // Fully right: the left channel is exactly zero and the right a copy.
    InterfaceRef<IAudioPanProcessor> right = Make(kPanProcessorType_MonoToStereo, {1.0f});
    right->Process(*input, *output);
    // Comparing bits demands plus zero. Frame 3 is used because its input is positive, about 0.01;
    // from frame 4 on the ramp is negative and a product with a zero gain would be minus zero.
    EXPECT_EQ(Bits(output->GetChannel(0)[3]), 0u);
    EXPECT_EQ(output->GetChannel(1)[3], input->GetChannel(0)[3]);
}

TEST_F(AudioPannerTest, GainsAreRecomputedOnlyWhenAValueChanges)
{
    auto input = MakeBuffer(1, 4);
    auto output = MakeBuffer(6, 4);
    // The surround parameters are, in order, the left-right position, the front-rear position, the
    // centre share and the LFE level. The tests below rely on this order.
    InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_MonoTo51, {0.3f, 0.2f, 0.1f, 1.0f});
    InterfaceRef<AudioPannerMonoTo51> concrete(panner);
    panner->Process(*input, *output);
    panner->Process(*input, *output);
    // Two blocks with unchanged values must share a single gain computation.
    EXPECT_EQ(concrete->GetGainUpdateCount(), 1u);

    // Only the LFE level changes: all gains are recomputed.
    mParams[3]->SetConstant(0.5f);
    Update(panner);
    panner->Process(*input, *output);
    EXPECT_EQ(concrete->GetGainUpdateCount(), 2u);
    // A step of only 0.01 must count as a change, so a coarse tolerance in the comparison of old
    // and new values would fail the next count.
    mParams[0]->SetConstant(0.31f);
    Update(panner);
    {
        // The scope encloses only the Process call, so that the allocations of the update and of
        // the test itself are not counted. This is the first block after a value change.
        VL::Test::AllocationCounter allocations;
        panner->Process(*input, *output);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_EQ(concrete->GetGainUpdateCount(), 3u);
}

TEST_F(AudioPannerTest, BalanceCopiesAtCentreAndAttenuatesOneSide)
{
    auto input = MakeBuffer(2, 9);
    // Arithmetic in a mode that flushes denormals would turn this sample into zero, so the bit
    // comparisons below tell a real copy from a multiplication by one.
    input->GetChannel(0)[2] = std::bit_cast<float>(0x00000001u); // a denormal survives a copy
    auto output = MakeBuffer(2, 9);

    InterfaceRef<IAudioPanProcessor> centre = Make(kPanProcessorType_StereoToStereo, {0.5f});
    centre->Process(*input, *output);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 9; ++i)
        {
            EXPECT_EQ(Bits(output->GetChannel(c)[i]), Bits(input->GetChannel(c)[i]));
        }
    }

    InterfaceRef<IAudioPanProcessor> quarter = Make(kPanProcessorType_StereoToStereo, {0.25f});
    quarter->Process(*input, *output);
    // A quarter of the way from the left, the right channel is scaled by sin(pi/4), about 0.7071,
    // while the left stays an exact copy.
    const float gain = std::sin(Ferro::kPi / 4.0f);
    for (unsigned int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(Bits(output->GetChannel(0)[i]), Bits(input->GetChannel(0)[i]));
        // Holds exactly only if the panner derives its gain with the same single-precision steps
        // as the line above.
        EXPECT_EQ(output->GetChannel(1)[i], input->GetChannel(1)[i] * gain);
    }

    InterfaceRef<IAudioPanProcessor> right = Make(kPanProcessorType_StereoToStereo, {1.0f});
    right->Process(*input, *output);
    for (unsigned int i = 0; i < 9; ++i)
    {
        // Compared as a float and not by bits, because the negative input samples from frame 4 on
        // may give minus zero when multiplied by a zero gain.
        EXPECT_EQ(output->GetChannel(0)[i], 0.0f);
        EXPECT_EQ(output->GetChannel(1)[i], input->GetChannel(1)[i]);
    }
}

// Runs the same samples once through aligned and once through unaligned buffers and demands
// identical bits, so the choice of path can never be heard.
TEST_F(AudioPannerTest, FourWideAndPerFramePathsGiveTheSameBits)
{
    struct Case
    {
        PanProcessorType mType;
        std::vector<float> mParams;
        unsigned int mIn;
        unsigned int mOut;
    };
    // The balance panner appears on both sides of the centre because each side attenuates a
    // different channel; the stereo to 5.1 panner is likewise tried at 0.3 and 0.7.
    const Case cases[] = {
        {kPanProcessorType_MonoToStereo, {0.3f}, 1, 2},
        {kPanProcessorType_StereoToStereo, {0.2f}, 2, 2},
        {kPanProcessorType_StereoToStereo, {0.8f}, 2, 2},
        {kPanProcessorType_MonoTo51, {0.7f, 0.4f, 0.6f, 0.9f}, 1, 6},
        {kPanProcessorType_StereoTo51, {0.3f, 0.6f, 0.5f, 0.8f}, 2, 6},
        {kPanProcessorType_StereoTo51, {0.7f, 0.1f, 0.2f, 1.0f}, 2, 6},
    };
    // A fixed seed makes a failure repeat with the same samples on the next run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (const Case& c : cases)
    {
        // In groups of four, 5 frames are one group and one left over, 13 are three groups and one
        // left over, and 64 are sixteen groups with no remainder.
        for (unsigned int frames : {5u, 13u, 64u})
        {
            SCOPED_TRACE(::testing::Message() << c.mType << " frames " << frames);
            std::unique_ptr<AudioBuffer> outputs[2];
            auto aligned = MakeBuffer(c.mIn, frames, true);
            auto unaligned = MakeBuffer(c.mIn, frames, false);
            for (unsigned int ch = 0; ch < c.mIn; ++ch)
            {
                for (unsigned int i = 0; i < frames; ++i)
                {
                    // One draw is stored in both buffers. Drawing separately would feed the two
                    // paths different samples.
                    aligned->GetChannel(ch)[i] = unaligned->GetChannel(ch)[i] = sample(random);
                }
            }
            for (int path = 0; path < 2; ++path)
            {
                // A new panner for each path, so that the LFE filter starts both runs at rest.
                // Reusing one would carry the first run's history into the second.
                InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, c.mParams);
                outputs[path] = MakeBuffer(c.mOut, frames, path == 0);
                // Guards the premise of the test: if both buffers had the same alignment, the
                // comparison below would pass without covering both paths.
                ASSERT_EQ(outputs[path]->IsAligned(), path == 0);
                panner->Process(path == 0 ? *aligned : *unaligned, *outputs[path]);
            }
            for (unsigned int ch = 0; ch < c.mOut; ++ch)
            {
                for (unsigned int i = 0; i < frames; ++i)
                {
                    ASSERT_EQ(Bits(outputs[0]->GetChannel(ch)[i]), Bits(outputs[1]->GetChannel(ch)[i]))
                        << ch << "/" << i;
                }
            }
        }
    }
}

TEST_F(AudioPannerTest, SurroundPositionsAndTheLFEChannel)
{
    // Mono, centred front: both fronts at about -3 dB, nothing else.
    auto mono = MakeBuffer(1, 32);
    // Output channels 0 and 1 are the fronts, 2 and 3 the rears, 4 the centre and 5 the LFE.
    auto output = MakeBuffer(6, 32);
    InterfaceRef<IAudioPanProcessor> front = Make(kPanProcessorType_MonoTo51, {0.5f, 0.0f, 0.0f, 0.75f});
    front->Process(*mono, *output);
    // About -0.11, so the fronts are expected at roughly -0.11 * 0.7071 = -0.078.
    const float in = mono->GetChannel(0)[7];
    EXPECT_NEAR(output->GetChannel(0)[7], in * 0.70710677f, 1e-6f);
    // Exact, unlike the check above: at the centre position both sides must get the very same
    // gain, not merely close ones.
    EXPECT_EQ(output->GetChannel(0)[7], output->GetChannel(1)[7]);
    EXPECT_EQ(output->GetChannel(2)[7], 0.0f);
    EXPECT_EQ(output->GetChannel(3)[7], 0.0f);
    EXPECT_EQ(output->GetChannel(4)[7], 0.0f);
    // The LFE is the 120 Hz low-pass of the feed times the level, exactly.
    LFEFilter reference(48000.0);
    std::vector<float> lfe(32);
    reference.ProcessMono(mono->GetChannel(0), 0.75f, lfe.data(), 32);
    for (unsigned int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(Bits(output->GetChannel(5)[i]), Bits(lfe[i]));
    }

    // All rear: the front-rear position is parameter 1, read as a float like
    // every panner parameter (none of them is a switch).
    InterfaceRef<IAudioPanProcessor> rear = Make(kPanProcessorType_MonoTo51, {0.5f, 1.0f, 0.0f, 1.0f});
    rear->Process(*mono, *output);
    EXPECT_NEAR(output->GetChannel(0)[7], 0.0f, 1e-6f);
    EXPECT_NEAR(output->GetChannel(2)[7], in * 0.70710677f, 1e-6f);
    EXPECT_EQ(output->GetChannel(2)[7], output->GetChannel(3)[7]);
    EXPECT_EQ(InterfaceRef<ParameterOwnerMixin>(rear)->GetValue(1), 1.0f);

    // Full centre share: the centre carries it alone (fronts near zero).
    InterfaceRef<IAudioPanProcessor> centre = Make(kPanProcessorType_MonoTo51, {0.5f, 0.0f, 1.0f, 0.0f});
    centre->Process(*mono, *output);
    EXPECT_NEAR(output->GetChannel(0)[7], 0.0f, 1e-6f);
    EXPECT_NEAR(output->GetChannel(1)[7], 0.0f, 1e-6f);
    // The centre gain must be exactly one, whereas the fronts only have to be near zero because
    // their gains may carry rounding error.
    EXPECT_EQ(output->GetChannel(4)[7], in);
    EXPECT_EQ(output->GetChannel(5)[7], 0.0f);

    // Stereo, hard left front: only the left input is heard, on front left
    // and (through the LFE feed) the LFE.
    auto stereo = MakeBuffer(2, 32);
    InterfaceRef<IAudioPanProcessor> left = Make(kPanProcessorType_StereoTo51, {0.0f, 0.0f, 0.0f, 1.0f});
    left->Process(*stereo, *output);
    LFEFilter leftOnly(48000.0);
    // Fed with the left input alone. The bit comparison below therefore also proves that the right
    // input has no weight in the LFE feed at this position.
    leftOnly.ProcessMono(stereo->GetChannel(0), 1.0f, lfe.data(), 32);
    for (unsigned int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(output->GetChannel(0)[i], stereo->GetChannel(0)[i]);
        EXPECT_EQ(output->GetChannel(1)[i], 0.0f);
        EXPECT_EQ(output->GetChannel(2)[i], 0.0f);
        EXPECT_EQ(output->GetChannel(3)[i], 0.0f);
        EXPECT_EQ(output->GetChannel(4)[i], 0.0f);
        EXPECT_EQ(Bits(output->GetChannel(5)[i]), Bits(lfe[i]));
    }
}

// Panner a gets a block, silence and the block again, while b gets only the two blocks. Equal LFE
// output at the end shows that the silent block did not advance or clear the filter.
TEST_F(AudioPannerTest, SilentInputGivesSilenceAndLeavesTheFilterHistory)
{
    for (PanProcessorType type : {kPanProcessorType_MonoTo51, kPanProcessorType_StereoTo51})
    {
        SCOPED_TRACE(static_cast<int>(type));
        const unsigned int channels = type == kPanProcessorType_MonoTo51 ? 1 : 2;
        auto block = MakeBuffer(channels, 16);
        auto silent = MakeBuffer(channels, 16);
        silent->Zero();
        auto withSilence = MakeBuffer(6, 16);
        auto without = MakeBuffer(6, 16);

        InterfaceRef<IAudioPanProcessor> a = Make(type, {0.4f, 0.3f, 0.2f, 1.0f});
        InterfaceRef<IAudioPanProcessor> b = Make(type, {0.4f, 0.3f, 0.2f, 1.0f});
        a->Process(*block, *withSilence);
        b->Process(*block, *without);
        a->Process(*silent, *withSilence);
        EXPECT_TRUE(withSilence->IsSilent());
        // The samples must be zero as well as flagged, for a reader that ignores the flag.
        EXPECT_EQ(withSilence->GetChannel(5)[15], 0.0f);
        a->Process(*block, *withSilence);
        b->Process(*block, *without);
        for (unsigned int i = 0; i < 16; ++i)
        {
            // Only the LFE channel is compared, as it is the one that depends on earlier blocks.
            EXPECT_EQ(Bits(withSilence->GetChannel(5)[i]), Bits(without->GetChannel(5)[i]));
        }
    }
    // The same for every other panner: zeros, flagged silent.
    for (PanProcessorType type :
         {kPanProcessorType_MonoToStereo, kPanProcessorType_StereoToStereo, kPanProcessorType_StereoToMono,
          kPanProcessorType_51ToMono, kPanProcessorType_51ToStereo})
    {
        SCOPED_TRACE(static_cast<int>(type));
        InterfaceRef<IAudioPanProcessor> panner = Make(type, {0.25f});
        // Six input and two output channels are used for all these types, whatever their own
        // layouts, so only channel 0, which they all have, is checked below.
        auto input = MakeBuffer(6, 8);
        input->SetSilent();
        auto output = MakeBuffer(2, 8);
        panner->Process(*input, *output);
        EXPECT_TRUE(output->IsSilent());
        EXPECT_EQ(output->GetChannel(0)[5], 0.0f);
    }
}

// A NaN or infinite value reaching the LFE low-pass, from a sample or (in the
// stereo feed's weights) from a NaN pan position for a block, does not stay in its history: the frames after
// it are finite, and once it is the block's last frame the next blocks are
// those of a panner that never saw it.
TEST_F(AudioPannerTest, SurroundLFERecoversAfterABadValue)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.4f, 0.3f, 0.2f, 1.0f};
    struct Case
    {
        const char* mName;
        float mSample; // put at frame mFrame of the bad block's input
        unsigned int mFrame;
    };
    // Frame 15 is the last of the 16-frame block, so nothing follows the bad value there. Frame 3
    // leaves twelve frames in which the filter has to recover.
    const Case cases[] = {
        {"NaN sample", kNaN, 15},
        {"infinite sample", kInfinity, 15},
        {"negative infinite sample", -kInfinity, 3},
        {"NaN sample early", kNaN, 3},
    };
    for (PanProcessorType type : {kPanProcessorType_MonoTo51, kPanProcessorType_StereoTo51})
    {
        const unsigned int channels = type == kPanProcessorType_MonoTo51 ? 1 : 2;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << static_cast<int>(type) << " " << c.mName);
            InterfaceRef<IAudioPanProcessor> fresh = Make(type, values);
            InterfaceRef<IAudioPanProcessor> panner = Make(type, values);
            auto block = MakeBuffer(channels, 16);
            auto bad = MakeBuffer(channels, 16);
            // The last channel is the right one for stereo, which has weight in the LFE feed at
            // position 0.4. The rest of the block equals the good one.
            bad->GetChannel(channels - 1)[c.mFrame] = c.mSample;
            auto output = MakeBuffer(6, 16);
            panner->Process(*block, *output);
            panner->Process(*bad, *output);
            // Proves that the bad value really reached the LFE output; without this the recovery
            // checks could pass on a block that was never affected.
            EXPECT_FALSE(std::isfinite(output->GetChannel(5)[c.mFrame]));
            // Runs zero times when the bad frame is 15, and over frames 4 to 15 when it is 3.
            for (unsigned int i = c.mFrame + 1; i < 16; ++i)
            {
                EXPECT_TRUE(std::isfinite(output->GetChannel(5)[i])) << "frame " << i;
            }
            auto expected = MakeBuffer(6, 16);
            for (int next = 0; next < 2; ++next)
            {
                panner->Process(*block, *output);
                // This panner sees only good blocks and starts from rest. Matching it means the
                // bad frame wiped the other panner's whole history, including what its first good
                // block had left.
                fresh->Process(*block, *expected);
                for (unsigned int ch = 0; ch < 6; ++ch)
                {
                    for (unsigned int i = 0; i < 16; ++i)
                    {
                        const float value = output->GetChannel(ch)[i];
                        ASSERT_TRUE(std::isfinite(value))
                            << "block " << next << " channel " << ch << " frame " << i;
                        // After an early bad value, frames 4 to 15 have already built new history,
                        // so the output legitimately differs from that of a fresh panner and only
                        // finiteness is required.
                        if (c.mFrame == 15)
                        {
                            ASSERT_EQ(Bits(value), Bits(expected->GetChannel(ch)[i]))
                                << "block " << next << " channel " << ch << " frame " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(AudioPannerTest, PositionsOutsideTheRangeAreClampedAndNaNIsTheCentre)
{
    // Each panner with parameters, given a position outside 0 ... 1 (every
    // position of a surround panner at once), must give the bits it gives at
    // the clamped position: never an inverted or a NaN sample.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Position
    {
        float mGiven;
        float mClamped;
    };
    // Values below the range, minus infinity included, map to 0 and those above to 1. NaN has no
    // nearer end, so it maps to 0.5.
    const Position positions[] = {
        {-0.5f, 0.0f}, {1.5f, 1.0f}, {-kInfinity, 0.0f}, {kInfinity, 1.0f}, {kNaN, 0.5f}};
    struct Panner
    {
        PanProcessorType mType;
        unsigned int mInputs;
        unsigned int mOutputs;
    };
    const Panner panners[] = {{kPanProcessorType_MonoToStereo, 1, 2},
                              {kPanProcessorType_StereoToStereo, 2, 2},
                              {kPanProcessorType_MonoTo51, 1, 6},
                              {kPanProcessorType_StereoTo51, 2, 6}};
    for (const Panner& p : panners)
    {
        for (const Position& x : positions)
        {
            SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(p.mType) << " x " << x.mGiven);
            const bool surround = p.mOutputs == 6;
            // The fourth value is the LFE level and not a position, so it stays at 1.0 in both
            // lists. NaN levels are tested separately below.
            const std::vector<float> given = surround ? std::vector<float>{x.mGiven, x.mGiven, x.mGiven, 1.0f}
                                                      : std::vector<float>{x.mGiven};
            const std::vector<float> clamped =
                surround ? std::vector<float>{x.mClamped, x.mClamped, x.mClamped, 1.0f}
                         : std::vector<float>{x.mClamped};
            auto input = MakeBuffer(p.mInputs, 12);
            auto output = MakeBuffer(p.mOutputs, 12);
            auto expected = MakeBuffer(p.mOutputs, 12);
            // The temporary panner lives until the end of the statement, so it outlasts the
            // Process call. Both runs start from rest, which keeps the LFE channels comparable.
            Make(p.mType, given)->Process(*input, *output);
            Make(p.mType, clamped)->Process(*input, *expected);
            for (unsigned int ch = 0; ch < p.mOutputs; ++ch)
            {
                for (unsigned int i = 0; i < 12; ++i)
                {
                    ASSERT_EQ(Bits(output->GetChannel(ch)[i]), Bits(expected->GetChannel(ch)[i]))
                        << "channel " << ch << " frame " << i;
                }
            }
        }
    }

    // A NaN LFE level plays no LFE; the other channels keep their gains.
    for (PanProcessorType type : {kPanProcessorType_MonoTo51, kPanProcessorType_StereoTo51})
    {
        SCOPED_TRACE(static_cast<int>(type));
        const unsigned int inputs = type == kPanProcessorType_MonoTo51 ? 1 : 2;
        auto input = MakeBuffer(inputs, 12);
        auto output = MakeBuffer(6, 12);
        auto expected = MakeBuffer(6, 12);
        Make(type, {0.3f, 0.2f, 0.1f, kNaN})->Process(*input, *output);
        // A level of 0.0 is the reference for a NaN level, so the LFE must match it bit for bit
        // along with the other five channels.
        Make(type, {0.3f, 0.2f, 0.1f, 0.0f})->Process(*input, *expected);
        for (unsigned int ch = 0; ch < 6; ++ch)
        {
            for (unsigned int i = 0; i < 12; ++i)
            {
                ASSERT_EQ(Bits(output->GetChannel(ch)[i]), Bits(expected->GetChannel(ch)[i]))
                    << "channel " << ch << " frame " << i;
            }
        }
    }
}

// Covers aligned and unaligned buffers, and for each of them an ordinary block followed by a
// silent one.
TEST_F(AudioPannerTest, ProcessAllocatesNothing)
{
    struct Case
    {
        PanProcessorType mType;
        std::vector<float> mParams;
    };
    // Balance is listed twice because 0.5 copies both channels while 0.25 attenuates one.
    const Case cases[] = {
        {kPanProcessorType_StereoToStereo, {0.25f}},
        {kPanProcessorType_StereoToStereo, {0.5f}},
        {kPanProcessorType_MonoToStereo, {0.3f}},
        {kPanProcessorType_StereoToMono, {}},
        {kPanProcessorType_MonoTo51, {0.3f, 0.2f, 0.1f, 1.0f}},
        {kPanProcessorType_StereoTo51, {0.7f, 0.2f, 0.1f, 1.0f}},
        {kPanProcessorType_51ToMono, {}},
        {kPanProcessorType_51ToStereo, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mType));
        InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, c.mParams);
        for (bool aligned : {true, false})
        {
            // The channel counts come from the panner's own layouts, so the buffers always fit. A
            // length of 37 is nine groups of four and one left over.
            auto input = MakeBuffer(GetNumChannels(panner->GetInputChannelType()), 37, aligned);
            auto output = MakeBuffer(GetNumChannels(panner->GetOutputChannelType()), 37, aligned);
            // Created after the panner and the buffers, whose own allocations must not count.
            VL::Test::AllocationCounter allocations;
            panner->Process(*input, *output);
            input->SetSilent();
            panner->Process(*input, *output);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
    }
}

TEST_F(AudioPannerTest, SurroundCloneStartsAfreshWithTheSameCoefficients)
{
    InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_StereoTo51, {0.4f, 0.3f, 0.2f, 1.0f});
    auto input = MakeBuffer(2, 16);
    auto output = MakeBuffer(6, 16);
    panner->Process(*input, *output);
    InterfaceRef<AudioPannerStereoTo51> source(panner);
    // The source filter must hold history by now, otherwise finding the clone's filter at rest
    // would prove nothing.
    ASSERT_FALSE(source->GetLFEFilter().IsAtRest());

    // The clone is asked for at another rate, 44100, and still has to carry the source's filter
    // coefficients, as the checks below demand.
    InterfaceRef<AudioPannerStereoTo51> clone(panner->Clone(FrameRate(44100.0), 64));
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->GetLFEFilter().IsAtRest());
    EXPECT_EQ(clone->GetLFEFilter().GetB0(), source->GetLFEFilter().GetB0());
    EXPECT_EQ(clone->GetLFEFilter().GetA1(), source->GetLFEFilter().GetA1());
    EXPECT_EQ(clone->GetLFEFilter().GetA2(), source->GetLFEFilter().GetA2());
    // The source has already computed gains, so a count of zero shows that the counter is not
    // carried over.
    EXPECT_EQ(clone->GetGainUpdateCount(), 0u);
    // Its parameters are copies of its own, prepared for the new rate.
    EXPECT_EQ(mParams[0]->GetCloneCount(), 1);
    // The clone did not come from Make, so its parameters have to be evaluated here before a value
    // is read.
    clone->UpdateParameters(kTime_Zero);
    EXPECT_EQ(clone->GetValue(0), 0.4f);
}

TEST_F(AudioPannerTest, MixFunctionPannersKeepTheMixdownOfTheirCreation)
{
    AudioChannelMix::Set51MixdownType(2);
    InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_51ToStereo);
    // The mixdown type is set outside the panner. Changing it between creation and the checks
    // shows that the mix function was chosen at creation and is not looked up again.
    AudioChannelMix::Set51MixdownType(1);
    EXPECT_EQ(InterfaceRef<AudioPanner51ToStereo>(panner)->GetMixFunction(),
              &AudioChannelMix::ACM51FrontRearToStereo);
    // The clone is made while the type is 1 and must still take the function of its source, not
    // the one the current setting would select.
    EXPECT_EQ(InterfaceRef<AudioPanner51ToStereo>(panner->Clone(kRate, 64))->GetMixFunction(),
              &AudioChannelMix::ACM51FrontRearToStereo);

    auto input = MakeBuffer(6, 12);
    auto output = MakeBuffer(2, 12);
    auto expected = MakeBuffer(2, 12);
    panner->Process(*input, *output);
    // Calling the mix function directly gives the reference, so the panner may add no processing
    // of its own.
    AudioChannelMix::ACM51FrontRearToStereo(*input, *expected);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 12; ++i)
        {
            EXPECT_EQ(Bits(output->GetChannel(c)[i]), Bits(expected->GetChannel(c)[i]));
        }
    }
}

// Buffers of another layout, or an output shorter than the input, reach no
// pan law: one report, and the output keeps what it held.
TEST_F(AudioPannerTest, MismatchedBuffersAreReportedAndLeftUntouched)
{
    struct Case
    {
        PanProcessorType mType;
        std::vector<float> mParams;
        unsigned int mInputChannels;
        unsigned int mInputFrames;
        unsigned int mOutputChannels;
        unsigned int mOutputFrames;
        const char* mCondition;
    };
    // Each row breaks one property and keeps the others valid, so the reported condition is
    // unambiguous. In the length rows the input has 1024 frames and the output only 8, so
    // processing the whole input would write past its end.
    const Case cases[] = {
        {kPanProcessorType_MonoToStereo, {0.5f}, 0, 8, 2, 8, "inputLayout"},
        {kPanProcessorType_StereoToStereo, {0.5f}, 1, 8, 2, 8, "inputLayout"},
        {kPanProcessorType_51ToStereo, {}, 2, 8, 2, 8, "inputLayout"},
        {kPanProcessorType_StereoTo51, {0.5f, 0.0f, 0.0f, 1.0f}, 2, 8, 2, 8, "outputLayout"},
        {kPanProcessorType_MonoTo51, {0.5f, 0.0f, 0.0f, 1.0f}, 1, 8, 1, 8, "outputLayout"},
        {kPanProcessorType_StereoToMono, {}, 2, 8, 0, 8, "outputLayout"},
        {kPanProcessorType_MonoToStereo, {0.5f}, 1, 1024, 2, 8, "length"},
        {kPanProcessorType_StereoTo51, {0.5f, 0.0f, 0.0f, 1.0f}, 2, 1024, 6, 8, "length"},
        {kPanProcessorType_51ToMono, {}, 6, 1024, 1, 8, "length"},
    };
    for (const Case& c : cases)
    {
        InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, c.mParams);
        ASSERT_TRUE(panner) << c.mCondition;
        auto input = MakeBuffer(c.mInputChannels, c.mInputFrames);
        // A silent block is answered with zeros, which here could not be told from an untouched
        // output, so the input must count as audible.
        input->ClearSilent();
        auto output = MakeBuffer(c.mOutputChannels, c.mOutputFrames);
        output->Zero();
        // Started after Make, so that the single expected report can only come from Process.
        VL::Test::ContractCapture capture;
        panner->Process(*input, *output);
        const auto reports = capture.GetReports();
        ASSERT_EQ(reports.size(), 1u) << c.mType << " " << c.mCondition;
        EXPECT_EQ(reports[0].mCondition, c.mCondition);
        // The same source is expected for all types, which means the check is shared and not
        // repeated in each panner.
        EXPECT_EQ(reports[0].mFile, "Src/AudioRender/Panner/LayoutPanner");
        // Zero left the output flagged silent, and processing an audible block clears that flag,
        // so a flag still set means nothing was mixed into it.
        EXPECT_TRUE(output->IsSilent());
    }
}

// The surround panners design their LFE low-pass for the rate: one of 0,
// below 0 or not finite makes no panner.
TEST_F(AudioPannerTest, SurroundPannersRejectARateTheirLowPassCannotUse)
{
    // Zero, a negative value, NaN and infinity. NaN fails every ordered comparison, so a check
    // written only as rate <= 0 would let it through.
    const double rates[] = {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (PanProcessorType type : {kPanProcessorType_MonoTo51, kPanProcessorType_StereoTo51})
    {
        for (double rate : rates)
        {
            // A new empty reference for each rate, so that the final check cannot see a panner
            // left by an earlier one. The factory is called directly because Make takes no rate.
            InterfaceRef<IAudioPanProcessor> panner;
            EXPECT_EQ(VorelFactory::CreateAudioPanProcessorRenderer(mContext.Get(), FrameRate(rate), type,
                                                                    MakeParams({0.5f, 0.0f, 0.0f, 1.0f}),
                                                                    &panner),
                      kResultNotSupported)
                << type << " at " << rate;
            EXPECT_FALSE(panner);
        }
    }
}

} // namespace
} // namespace VL
