/*
 * Pins down the channel mixing functions: which one a pair of layouts or channel counts selects,
 * and what samples it writes. The selection tests compare function addresses against tables. The
 * 5.1 entries depend on a shared mixdown type, so those tests set it first and put it back to 1
 * through a guard. The sample tests build a source and a destination buffer, run a function and
 * compare values, often bit for bit, on the aligned and the unaligned path. The remaining tests
 * cover silence flags, rejected buffers and debug assertions, the last two read back through a
 * capture object.
 */
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioChannelMixKernels.h"
#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using namespace AudioChannelMix;

enum class Path
{
    kAligned,
    kUnaligned
};

// An owning buffer; AudioBuffer(-4) never takes the four-wide paths.
std::unique_ptr<AudioBuffer> MakeBuffer(unsigned int inChannels, unsigned int inFrames, Path inPath)
{
    auto buffer = std::make_unique<AudioBuffer>(inPath == Path::kAligned ? 16 : -4);
    buffer->Init(inChannels, inFrames);
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            buffer->GetChannel(c)[i] = 0.0f;
        }
    }
    return buffer;
}

// Holds each channel at one constant, in the order front left, front right, rear left, rear right,
// centre, LFE. A fold of such a source gives the same sample in each frame, so one expected value
// per output channel is enough. The buffer must have at least six channels.
void Fill51(AudioBuffer& ioBuffer, const float (&inValues)[6])
{
    for (unsigned int c = 0; c < 6; ++c)
    {
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            ioBuffer.GetChannel(c)[i] = inValues[c];
        }
    }
}

// Exposes the bit pattern so that comparisons catch a difference in the last bit, and also tell
// 0.0 from -0.0, which a float comparison treats as equal.
uint32_t Bits(float inValue)
{
    return std::bit_cast<uint32_t>(inValue);
}

// Puts the shared mixdown type back to 1 when a test ends, including when an ASSERT returns early.
// It sets 1 whatever the value was before, so it does not bring back an earlier setting.
class MixdownTypeGuard
{
public:
    ~MixdownTypeGuard() { Set51MixdownType(1); }
};

