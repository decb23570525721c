/*
 * Checks the panners that copy input channels straight to 16 output channels by a table, where
 * entry k names the output that receives input channel k. The fixture creates a panner through the
 * factory and supplies numbered input and a garbage-filled output, so each sample after Process
 * can be traced to its source or shown to have been cleared. Bad tables, layouts and lengths are
 * reported as broken contracts, while an unsupported panner type makes creation fail.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Panner/AudioPanner51To16Channel.h"
#include "AudioRender/Panner/AudioPannerMonoTo16Channel.h"
#include "AudioRender/Panner/AudioPannerStereoTo16Channel.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::TestRenderContext;

const FrameRate kRate(48000.0);
constexpr const char* kBaseFile = "Src/AudioRender/Panner/AudioPannerDirectChannelAssignmentBase";

class AudioPannerDirectTest : public ::testing::Test
{
protected:
    // A failed creation is recorded as a test failure but does not stop the caller, which goes on
    // with whatever reference it gets.
    InterfaceRef<IAudioPanProcessor> Make(PanProcessorType inType, const std::vector<unsigned int>& inTable)
    {
        InterfaceRef<IAudioPanProcessor> panner;
        EXPECT_EQ(VorelFactory::CreateDirectAudioPanProcessorRenderer(mContext.Get(), kRate, inType, inTable,
                                                                      &panner),
                  kResultSuccess);
        return panner;
    }

    // Input channel c holds c + 1 + frame / 100; the output starts as garbage.
    static std::unique_ptr<AudioBuffer> MakeInput(unsigned int inChannels)
    {
        auto buffer = std::make_unique<AudioBuffer>();
        buffer->Init(inChannels, 5);
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            for (unsigned int i = 0; i < 5; ++i)
            {
                buffer->GetChannel(c)[i] = static_cast<float>(c + 1) + static_cast<float>(i) / 100.0f;
            }
        }
        return buffer;
    }

    static std::unique_ptr<AudioBuffer> MakeOutput()
    {
        auto buffer = std::make_unique<AudioBuffer>();
        buffer->Init(16, 5);
        for (unsigned int c = 0; c < 16; ++c)
        {
            for (unsigned int i = 0; i < 5; ++i)
            {
                // No input sample is negative, so a -7 left after Process marks a spot the panner
                // never wrote.
                buffer->GetChannel(c)[i] = -7.0f;
            }
        }
        // With the flag cleared here, a silent flag after Process can only have been set by the
        // panner.
        buffer->ClearSilent();
        return buffer;
    }

    TestRenderContext mContext;
};

TEST_F(AudioPannerDirectTest, TablesRouteInputChannels)
{
    struct Case
    {
        const char* mName;
        PanProcessorType mType;
        unsigned int mInputs;
        std::vector<unsigned int> mTable;
        // For every output channel: the input channel it carries, or -1 for zeros.
        std::vector<int> mExpected;
        bool mSilent;
    };
    // Pairs are written output first, input second, the reverse of the panner's table: table {4,
    // 5} becomes {4, 0} and {5, 1}.
    auto route = [](std::initializer_list<std::pair<int, int>> inRoutes)
    {
        std::vector<int> channels(16, -1);
        for (const auto& [output, input] : inRoutes)
        {
            channels[output] = input;
        }
        return channels;
    };
    // In the 5.1 table inputs 0 and 1 both go to output 0, and the later one replaces the earlier
    // instead of being mixed with it; the same holds for inputs 2 and 3 on output 1. Entry 16 lies
    // one past the last output, so the mono panner with {16} copies nothing and its output stays
    // flagged silent.
    const Case cases[] = {
        {"stereo {4, 5}", kPanProcessorType_StereoTo16Channel, 2, {4, 5}, route({{4, 0}, {5, 1}}), false},
        {"mono {15}", kPanProcessorType_MonoTo16Channel, 1, {15}, route({{15, 0}}), false},
        {"mono {16}", kPanProcessorType_MonoTo16Channel, 1, {16}, route({}), true},
        {"5.1 {0, 0, 1, 1, 2, 3}",
         kPanProcessorType_51To16Channel,
         6,
         {0, 0, 1, 1, 2, 3},
         route({{0, 1}, {1, 3}, {2, 4}, {3, 5}}),
         false},
        // Stops at the entry beyond the output, keeping what was copied.
        {"stereo {7, 16}", kPanProcessorType_StereoTo16Channel, 2, {7, 16}, route({{7, 0}}), false},
        // A table longer than the input has channels stops where the input ends.
        {"mono {2, 3}", kPanProcessorType_MonoTo16Channel, 1, {2, 3}, route({{2, 0}}), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, c.mTable);
        auto input = MakeInput(c.mInputs);
        auto output = MakeOutput();
        {
            // The counter lives only around Process, so that allocations made by the checks are
            // not counted.
            VL::Test::AllocationCounter allocations;
            panner->Process(*input, *output);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        EXPECT_EQ(output->IsSilent(), c.mSilent);
        for (unsigned int ch = 0; ch < 16; ++ch)
        {
            for (unsigned int i = 0; i < 5; ++i)
            {
                const int from = c.mExpected[ch];
                // Outputs without a route must read zero, so the panner has to clear the whole
                // output and not just the channels it fills.
                EXPECT_EQ(output->GetChannel(ch)[i], from < 0 ? 0.0f : input->GetChannel(from)[i])
                    << "channel " << ch << " frame " << i;
            }
        }
    }
}

TEST_F(AudioPannerDirectTest, SilentInputIsCopiedAndTheOutputIsNotFlaggedSilent)
{
    InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_MonoTo16Channel, {3});
    auto input = MakeInput(1);
    // Sets the samples to zero and flags the buffer silent.
    input->Zero();
    auto output = MakeOutput();
    panner->Process(*input, *output);
    // Copying a channel is enough to clear the flag, even when the samples it brings are zeros. A
    // caller cannot rely on the flag to detect silence here.
    EXPECT_FALSE(output->IsSilent());
    EXPECT_EQ(output->GetChannel(3)[4], 0.0f);
    EXPECT_EQ(output->GetChannel(0)[4], 0.0f);
}

TEST_F(AudioPannerDirectTest, InterfaceAnswersAndClone)
{
    struct Case
    {
        PanProcessorType mType;
        AudioChannelType mInput;
        InterfaceID mClass;
    };
    for (const Case& c :
         {Case{kPanProcessorType_MonoTo16Channel, kAudioChannelType_Mono, AudioPannerMonoTo16Channel::kIID},
          Case{kPanProcessorType_StereoTo16Channel, kAudioChannelType_Stereo,
               AudioPannerStereoTo16Channel::kIID},
          Case{kPanProcessorType_51To16Channel, kAudioChannelType_51, AudioPanner51To16Channel::kIID}})
    {
        SCOPED_TRACE(static_cast<int>(c.mType));
        // One table of six entries serves all three types, since a panner with fewer inputs stops
        // before the unused entries.
        InterfaceRef<IAudioPanProcessor> panner = Make(c.mType, {9, 8, 7, 6, 5, 4});
        EXPECT_EQ(panner->GetInputChannelType(), c.mInput);
        EXPECT_EQ(panner->GetOutputChannelType(), kAudioChannelType_16Channel);
        EXPECT_FALSE(panner->IsStateful());
        EXPECT_FALSE(panner->IsPassThrough());
        void* object = nullptr;
        ASSERT_EQ(panner->QueryInterface(c.mClass, &object), kResultSuccess);
        // Gives back the reference that the successful query added.
        static_cast<IAudioPanProcessor*>(object)->Release();
        EXPECT_FALSE(InterfaceRef<ILiveAudioParameterOwner>(panner));

        InterfaceRef<IAudioPanProcessor> clone = panner->Clone(kRate, 64);
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.Get(), panner.Get());
        auto input = MakeInput(GetNumChannels(c.mInput));
        auto output = MakeOutput();
        clone->Process(*input, *output);
        // Input 0 arriving at output 9 shows that the clone carries the table along.
        EXPECT_EQ(output->GetChannel(9)[1], input->GetChannel(0)[1]);
    }
}

TEST_F(AudioPannerDirectTest, UnsupportedTypesAndEmptyTables)
{
    InterfaceRef<IAudioPanProcessor> kept = Make(kPanProcessorType_MonoTo16Channel, {0});
    // Remembers the object held before the failing calls; a failed creation must leave the
    // caller's reference as it was.
    IAudioPanProcessor* before = kept.Get();
    for (int type : {5, 0, 10, 14})
    {
        // The error code has its top bit set, so it is cast to a signed int to match the result
        // type.
        EXPECT_EQ(VorelFactory::CreateDirectAudioPanProcessorRenderer(
                      mContext.Get(), kRate, static_cast<PanProcessorType>(type), {1}, &kept),
                  static_cast<int>(0xA00F0001u));
        EXPECT_EQ(kept.Get(), before);
    }

    // Reported at creation and again at every Process; the zeroed output
    // stays silent as nothing is copied.
    VL::Test::ContractCapture capture;
    InterfaceRef<IAudioPanProcessor> empty;
    EXPECT_EQ(VorelFactory::CreateDirectAudioPanProcessorRenderer(
                  mContext.Get(), kRate, kPanProcessorType_StereoTo16Channel, {}, &empty),
              kResultSuccess);
    ASSERT_EQ(capture.GetCount(), 1u);
    EXPECT_EQ(capture.GetReports()[0].mCondition, "!inInputChannelAssignment.empty()");
    EXPECT_EQ(capture.GetReports()[0].mFile, kBaseFile);
    // Drops the report made at creation, so that the count below belongs to Process alone.
    capture.Clear();
    auto input = MakeInput(2);
    auto output = MakeOutput();
    empty->Process(*input, *output);
    ASSERT_EQ(capture.GetCount(), 1u);
    // The condition now names the stored member and not the parameter, so the empty table was kept
    // and is checked again.
    EXPECT_EQ(capture.GetReports()[0].mCondition, "!mInputChannelAssignment.empty()");
    EXPECT_EQ(output->GetChannel(0)[0], 0.0f);
}

TEST(AudioPannerDirectChannelAssignmentBaseTest, OutputLayoutAnyOrNoneIsReported)
{
    VL::Test::ContractCapture capture;
    // Used directly, as the factory's panners here have a fixed 16-channel output and do not let a
    // test choose the layout.
    AudioPannerDirectChannelAssignmentBase base;
    base.Init({0}, kAudioChannelType_Any);
    base.Init({0}, kAudioChannelType_None);
    const auto reports = capture.GetReports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports)
    {
        EXPECT_EQ(report.mCondition,
                  "inOutputChannelType != Ferro::kAudioChannelType_Any && inOutputChannelType != "
                  "Ferro::kAudioChannelType_None");
        EXPECT_EQ(report.mFile, kBaseFile);
    }
    capture.Clear();
    AudioBuffer input;
    input.Init(1, 2);
    AudioBuffer output;
    output.Init(2, 2);
    // A reported layout is not replaced by a usable one, so Process reports as well, this time on
    // the stored member.
    base.Process(input, output);
    ASSERT_EQ(capture.GetCount(), 1u);
    EXPECT_EQ(capture.GetReports()[0].mCondition,
              "mOutputChannelType != Ferro::kAudioChannelType_Any && mOutputChannelType != "
              "Ferro::kAudioChannelType_None");
}

// An output longer than the input holds: each routed channel gets the input's
// frames, and the rest of it the zeros of the short table.
TEST_F(AudioPannerDirectTest, InputShorterThanTheOutputIsReportedAndCopiedAsFarAsItGoes)
{
    InterfaceRef<IAudioPanProcessor> panner = Make(kPanProcessorType_StereoTo16Channel, {3, 7});
    // The input has 5 frames per channel against 1024 in the output.
    auto input = MakeInput(2);
    AudioBuffer output;
    output.Init(16, 1024);
    for (unsigned int c = 0; c < 16; ++c)
    {
        std::fill_n(output.GetChannel(c), 1024, -7.0f);
    }
    VL::Test::ContractCapture capture;
    panner->Process(*input, output);
    // The line number is taken from the report itself, so only the condition, the file and the
    // single count are really checked. With no report at all, at(0) throws and the test fails.
    EXPECT_TRUE(capture.HasSingle("length", kBaseFile, capture.GetReports().at(0).mLine));
    for (unsigned int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(output.GetChannel(3)[i], input->GetChannel(0)[i]);
        EXPECT_EQ(output.GetChannel(7)[i], input->GetChannel(1)[i]);
    }
    // Frame 5 is the first one past the input and 1023 the last of the output; both were -7 before
    // and must have been cleared.
    EXPECT_EQ(output.GetChannel(3)[5], 0.0f);
    EXPECT_EQ(output.GetChannel(7)[1023], 0.0f);
    EXPECT_FALSE(output.IsSilent());
}

} // namespace
} // namespace VL