// Golden outputs for FL 0.1, FR 0.2, RL 0.3, RR 0.4, CE 0.5, LFE 0.6, worked
// out independently in single precision. The mono folds with 1/3 and 2/3 differ
// between the two paths; the stereo folds do not.
TEST(AudioChannelMixTest, FoldDownsGiveTheirGoldenBitsOnBothPaths)
{
    struct Case
    {
        const char* mName;
        MixFunction mFunction;
        unsigned int mOutChannels;
        uint32_t mAligned[2];
        uint32_t mUnaligned[2];
    };
    // FrontToMono averages the two fronts and the centre: (0.1 + 0.2 + 0.5) / 3 = 0.26667, which
    // is 0x3E888889 on the aligned path and ten steps lower, 0x3E88887F, on the other.
    // FrontToStereo gives 0.6 * 0.1 + 0.4 * 0.5 = 0.26 on the left and 0.6 * 0.2 + 0.4 * 0.5 =
    // 0.32 on the right, with the same bits on both paths.
    const Case cases[] = {
        {"FrontToMono", &ACM51FrontToMono, 1, {0x3E888889}, {0x3E88887F}},
        {"FrontToStereo", &ACM51FrontToStereo, 2, {0x3E851EB8, 0x3EA3D70B}, {0x3E851EB8, 0x3EA3D70B}},
        {"FrontRearToMono", &ACM51FrontRearToMono, 1, {0x3E933334}, {0x3E93332C}},
        {"FrontRearToStereo", &ACM51FrontRearToStereo, 2, {0x3E896DFC, 0x3EAC75F2}, {0x3E896DFC, 0x3EAC75F2}},
        {"FrontLFEToMono", &ACM51FrontLFEToMono, 1, {0x3EA0E9EC}, {0x3EA0E9E3}},
        {"FrontLFEToStereo", &ACM51FrontLFEToStereo, 2, {0x3EA9C419, 0x3EC204B0}, {0x3EA9C419, 0x3EC204B0}},
        {"FrontRearLFEToMono", &ACM51FrontRearLFEToMono, 1, {0x3EA4FA50}, {0x3EA4FA3E}},
        {"FrontRearLFEToStereo",
         &ACM51FrontRearLFEToStereo,
         2,
         {0x3EA6F4DC, 0x3EC3E547},
         {0x3EA6F4DC, 0x3EC3E547}},
    };
    for (const Case& c : cases)
    {
        for (Path path : {Path::kAligned, Path::kUnaligned})
        {
            SCOPED_TRACE(std::string(c.mName) + (path == Path::kAligned ? " aligned" : " unaligned"));
            auto source = MakeBuffer(6, 7, path);
            auto destination = MakeBuffer(c.mOutChannels, 7, path);
            Fill51(*source, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
            c.mFunction(*source, *destination);
            const uint32_t* expected = path == Path::kAligned ? c.mAligned : c.mUnaligned;
            for (unsigned int channel = 0; channel < c.mOutChannels; ++channel)
            {
                // Seven frames split into one group of four and three left over, and both parts
                // must give the same bits, so a path may not switch constants in its tail.
                for (unsigned int i = 0; i < 7; ++i)
                {
                    EXPECT_EQ(Bits(destination->GetChannel(channel)[i]), expected[channel])
                        << channel << "/" << i;
                }
            }
        }
    }
}

TEST(AudioChannelMixTest, MixdownTypeSelectsTheFoldDown)
{
    MixdownTypeGuard guard;
    struct Case
    {
        unsigned int mType;
        MixFunction mMono;
        MixFunction mStereo;
    };
    // Types 1 to 4 each have their own pair of folds, while 0, 5 and 99 fall back to the pair of
    // type 3 instead of failing.
    const Case cases[] = {
        {1, &ACM51FrontToMono, &ACM51FrontToStereo},
        {2, &ACM51FrontRearToMono, &ACM51FrontRearToStereo},
        {3, &ACM51FrontLFEToMono, &ACM51FrontLFEToStereo},
        {4, &ACM51FrontRearLFEToMono, &ACM51FrontRearLFEToStereo},
        {0, &ACM51FrontLFEToMono, &ACM51FrontLFEToStereo},
        {5, &ACM51FrontLFEToMono, &ACM51FrontLFEToStereo},
        {99, &ACM51FrontLFEToMono, &ACM51FrontLFEToStereo},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mType);
        Set51MixdownType(c.mType);
        EXPECT_EQ(GetMixFunction(kAudioChannelType_51, kAudioChannelType_Mono), c.mMono);
        EXPECT_EQ(GetMixFunction(kAudioChannelType_51, kAudioChannelType_Stereo), c.mStereo);
        EXPECT_EQ(GetMixFunctionByChannels(6, 1), c.mMono);
        EXPECT_EQ(GetMixFunctionByChannels(6, 2), c.mStereo);
    }
}

TEST(AudioChannelMixTest, KnownFoldDownResults)
{
    MixdownTypeGuard guard;
    // Runs one fold with the given mixdown type on constant channels and returns the last frame of
    // the first and the last destination channel. For a mono destination both entries are the same
    // sample, so callers read index 0.
    auto run = [](unsigned int inType, AudioChannelType inDestination, const float(&inValues)[6])
    {
        Set51MixdownType(inType);
        auto source = MakeBuffer(6, 4, Path::kAligned);
        auto destination = MakeBuffer(GetNumChannels(inDestination), 4, Path::kAligned);
        Fill51(*source, inValues);
        GetMixFunction(kAudioChannelType_51, inDestination)(*source, *destination);
        return std::vector<float>{destination->GetChannel(0)[3],
                                  destination->GetChannel(destination->GetNumChannels() - 1)[3]};
    };
    // Type 1, front left and centre only.
    EXPECT_EQ(run(1, kAudioChannelType_Stereo, {1, 0, 0, 0, 1, 0}), (std::vector<float>{1.0f, 0.4f}));
    // Type 2, all ones: g2 is a rounded normaliser.
    EXPECT_EQ(run(2, kAudioChannelType_Mono, {1, 1, 1, 1, 1, 1})[0], 1.0f);
    // All inputs are 1, so the result is the sum of the coefficients, and their rounding leaves it
    // just below 1. The comparison is exact, so even a tiny change in that sum shows up.
    EXPECT_EQ(run(2, kAudioChannelType_Stereo, {1, 1, 1, 1, 1, 1}),
              (std::vector<float>{0.99998581f, 0.99998581f}));
    // Type 4, all ones.
    EXPECT_EQ(run(4, kAudioChannelType_Mono, {1, 1, 1, 1, 1, 1})[0], 1.0f);
    for (float value : run(4, kAudioChannelType_Stereo, {1, 1, 1, 1, 1, 1}))
    {
        EXPECT_NEAR(value, 1.0f, 1e-4f);
    }
    // Type 3 and the values acting as 3 bring in the LFE (and not the rears).
    for (unsigned int type : {3u, 0u, 5u, 99u})
    {
        SCOPED_TRACE(type);
        EXPECT_GT(run(type, kAudioChannelType_Mono, {0, 0, 0, 0, 0, 1})[0], 0.0f);
        EXPECT_EQ(run(type, kAudioChannelType_Mono, {0, 0, 1, 1, 0, 0})[0], 0.0f);
    }
}

TEST(AudioChannelMixTest, SSE2KernelMatchesItsScalarTwinOnAlignedAndMisalignedData)
{
    const Detail::Fold folds[] = {Detail::Fold::kStereoToMono,          Detail::Fold::k51FrontToMono,
                                  Detail::Fold::k51FrontToStereo,       Detail::Fold::k51FrontRearToMono,
                                  Detail::Fold::k51FrontRearToStereo,   Detail::Fold::k51FrontLFEToMono,
                                  Detail::Fold::k51FrontLFEToStereo,    Detail::Fold::k51FrontRearLFEToMono,
                                  Detail::Fold::k51FrontRearLFEToStereo};
    // Thirteen is three groups of four plus one, so the lengths 0 to 13 cover an empty call and
    // tails of zero to three frames, with and without full groups before them.
    constexpr unsigned int kMaxFrames = 13;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    // Each row has room for the largest shift of 3 and 13 frames, with 5 floats to spare for
    // spotting overruns. A row is 21 floats, or 84 bytes, which is 4 past a multiple of 16, so
    // neighbouring channels differ in alignment within one call.
    alignas(16) float input[6][kMaxFrames + 8];
    alignas(16) float wide[2][kMaxFrames + 8];
    alignas(16) float twin[2][kMaxFrames + 8];
    for (auto& channel : input)
    {
        for (float& value : channel)
        {
            value = sample(random);
        }
    }
    // Both constant sets: the unaligned mix path runs the four-wide kernel with
    // the per-sample ones.
    for (Detail::FoldConstants constants :
         {Detail::FoldConstants::kFourWide, Detail::FoldConstants::kPerSample})
    {
        for (Detail::Fold fold : folds)
        {
            for (unsigned int offset = 0; offset < 4; ++offset)
            {
                for (unsigned int frames = 0; frames <= kMaxFrames; ++frames)
                {
                    SCOPED_TRACE(::testing::Message()
                                 << "fold " << static_cast<int>(fold) << " offset " << offset << " frames "
                                 << frames << " constants " << static_cast<int>(constants));
                    const float* in[6];
                    float* outWide[2];
                    float* outTwin[2];
                    for (unsigned int c = 0; c < 6; ++c)
                    {
                        in[c] = input[c] + offset;
                    }
                    for (unsigned int c = 0; c < 2; ++c)
                    {
                        // The output shift runs from 3 down to 0 as the input shift goes from 0 up
                        // to 3, so the first source channel and the first destination channel
                        // never share an alignment.
                        outWide[c] = wide[c] + (3 - offset);
                        outTwin[c] = twin[c] + (3 - offset);
                        for (unsigned int i = 0; i < kMaxFrames + 8; ++i)
                        {
                            wide[c][i] = twin[c][i] = -99.0f;
                        }
                    }
                    Detail::FoldSSE2(fold, constants, in, outWide, frames);
                    Detail::FoldScalar(fold, constants, in, outTwin, frames);
                    for (unsigned int c = 0; c < Detail::GetFoldDestinationChannels(fold); ++c)
                    {
                        for (unsigned int i = 0; i < kMaxFrames + 8; ++i)
                        {
                            ASSERT_EQ(Bits(wide[c][i]), Bits(twin[c][i])) << c << "/" << i;
                        }
                        // Nothing written at or past the frame count.
                        for (unsigned int i = frames + 3 - offset; i < kMaxFrames + 8; ++i)
                        {
                            // With shift 1 and 5 frames the data occupies indices 2 to 6, and this
                            // check starts at 5 + 3 - 1 = 7. Checking the wide row is enough,
                            // since the twin row has just been found equal to it.
                            ASSERT_EQ(wide[c][i], -99.0f);
                        }
                    }
                }
            }
        }
    }
}

TEST(AudioChannelMixTest, StereoToMonoOfFiveFramesIsTheSameOnBothPaths)
{
    std::vector<float> results[2];
    for (Path path : {Path::kAligned, Path::kUnaligned})
    {
        auto source = MakeBuffer(2, 8, path);
        auto destination = MakeBuffer(1, 8, path);
        // Five frames are one group of four and a single leftover. The destination stays at 8
        // frames, which the fold accepts because it refuses only a destination shorter than the
        // source.
        source->SetNumFrames(5);
        for (unsigned int i = 0; i < 5; ++i)
        {
            source->GetChannel(0)[i] = 0.1f * static_cast<float>(i + 1);
            source->GetChannel(1)[i] = -0.37f * static_cast<float>(i) + 0.01f;
        }
        // Stops if the buffers did not get the alignment asked for, because then both rounds could
        // run the same path and the final comparison would prove nothing.
        ASSERT_EQ(source->IsAligned() && destination->IsAligned(), path == Path::kAligned);
        ACMStereoToMonoDefault(*source, *destination);
        results[static_cast<int>(path)].assign(destination->GetChannel(0), destination->GetChannel(0) + 5);
    }
    EXPECT_EQ(results[0], results[1]);
    // Frame 0 holds 0.1 on the left and 0.01 on the right, so the mono sample is their average,
    // 0.055.
    EXPECT_EQ(results[0][0], (0.01f + 0.1f) * 0.5f);
}

TEST(AudioChannelMixTest, DestinationIsNotSilentAfterAFoldOfSilence)
{
    const MixFunction functions[] = {
        &ACMMonoToStereoDefault,  &ACMStereoToMonoDefault,    &ACM51FrontToMono,    &ACM51FrontToStereo,
        &ACM51FrontRearToMono,    &ACM51FrontRearToStereo,    &ACM51FrontLFEToMono, &ACM51FrontLFEToStereo,
        &ACM51FrontRearLFEToMono, &ACM51FrontRearLFEToStereo, &ACM16ChannelTo51};
    for (Path path : {Path::kAligned, Path::kUnaligned})
    {
        for (MixFunction function : functions)
        {
            // Sixteen source and six destination channels are at least as many as each listed
            // function needs, so one pair of buffers serves the whole list without a layout
            // report.
            auto source = MakeBuffer(16, 6, path);
            auto destination = MakeBuffer(6, 6, path);
            source->Zero();
            destination->Zero();
            function(*source, *destination);
            // The samples are zero, yet the flag is gone: these functions clear the mark even when
            // the source is silent. The mismatch test relies on this to tell that a destination
            // was not touched.
            EXPECT_FALSE(destination->IsSilent());
            EXPECT_EQ(destination->GetChannel(1)[5], 0.0f);
        }
    }
    // ACMSame is CopyFrom: silence stays flagged.
    auto source = MakeBuffer(2, 6, Path::kAligned);
    auto destination = MakeBuffer(2, 6, Path::kAligned);
    source->Zero();
    ACMSame(*source, *destination);
    EXPECT_TRUE(destination->IsSilent());
}

TEST(AudioChannelMixTest, MonoToStereoDuplicatesTheChannel)
{
    auto source = MakeBuffer(1, 5, Path::kAligned);
    auto destination = MakeBuffer(2, 5, Path::kAligned);
    for (unsigned int i = 0; i < 5; ++i)
    {
        source->GetChannel(0)[i] = 0.25f * static_cast<float>(i) - 0.5f;
    }
    ACMMonoToStereoDefault(*source, *destination);
    for (unsigned int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(destination->GetChannel(0)[i], source->GetChannel(0)[i]);
        EXPECT_EQ(destination->GetChannel(1)[i], source->GetChannel(0)[i]);
    }
}

TEST(AudioChannelMixTest, CopyFunctionTakesTheFirstChannelsAndSilencesMissingOnes)
{
    auto sixteen = MakeBuffer(16, 4, Path::kAligned);
    for (unsigned int c = 0; c < 16; ++c)
    {
        for (unsigned int i = 0; i < 4; ++i)
        {
            sixteen->GetChannel(c)[i] = static_cast<float>(c * 10 + i);
        }
    }
    MixFunction copy = GetMixFunction(kAudioChannelType_16Channel, kAudioChannelType_Stereo);
    ASSERT_EQ(copy, &ACM16ChannelTo51);
    // The three names share one function, which takes as many channels as the destination has, so
    // going from 16 channels to mono or stereo keeps the first ones and does no downmix.
    EXPECT_EQ(&ACM16ChannelToMono, &ACM16ChannelTo51);
    EXPECT_EQ(&ACM16ChannelToStereo, &ACM16ChannelTo51);
    auto stereo = MakeBuffer(2, 4, Path::kAligned);
    copy(*sixteen, *stereo);
    EXPECT_EQ(stereo->GetChannel(0)[3], 3.0f);
    EXPECT_EQ(stereo->GetChannel(1)[2], 12.0f);

    // Silent source: zeros.
    sixteen->Zero();
    // Planted so that the zero checked below must have been written by the copy and not left over
    // from an earlier step.
    stereo->GetChannel(1)[2] = 5.0f;
    copy(*sixteen, *stereo);
    EXPECT_EQ(stereo->GetChannel(1)[2], 0.0f);
    EXPECT_FALSE(stereo->IsSilent());

    // 1 -> 4 channels: the copy function; channels 1..3 get silence.
    auto mono = MakeBuffer(1, 4, Path::kAligned);
    mono->GetChannel(0)[0] = 0.5f;
    auto four = MakeBuffer(4, 4, Path::kAligned);
    for (unsigned int c = 0; c < 4; ++c)
    {
        four->GetChannel(c)[0] = 7.0f;
    }
    // The lookup by counts hands out the copy function for 1 to 4 channels, whereas the lookup by
    // layout gives null for mono to 4-channel.
    MixFunction widen = GetMixFunctionByChannels(1, 4);
    ASSERT_EQ(widen, &ACM16ChannelTo51);
    widen(*mono, *four);
    EXPECT_EQ(four->GetChannel(0)[0], 0.5f);
    for (unsigned int c = 1; c < 4; ++c)
    {
        EXPECT_EQ(four->GetChannel(c)[0], 0.0f);
    }
}

TEST(AudioChannelMixTest, GetMixFunctionTable)
{
    MixdownTypeGuard guard;
    Set51MixdownType(1);
    const AudioChannelType types[] = {kAudioChannelType_Mono,     kAudioChannelType_Stereo,
                                      kAudioChannelType_51,       kAudioChannelType_16Channel,
                                      kAudioChannelType_4Channel, kAudioChannelType_8Channel};
    const MixFunction copy = &ACM16ChannelTo51;
    // Rows: source; columns: destination, in the order of types.
    const MixFunction expected[6][6] = {
        {&ACMSame, &ACMMonoToStereoDefault, nullptr, nullptr, nullptr, nullptr},
        {&ACMStereoToMonoDefault, &ACMSame, nullptr, nullptr, nullptr, nullptr},
        {&ACM51FrontToMono, &ACM51FrontToStereo, &ACMSame, nullptr, nullptr, nullptr},
        {copy, copy, copy, &ACMSame, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    VL::Test::ContractCapture capture;
    // Null is the answer for unsupported pairs, which include widening beyond mono to stereo, and
    // the 4-channel and 8-channel layouts even towards themselves.
    for (int s = 0; s < 6; ++s)
    {
        for (int d = 0; d < 6; ++d)
        {
            EXPECT_EQ(GetMixFunction(types[s], types[d]), expected[s][d]) << s << " -> " << d;
        }
        // From a 5.1 source None gives null quietly, as does Any from a 16-channel source; the
        // next test shows that mono and stereo sources raise an assertion for them. The empty
        // capture at the end checks the quiet part.
        EXPECT_EQ(GetMixFunction(kAudioChannelType_51, kAudioChannelType_None), nullptr);
        EXPECT_EQ(GetMixFunction(kAudioChannelType_16Channel, kAudioChannelType_Any), nullptr);
    }
    EXPECT_TRUE(capture.GetAssertions().empty());
}

TEST(AudioChannelMixTest, NoneAndAnyRaiseDebugAssertions)
{
#ifdef NDEBUG
    GTEST_SKIP() << "debug assertions are compiled out";
#endif
    const std::string none = "Channel type None cannot be used in AudioChannelMix::GetMixFunction\n";
    const std::string any = "Channel type Any cannot be used in AudioChannelMix::GetMixFunction\n";
    struct Case
    {
        AudioChannelType mSource;
        AudioChannelType mDestination;
        const std::string& mMessage;
    };
    const Case cases[] = {
        {kAudioChannelType_None, kAudioChannelType_Stereo, none},
        {kAudioChannelType_Any, kAudioChannelType_Mono, any},
        {kAudioChannelType_Mono, kAudioChannelType_None, none},
        {kAudioChannelType_Stereo, kAudioChannelType_Any, any},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mMessage);
        VL::Test::ContractCapture capture;
        EXPECT_EQ(GetMixFunction(c.mSource, c.mDestination), nullptr);
        const auto assertions = capture.GetAssertions();
        ASSERT_EQ(assertions.size(), 1u);
        EXPECT_EQ(assertions[0].mCondition, "false");
        EXPECT_EQ(assertions[0].mMessage, c.mMessage);
        EXPECT_EQ(assertions[0].mFile, "Src/AudioChannelMix");
    }
}

TEST(AudioChannelMixTest, GetMixFunctionByChannelsTable)
{
    MixdownTypeGuard guard;
    Set51MixdownType(2);
    const MixFunction copy = &ACM16ChannelTo51;
    // The counts 4, 0 and -1 get the copy function from a source of 1, 2, 6 or 16 channels, while
    // widening to 6 or 16 gets null. A source of 4 or 0 channels gets null throughout.
    const int destinations[] = {1, 2, 6, 16, 4, 0, -1};
    struct Row
    {
        unsigned int mSource;
        MixFunction mExpected[7];
    };
    const Row rows[] = {
        {1, {&ACMSame, &ACMMonoToStereoDefault, nullptr, nullptr, copy, copy, copy}},
        {2, {&ACMStereoToMonoDefault, &ACMSame, nullptr, nullptr, copy, copy, copy}},
        {6, {&ACM51FrontRearToMono, &ACM51FrontRearToStereo, &ACMSame, nullptr, copy, copy, copy}},
        {16, {copy, copy, copy, &ACMSame, copy, copy, copy}},
        {4, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {0, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Row& row : rows)
    {
        for (int d = 0; d < 7; ++d)
        {
            EXPECT_EQ(GetMixFunctionByChannels(row.mSource, destinations[d]), row.mExpected[d])
                << row.mSource << " -> " << destinations[d];
        }
    }
}

// Buffers of another layout, or a destination shorter than the source: one
// report, and the destination is left as it was (still silent).
TEST(AudioChannelMixTest, MismatchedBuffersAreReportedAndLeftUntouched)
{
    struct Case
    {
        MixFunction mFunction;
        unsigned int mSourceChannels;
        unsigned int mSourceFrames;
        unsigned int mDestinationChannels;
        unsigned int mDestinationFrames;
        const char* mCondition;
    };
    // A fold reports a source or destination with too few channels, or a destination shorter than
    // the source. ACMSame is stricter on length: 8 frames into 1024 is reported as well, while the
    // five-frame test above lets a fold write into a longer destination.
    const Case cases[] = {
        {&ACM51FrontToStereo, 1, 8, 2, 8, "sourceLayout"},
        {&ACM51FrontRearLFEToMono, 2, 8, 1, 8, "sourceLayout"},
        {&ACMStereoToMonoDefault, 1, 8, 1, 8, "sourceLayout"},
        {&ACM51FrontLFEToStereo, 6, 8, 1, 8, "destinationLayout"},
        {&ACMMonoToStereoDefault, 1, 8, 1, 8, "destinationLayout"},
        {&ACM51FrontToStereo, 6, 1024, 2, 8, "length"},
        {&ACMStereoToMonoDefault, 2, 1024, 1, 8, "length"},
        {&ACMMonoToStereoDefault, 1, 1024, 2, 8, "length"},
        {&ACMSame, 1, 8, 2, 8, "sourceLayout"},
        {&ACMSame, 2, 8, 2, 1024, "length"},
    };
    for (const Case& c : cases)
    {
        for (Path path : {Path::kAligned, Path::kUnaligned})
        {
            auto source = MakeBuffer(c.mSourceChannels, c.mSourceFrames, path);
            // A silent source could leave the destination silent even after a copy by ACMSame, so
            // the flag is cleared to make the final check mean something.
            source->ClearSilent();
            auto destination = MakeBuffer(c.mDestinationChannels, c.mDestinationFrames, path);
            destination->Zero();
            VL::Test::ContractCapture capture;
            c.mFunction(*source, *destination);
            const auto reports = capture.GetReports();
            ASSERT_EQ(reports.size(), 1u) << c.mCondition;
            EXPECT_EQ(reports[0].mCondition, c.mCondition);
            EXPECT_EQ(reports[0].mFile, "Src/AudioChannelMix");
            EXPECT_TRUE(destination->IsSilent()) << c.mCondition;
        }
    }
}

} // namespace
} // namespace VL
