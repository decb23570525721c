/*
 * Checks the renderer that plays an audio clip faster, slower or backwards, mostly by working out
 * which input frames must sound and comparing samples exactly. A SignalGenerator supplies samples
 * that can be recomputed for any frame and logs the reads made on it, so a test can see both what
 * was fetched and what came out. The fixture swaps the global time scaler factory for a fake with
 * simple arithmetic, and where a sinc resampler is involved a second one runs in step as the
 * reference. Later tests cover reversed play, the start shift, the automation clock, refusals,
 * extreme speeds and allocations during rendering.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Track/TimeAlteredAudioClipTrackItemRenderer.h"
#include "AudioResampler/AudioResamplerSinc.h"
#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/RecordingAudioProcessor.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::LinearTimeTransform;
using Test::RecordingAudioProcessor;
using Test::SignalGenerator;
using Test::TestRenderContext;
using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;
using Mode = TimeAlteredAudioClipTrackItemRenderer::Mode;
using Kind = RecordingAudioProcessor::Kind;

const FrameRate kRate(48000.0);
constexpr unsigned int kMaxFrames = 1024;

// Counts in frames at 48 kHz, the rate of the inputs and items here. Times written this way
// convert back to whole frames through ToFrames, so the tests can do their sums in integers.
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

int64_t ToFrames(const TickTime& inTime)
{
    return inTime.ToFrame64(kRate);
}

// A time scaler whose arithmetic a test can follow: it asks for D input
// frames per output frame (D the speed its Init ratio stands for) and writes
// output frame i from input frame i x K / N.
class FakeTimeScaler : public Detail::RefCountedObject<FakeTimeScaler, IAudioTimeScaler>
{
public:
    static constexpr InterfaceID kIID{
        0x6A90C2E4, 0x1B7D, 0x4F38, {0x95, 0x0A, 0xC7, 0x3E, 0x48, 0xD1, 0x26, 0x5B}};

    struct ProcessCall
    {
        unsigned int mInputFrames = 0;
        unsigned int mOutputFrames = 0;
    };

    // Room for 64 calls is reserved up front and Process stops recording at 64, so the log never
    // reallocates while rendering.
    FakeTimeScaler() { mProcessCalls.reserve(64); }

    int Init(double inRatio, const FrameRate& inSampleRate, unsigned int inNumChannels, double inPitchFactor,
             unsigned int inFFTSize, unsigned int inWindowMode) override
    {
        // The ratio is output length over input length, the inverse of the speed: D = 2 arrives as
        // 0.5. Init must come before the frame count queries, because mRatio starts at 0 and
        // dividing by it gives no value that fits an unsigned int.
        mRatio = inRatio;
        mSampleRate = inSampleRate;
        mNumChannels = inNumChannels;
        mPitchFactor = inPitchFactor;
        mFFTSize = inFFTSize;
        mWindowMode = inWindowMode;
        return kResultSuccess;
    }
    void Reset() override {}
    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override
    {
        return static_cast<unsigned int>(inInputFrames * mRatio);
    }
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override
    {
        // Rounds up so that the scaler is never short of input. With ratio 0.5, 400 output frames
        // need 400 / 0.5 = 800 input frames.
        return static_cast<unsigned int>(std::ceil(inOutputFrames / mRatio));
    }
    unsigned int GetMaxInputFrameCount(unsigned int inOutputFrames) override
    {
        // The extra 512 frames make the declared maximum differ from the exact request, so the
        // scratch sizes in the mode table show which of the two queries the renderer used.
        return GetInputFrameCount(inOutputFrames) + 512;
    }
    unsigned int Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                         unsigned int inOutputFrames) override
    {
        // Calls past the reserved 64 are still processed, just not logged.
        if (mProcessCalls.size() < 64)
        {
            mProcessCalls.push_back({inInputFrames, inOutputFrames});
        }
        for (unsigned int c = 0; c < outOutput.GetNumChannels(); ++c)
        {
            for (unsigned int i = 0; i < inOutputFrames; ++i)
            {
                // The product is taken in 64 bits because i x K can pass 32 bits for long blocks.
                // With K = 800 and N = 400, output frame 3 comes from 3 x 800 / 400 = input frame
                // 6. The index stays below K because i is below N, and with N = 0 the loop never
                // gets to the division.
                const auto from = static_cast<unsigned int>(uint64_t(i) * inInputFrames / inOutputFrames);
                outOutput.GetChannel(c)[i] = inInput.GetChannel(c)[from];
            }
        }
        return inOutputFrames;
    }
    double GetRatio() override { return mRatio; }

    double mRatio = 0.0;
    FrameRate mSampleRate;
    unsigned int mNumChannels = 0;
    double mPitchFactor = 0.0;
    unsigned int mFFTSize = 0;
    unsigned int mWindowMode = 0;
    std::vector<ProcessCall> mProcessCalls;
};

// Hands out the fake scalers and keeps hold of the latest one, so that a test can look at the
// object the renderer works with. The quality starts out invalid, which means a check for High
// passes only if the renderer really asked for it.
class FakeTimeScalerFactory : public Detail::RefCountedObject<FakeTimeScalerFactory, IAudioTimeScalerFactory>
{
public:
    static constexpr InterfaceID kIID{
        0x0C5E7B19, 0xA3F2, 0x4D64, {0x8B, 0x21, 0x5F, 0x90, 0xE6, 0x3A, 0x7C, 0x04}};

    InterfaceRef<IAudioTimeScaler> CreateAudioTimeScaler(RenderQuality inQuality) override
    {
        mQuality = inQuality;
        // Returns an empty reference to let a test see how creation copes with a factory that
        // cannot deliver. The quality is recorded even then, while mLast keeps its former value.
        if (mMakesNothing)
        {
            return InterfaceRef<IAudioTimeScaler>();
        }
        mLast = InterfaceRef<FakeTimeScaler>(new FakeTimeScaler());
        // The caller and mLast share one object, so what the renderer passes to Init or Process
        // can be read through mLast afterwards. The next creation replaces mLast, so a test must
        // fetch it after making its own item.
        return InterfaceRef<IAudioTimeScaler>(mLast);
    }

    RenderQuality mQuality = Tessel::kRenderQuality_Invalid;
    bool mMakesNothing = false;
    InterfaceRef<FakeTimeScaler> mLast;
};

// The defaults describe forward play at speed 1 without a time scaler. A test names just the
// fields it changes, and the rest keep these values.
struct ItemSettings
{
    double mSpeed = 1.0;
    bool mReversed = false;
    bool mUseTimeScaler = false;
    TickTime mRenderOffset = kTime_Zero;
    double mTimeScalerSpeed = 1.0;
    TickTime mParameterBase = kTime_Zero;
    TickTime mEndTime = kTime_Zero;
};

// The time scaler factory is global state, so the fixture saves the current one before each test
// and puts it back afterwards. A test may therefore install another factory, or none at all,
// without affecting the tests that follow. The factory must be in place before an item is created
// with the time scaler on.
class TimeAlteredAudioClipTrackItemRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSavedFactory = GetAudioTimeScalerFactory();
        mFactory = InterfaceRef<FakeTimeScalerFactory>(new FakeTimeScalerFactory());
        SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(mFactory));
    }
    void TearDown() override { SetAudioTimeScalerFactory(mSavedFactory); }

    // Returns the plain result code, for tests that expect a refusal, a silent renderer or an
    // exception. The fixture's context is used unless the test passes its own, which it does to
    // change the block size, the update interval or the realtime flag.
    int Create(const InterfaceRef<IAudioGenerator>& inInput, const ProcessorList& inProcessors,
               const ItemSettings& inSettings, InterfaceRef<IAudioGenerator>* outItem,
               TestRenderContext* inContext = nullptr)
    {
        TestRenderContext& context = inContext != nullptr ? *inContext : mContext;
        return VorelFactory::CreateTimeAlteredAudioClipTrackItemRenderer(
            context.Get(), kRate, inInput, inProcessors, inSettings.mSpeed, inSettings.mReversed,
            inSettings.mUseTimeScaler, InterfaceRef<ITimeTransform>(LinearTimeTransform::MakeIdentity()),
            inSettings.mRenderOffset, TickTime::FromSeconds(99.0), inSettings.mTimeScalerSpeed,
            inSettings.mParameterBase, inSettings.mEndTime, outItem);
    }

    // For the cases where creation must succeed. It uses EXPECT because ASSERT can only leave a
    // function that returns void. The reference comes back empty if the created object is not the
    // time altering renderer.
    InterfaceRef<TimeAlteredAudioClipTrackItemRenderer> Make(const InterfaceRef<IAudioGenerator>& inInput,
                                                             const ItemSettings& inSettings,
                                                             const ProcessorList& inProcessors = {})
    {
        InterfaceRef<IAudioGenerator> item;
        EXPECT_EQ(Create(inInput, inProcessors, inSettings, &item), kResultSuccess);
        return InterfaceRef<TimeAlteredAudioClipTrackItemRenderer>(item);
    }

    InterfaceRef<IAudioTimeScalerFactory> mSavedFactory;
    InterfaceRef<FakeTimeScalerFactory> mFactory;
    TestRenderContext mContext{{.mMaxFrames = kMaxFrames, .mIsRealtime = false, .mUpdateInterval = 256}};
};

InterfaceRef<IAudioGenerator> AsInput(const InterfaceRef<SignalGenerator>& inGenerator)
{
    return InterfaceRef<IAudioGenerator>(inGenerator);
}

AudioBuffer MakeBuffer(unsigned int inChannels, unsigned int inFrames)
{
    AudioBuffer buffer;
    buffer.Init(inChannels, inFrames);
    return buffer;
}

// The input frames the renders since call inFirst read, checking that they
// follow each other from inStart in chunks of at most M.
unsigned int ContiguousFramesRead(const SignalGenerator& inInput, std::size_t inFirst, int64_t inStart,
                                  unsigned int inMaxFrames = kMaxFrames)
{
    // Here inFirst is the number of calls logged before the render under test, so older reads are
    // skipped. From inStart 0, reads of 1024 and then 300 frames must lie at 0 and 1024, and the
    // result is 1324. If nothing was read the result is 0.
    int64_t at = inStart;
    const auto& calls = inInput.GetRenderCalls();
    for (std::size_t k = inFirst; k < calls.size(); ++k)
    {
        EXPECT_EQ(ToFrames(calls[k].mTime), at) << "read " << k;
        EXPECT_LE(calls[k].mNumFrames, inMaxFrames);
        // Holds for reversed play as well: the renderer asks its input for forward reads and turns
        // the samples round itself.
        EXPECT_FALSE(calls[k].mReverse);
        at += calls[k].mNumFrames;
    }
    return static_cast<unsigned int>(at - inStart);
}

AudioBuffer InputFrames(const SignalGenerator& inInput, unsigned int inChannels, int64_t inStart,
                        unsigned int inFrames)
{
    AudioBuffer buffer = MakeBuffer(inChannels, inFrames);
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            // Recomputes the samples from the generator's formula rather than rendering, so the
            // read log that the tests count on gains no entries.
            buffer.GetChannel(c)[i] = inInput.SampleAt(c, inStart + i);
        }
    }
    return buffer;
}

void ExpectSameSamples(const AudioBuffer& inActual, const AudioBuffer& inExpected, unsigned int inFrames)
{
    for (unsigned int c = 0; c < inExpected.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            // The comparison is exact, with no tolerance, because the expected samples come from
            // the same operations in the same order. ASSERT here leaves only this helper, so the
            // calling test goes on after a mismatch.
            ASSERT_EQ(inActual.GetChannel(c)[i], inExpected.GetChannel(c)[i])
                << "channel " << c << " frame " << i;
        }
    }
}

// Creates one item per case and looks at its set-up without rendering. The mode follows from the
// settings: no scaler gives resample mode, a scaler whose speed equals the item's gives scale
// mode, and a scaler at another speed leaves the sinc the quotient, such as 1.0 / 2.0 = 0.5.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ModesAndWhatEachSetsUp)
{
    struct Case
    {
        const char* mName;
        double mSpeed;
        double mScalerSpeed;
        bool mUseScaler;
        Mode mMode;
        double mResamplerRatio; // 0: no resampler
        bool mHighQuality;
        unsigned int mScratchFrames;
        unsigned int mScalerInputFrames;
    };
    // The fake scaler asks for at most ceil(n x D) + 512 frames.
    const Case cases[] = {
        {"slow resample: high quality, the sinc's room", 0.5, 1.0, false, Mode::kResample, 0.5, true, 65536,
         0},
        {"fast resample: high quality", 2.0, 1.0, false, Mode::kResample, 2.0, true, 65536, 0},
        {"below 0.1: normal quality", 0.05, 1.0, false, Mode::kResample, 0.05, false, 51 + 3072, 0},
        {"speed 1: no sinc, the read block is the output", 1.0, 1.0, false, Mode::kResample, 0.0, false,
         kMaxFrames, 0},
        {"scale only", 2.0, 2.0, true, Mode::kScale, 0.0, false, 2048 + 512, 5120 + 512},
        {"scale, then resample the rest", 1.0, 2.0, true, Mode::kScaleAndResample, 0.5, false,
         (2048 + 512) / 2 + 3072, 5120 + 512},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        const auto item =
            Make(AsInput(input),
                 {.mSpeed = c.mSpeed, .mUseTimeScaler = c.mUseScaler, .mTimeScalerSpeed = c.mScalerSpeed});
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetMode(), c.mMode);
        // For blocks of 1024 the fake at D = 2 asks for at most 2048 + 512 = 2560 frames, the
        // scale mode's scratch size. When the sinc has to make those 2560 at ratio 0.5 it needs
        // 1280 plus the 3072 margin. The scaler's own input buffer applies the maximum once more:
        // 2560 x 2 + 512 = 5632.
        EXPECT_EQ(item->GetDeclaredScratchFrames(), c.mScratchFrames);
        EXPECT_EQ(item->GetScalerInput().GetMaxFrames(), c.mScalerInputFrames);
        // The cases share the fixture's context, and the first of them already declares 65536
        // frames, so the stack buffer can only be expected to be at least as large as the current
        // item needs.
        EXPECT_GE(mContext.Concrete().GetStackBuffer(2, 0, 0)->GetBuffer().GetMaxFrames(), c.mScratchFrames);
        // Automation runs on input frames, before the speed change, so its rate scales with what
        // the sinc consumes: 1.0 / 2.0 gives 24 kHz, 2.0 / 2.0 stays at 48 kHz.
        EXPECT_EQ(item->GetParameterRate(), FrameRate(48000.0 * (c.mSpeed / c.mScalerSpeed)));

        EXPECT_EQ(static_cast<bool>(item->GetTimeScaler()), c.mUseScaler);
        if (c.mUseScaler)
        {
            EXPECT_EQ(mFactory->mQuality, Tessel::kRenderQuality_High);
            const FakeTimeScaler& scaler = *mFactory->mLast;
            EXPECT_EQ(item->GetTimeScaler().Get(), static_cast<IAudioTimeScaler*>(mFactory->mLast.Get()));
            EXPECT_EQ(scaler.mRatio, 1.0 / c.mScalerSpeed);
            EXPECT_EQ(scaler.mSampleRate, kRate);
            EXPECT_EQ(scaler.mNumChannels, 2u);
            EXPECT_EQ(scaler.mPitchFactor, 1.0);
            EXPECT_EQ(scaler.mFFTSize, 2048u);
            EXPECT_EQ(scaler.mWindowMode, 1u);
        }

        ASSERT_EQ(static_cast<bool>(item->GetResampler()), c.mResamplerRatio != 0.0);
        if (c.mResamplerRatio != 0.0)
        {
            // The cast tells which resampler class was chosen, and the filter is then compared
            // with one built from the same arguments. That way the table needs only the quality
            // flag and not the filter's own sizes.
            auto* sinc = dynamic_cast<AudioResamplerSinc*>(item->GetResampler().Get());
            ASSERT_NE(sinc, nullptr);
            EXPECT_EQ(item->GetResampler()->GetSourceRate(), FrameRate(c.mResamplerRatio));
            EXPECT_EQ(item->GetResampler()->GetDestinationRate(), FrameRate(1.0));
            AudioResamplerSinc expected;
            expected.Init(FrameRate(c.mResamplerRatio), FrameRate(1.0), 2, c.mHighQuality);
            EXPECT_EQ(sinc->GetHalfLength(), expected.GetHalfLength());
            EXPECT_EQ(sinc->GetPhases(), expected.GetPhases());
        }
    }
}

// A second sinc, set up like the renderer's, is fed the same input frames block after block. Both
// carry filter history from one block to the next, so the reference has to live through all the
// requests of a case and see each block once, in order.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ResampleModeStreamsTheInputThroughTheSinc)
{
    struct Case
    {
        double mSpeed;
        unsigned int mMaxFrames;
    };
    // With large blocks at high speeds the sinc's first request (its ring
    // plus the block rounded up to half a ring) outgrows the block times the
    // speed plus the margin: the scratch buffer must still hold it.
    const Case cases[] = {{0.5, kMaxFrames}, {2.0, kMaxFrames}, {8.0, 8192}, {3.0, 24000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "speed " << c.mSpeed << ", M " << c.mMaxFrames);
        VL::Test::ContractCapture contracts;
        TestRenderContext context({.mMaxFrames = c.mMaxFrames, .mIsRealtime = false, .mUpdateInterval = 256});
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        InterfaceRef<IAudioGenerator> item;
        ASSERT_EQ(Create(AsInput(input), {}, {.mSpeed = c.mSpeed}, &item, &context), kResultSuccess);
        const InterfaceRef<TimeAlteredAudioClipTrackItemRenderer> concrete(item);
        AudioResamplerSinc reference;
        reference.Init(FrameRate(c.mSpeed), FrameRate(1.0), 2, true);

        // Requested times do not steer a streaming renderer.
        const unsigned int frames = c.mMaxFrames == kMaxFrames ? 512 : c.mMaxFrames;
        const TickTime requests[] = {Frames(0), Frames(70000), Frames(3)};
        int64_t readEnd = 0;
        for (const TickTime& request : requests)
        {
            const std::size_t before = input->GetRenderCalls().size();
            // With M at 1024 the render asks for half a maximum block, while the cases with a
            // larger M ask for the whole block, which is what brings the sinc's request to its
            // largest.
            AudioBuffer out = MakeBuffer(2, frames);
            item->Render(request, out, false);
            const unsigned int read = ContiguousFramesRead(*input, before, readEnd, c.mMaxFrames);
            // The reference must be asked before its Process call, because the number of frames it
            // wants depends on what it still holds from earlier blocks. The first request is
            // larger than the later ones since the ring starts empty.
            ASSERT_EQ(reference.GetInputFrameCount(frames), read);
            AudioBuffer in = InputFrames(*input, 2, readEnd, read);
            AudioBuffer expected = MakeBuffer(2, frames);
            reference.Process(in, expected, read, frames);
            ExpectSameSamples(out, expected, frames);
            EXPECT_FALSE(out.IsSilent());
            readEnd += read;
            EXPECT_EQ(ToFrames(concrete->GetReadPosition()), readEnd);
        }
        // A scratch buffer too small for the request would be expected to show up here as a
        // contract report, even if the samples happened to match.
        EXPECT_EQ(contracts.GetCount(), 0u);
    }
}

// Output frame n plays input position n x speed. A ramp over a constant
// tells the position each output frame was interpolated at (the filter's
// gain cancels), from the stream's first frames on.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ResampledPlayLinesUpWithTheInput)
{
    using Signal = SignalGenerator::Signal;
    for (double speed : {0.5, 1.5, 2.0})
    {
        SCOPED_TRACE(speed);
        auto play = [&](Signal inSignal)
        {
            // Each signal gets an item of its own, so both runs start from the same empty filter
            // state and their samples can be divided frame by frame.
            const auto item = Make(AsInput(SignalGenerator::Make(kAudioChannelType_Mono, kRate, inSignal)),
                                   {.mSpeed = speed});
            std::vector<float> played;
            for (int block = 0; block < 6; ++block)
            {
                AudioBuffer out = MakeBuffer(1, 512);
                item->Render(kTime_Zero, out, false);
                played.insert(played.end(), out.GetChannel(0), out.GetChannel(0) + 512);
            }
            return played;
        };
        const std::vector<float> ramp = play(Signal::Ramp);
        const std::vector<float> constant = play(Signal::Constant);
        // Away from the ramp's start and its wrap at 4096 by more than the
        // filter's reach (100 input frames at speed 2).
        for (std::size_t n = 0; n < ramp.size(); ++n)
        {
            const double position = static_cast<double>(n) * speed;
            if (position > 150.0 && position < 3900.0)
            {
                // The ramp is the constant times 1 + position / 4096, so the quotient gives the
                // position back. At speed 2, output frame 100 should play position 200: the
                // quotient is about 1.0488, and 4096 x 0.0488 is 200. For that speed the window
                // covers output frames 76 to 1949.
                ASSERT_NEAR(4096.0 * (ramp[n] / constant[n] - 1.0), position, 0.01) << "output frame " << n;
            }
        }
    }
}

// Rebuilds the chain from input to output by hand: input frames, the reference sinc if the two
// speeds differ, then the fake's rule of taking every second frame. A match shows both the order
// of the stages and that the scaler gets exactly the count it asked for.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ScaleModesFeedTheScalerItsRequestedInput)
{
    struct Case
    {
        const char* mName;
        double mSpeed;
        double mScalerSpeed;
    };
    const Case cases[] = {
        {"scale: the input goes to the scaler as read", 2.0, 2.0},
        {"scale and resample: the sinc makes the scaler's input", 1.0, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        const auto recorder = RecordingAudioProcessor::Make(mContext.Get(), kRate);
        const auto item = Make(
            AsInput(input), {.mSpeed = c.mSpeed, .mUseTimeScaler = true, .mTimeScalerSpeed = c.mScalerSpeed},
            {InterfaceRef<IAudioProcessor>(recorder)});
        const bool resamples = c.mSpeed != c.mScalerSpeed;
        AudioResamplerSinc reference;
        // Built at normal quality, which is what the renderer uses when the sinc works ahead of
        // the scaler. In the scale case the quotient is 1 and this reference is never used.
        reference.Init(FrameRate(c.mSpeed / c.mScalerSpeed), FrameRate(1.0), 2, false);
        const FakeTimeScaler& scaler = *mFactory->mLast;

        int64_t readEnd = 0;
        unsigned int processed = 0;
        for (int block = 0; block < 3; ++block)
        {
            SCOPED_TRACE(block);
            const std::size_t before = input->GetRenderCalls().size();
            AudioBuffer out = MakeBuffer(2, 400);
            item->Render(Frames(400 * block), out, false);
            const unsigned int read = ContiguousFramesRead(*input, before, readEnd);

            // The scaler asks for 2 input frames per output frame.
            ASSERT_EQ(scaler.mProcessCalls.size(), static_cast<std::size_t>(block + 1));
            EXPECT_EQ(scaler.mProcessCalls.back().mInputFrames, 800u);
            EXPECT_EQ(scaler.mProcessCalls.back().mOutputFrames, 400u);
            const AudioBuffer inputRead = InputFrames(*input, 2, readEnd, read);
            AudioBuffer resampled = MakeBuffer(2, 800);
            if (resamples)
            {
                ASSERT_EQ(reference.GetInputFrameCount(800), read);
                reference.Process(inputRead, resampled, read, 800);
            }
            else
            {
                ASSERT_EQ(read, 800u);
            }
            const AudioBuffer& scalerInput = resamples ? resampled : inputRead;
            AudioBuffer expected = MakeBuffer(2, 400);
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < 400; ++i)
                {
                    // This is the fake's formula i x 800 / 400 worked out, so output frame 5 is
                    // scaler input frame 10.
                    expected.GetChannel(ch)[i] = scalerInput.GetChannel(ch)[2 * i];
                }
            }
            ExpectSameSamples(out, expected, 400);
            readEnd += read;
            processed += read;
        }
        // The processors run on the input, before the speed change.
        unsigned int recorded = 0;
        for (const auto& event : recorder->GetEvents(Kind::kProcess))
        {
            recorded += event.mNumFrames;
        }
        // Three blocks put out 1200 frames and give the scaler 2400. The processors must instead
        // have seen as many frames as were read from the input, which differs from 1200 in both
        // cases.
        EXPECT_EQ(recorded, processed);
    }
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ReversedPlayReadsBackwardsFromTheEndIntoSilence)
{
    // Scale mode at D = 1 with the fake scaler passes the read buffer
    // through unchanged, so the output shows what was read.
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const auto item = Make(
        AsInput(input),
        {.mReversed = true, .mUseTimeScaler = true, .mParameterBase = Frames(200), .mEndTime = Frames(1200)});
    // Reversed play starts at the end time less the parameter base, 1200 - 200 = 1000 frames at
    // speed 1. The parameter clock starts at the same place because it counts relative to the
    // base.
    EXPECT_EQ(item->GetReadPosition(), Frames(1000));
    EXPECT_EQ(item->GetParameterPosition(), Frames(1000));

    struct Block
    {
        const char* mName;
        int64_t mReadFrom;      // -1: nothing read
        unsigned int mSounding; // frames at the block's start that read the input
    };
    // The position runs from 1000 to 488, then -24, then -536. The second block spans -24 to 488,
    // so it reads the 488 frames from zero on and leaves its last 24 output frames silent.
    const Block blocks[] = {
        {"the last 512 frames before the end, reversed", 488, 512},
        {"past zero: silence towards the block's end", 0, 488},
        {"wholly before zero: a silent block", -1, 0},
    };
    for (const Block& b : blocks)
    {
        SCOPED_TRACE(b.mName);
        const std::size_t before = input->GetRenderCalls().size();
        AudioBuffer out = MakeBuffer(2, 512);
        item->Render(kTime_Zero, out, false);
        if (b.mReadFrom < 0)
        {
            EXPECT_EQ(input->GetRenderCalls().size(), before);
        }
        else
        {
            EXPECT_EQ(ContiguousFramesRead(*input, before, b.mReadFrom), b.mSounding);
        }
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < 512; ++i)
            {
                // The first output frame is the last one read: in the first block i = 0 gives 488
                // + 512 - 1 = frame 999, and i = 511 gives frame 488.
                const float expected =
                    i < b.mSounding ? input->SampleAt(c, b.mReadFrom + b.mSounding - 1 - i) : 0.0f;
                ASSERT_EQ(out.GetChannel(c)[i], expected) << "channel " << c << " frame " << i;
            }
        }
    }
    // The position goes on falling by a whole block even when part or all of it lies before zero,
    // so it ends at 1000 - 1536 = -536.
    EXPECT_EQ(item->GetReadPosition(), Frames(1000 - 3 * 512));
    EXPECT_EQ(item->GetParameterPosition(), Frames(1000 - 3 * 512));
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, AReversedStreamEndingBetweenFramesPlaysEachFrameOnce)
{
    // The end lies 0.4 frame past frame 1000, so every read position is 0.4
    // frame past a frame too: the input gives frame floor(time) at the read's
    // start. Played backwards the stream must be frames 999 down to 0, each
    // once, then silence, also across the block that crosses zero.
    const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
    // Done in ticks, since Frames takes only whole frames. The first block then starts at 488.4
    // and the second at -23.6. Rounding that towards zero instead of down would put the cut at 23
    // silent frames rather than 24 and upset the frame order there.
    const TickTime end = Frames(1000) + TickTime::FromTicks(Frames(1).GetTicks() * 4 / 10);
    const auto item = Make(AsInput(input), {.mReversed = true, .mUseTimeScaler = true, .mEndTime = end});
    std::vector<float> played;
    for (int block = 0; block < 3; ++block)
    {
        AudioBuffer out = MakeBuffer(1, 512);
        item->Render(kTime_Zero, out, false);
        played.insert(played.end(), out.GetChannel(0), out.GetChannel(0) + 512);
    }
    // The three blocks give 1536 output frames, of which the first 1000 sound and the remaining
    // 536 must be exactly zero.
    for (std::size_t k = 0; k < played.size(); ++k)
    {
        const float expected = k < 1000 ? input->SampleAt(0, 999 - static_cast<int64_t>(k)) : 0.0f;
        ASSERT_EQ(played[k], expected) << "played frame " << k;
    }
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, AtSpeedOneTheOutputIsTheInputExactlyEveryFrame)
{
    // Forwards the stream is the input from zero; reversed it is the input
    // from the end backwards, frame for frame, then silence past zero. Blocks
    // of odd lengths so that no block edge falls on the end.
    struct Case
    {
        const char* mName;
        bool mReversed;
        unsigned int mBlock;
    };
    const Case cases[] = {{"forwards", false, 1000},
                          {"reversed", true, 1000},
                          {"reversed, short blocks", true, 77},
                          {"reversed, whole blocks", true, kMaxFrames}};
    // An odd length that is a multiple of none of the block sizes, so in each reversed case one
    // block holds both the last sounding frame and the first silent one. Playing past 3000 frames
    // then takes in some of the silence.
    constexpr long long kEnd = 2501;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        const auto item = Make(AsInput(input), {.mReversed = c.mReversed, .mEndTime = Frames(kEnd)});
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->GetResampler());
        unsigned int played = 0;
        while (played < 3000)
        {
            AudioBuffer out = MakeBuffer(2, c.mBlock);
            item->Render(Frames(played), out, false);
            // Also holds for blocks of nothing but zeros. With blocks of 77 the reversed stream
            // ends inside frames 2464 to 2540, and later blocks contain only silence but are still
            // not marked silent.
            EXPECT_FALSE(out.IsSilent());
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < c.mBlock; ++i)
                {
                    const long long k = played + i;
                    const float expected = !c.mReversed ? input->SampleAt(ch, k)
                                           : k < kEnd   ? input->SampleAt(ch, kEnd - 1 - k)
                                                        : 0.0f;
                    ASSERT_EQ(out.GetChannel(ch)[i], expected) << "channel " << ch << " frame " << k;
                }
            }
            played += c.mBlock;
        }
    }
}

// A first render before zero moves the whole stream by the request plus the render offset, times
// the speed: -1 s at speed 2 gives -2 s. The test checks the stored shift as well as the time of
// the first read that follows from it.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, TheFirstRenderBeforeZeroFixesTheStartShift)
{
    struct Case
    {
        const char* mName;
        bool mReversed;
        TickTime mRenderOffset;
        TickTime mFirstRequest;
        TickTime mShift;
    };
    const Case cases[] = {
        {"a second early at speed 2 reads from -2 s", false, kTime_Zero, TickTime::FromSeconds(-1.0),
         TickTime::FromSeconds(-2.0)},
        {"the render offset counts", false, TickTime::FromSeconds(-1.0), kTime_Zero,
         TickTime::FromSeconds(-2.0)},
        {"reversed, the shift is negated", true, kTime_Zero, TickTime::FromSeconds(-1.0),
         TickTime::FromSeconds(2.0)},
        {"a first render at zero shifts nothing", false, kTime_Zero, kTime_Zero, kTime_Zero},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
        const auto item = Make(AsInput(input), {.mSpeed = 2.0,
                                                .mReversed = c.mReversed,
                                                .mRenderOffset = c.mRenderOffset,
                                                .mEndTime = TickTime::FromSeconds(10.0)});
        AudioBuffer out = MakeBuffer(1, 512);
        item->Render(c.mFirstRequest, out, false);
        EXPECT_EQ(item->GetStartShift(), c.mShift);
        const auto& first = input->GetRenderCalls()[0];
        // Reversed: the block's read frames end at the end time x speed.
        const int64_t readFrames = ContiguousFramesRead(*input, 0, ToFrames(first.mTime));
        // At speed 2 the end of 10 s lies at 20 s of input, or 960000 frames. A reversed block
        // begins as many frames before that as it reads, so the expected start depends on how much
        // the sinc asked for.
        const TickTime from = c.mReversed ? Frames(20 * 48000 - readFrames) : kTime_Zero;
        EXPECT_EQ(first.mTime, from + c.mShift);

        // Once fixed it stays, however early later renders ask.
        item->Render(TickTime::FromSeconds(-5.0), out, false);
        // A shift of zero counts as not yet fixed. In the last case the first render leaves it at
        // zero, so the later request at -5 s sets it to -5 x 2 = -10 s, while the other cases keep
        // what they have.
        EXPECT_EQ(item->GetStartShift(), c.mShift == kTime_Zero ? TickTime::FromSeconds(-10.0) : c.mShift);
    }
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, AutomationRunsInUpdateBlocksOnTheParameterClock)
{
    // Speed 2 without the scaler: the clock advances at 96 kHz, so an update
    // block of U input frames is U frames at 96 kHz of parameter time, and a
    // block of L input frames moves the clock on by L / 2 frames at 48 kHz.
    // U = 300 does not divide the sinc's requests, so update blocks straddle
    // renders.
    constexpr unsigned int kInterval = 300;
    TestRenderContext context({.mMaxFrames = kMaxFrames, .mIsRealtime = false, .mUpdateInterval = kInterval});
    const auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
    const auto recorder = RecordingAudioProcessor::Make(context.Get(), kRate);
    const TickTime base = TickTime::FromSeconds(3.0);
    InterfaceRef<IAudioGenerator> item;
    ASSERT_EQ(Create(AsInput(input), {InterfaceRef<IAudioProcessor>(recorder)},
                     {.mSpeed = 2.0, .mParameterBase = base}, &item, &context),
              kResultSuccess);
    const InterfaceRef<TimeAlteredAudioClipTrackItemRenderer> concrete(item);
    const FrameRate clock(96000.0);

    AudioBuffer out = MakeBuffer(1, 512);
    item->Render(kTime_Zero, out, false);
    const unsigned int read = ContiguousFramesRead(*input, 0, 0);
    // Makes sure this set-up really cuts an update block at the end of the render. Without a
    // remainder the checks on the resumed block below would prove nothing.
    ASSERT_NE(read % kInterval, 0u);
    // Parameters that never change are still evaluated every U frames.
    const auto updates = recorder->GetEvents(Kind::kUpdate);
    const auto processes = recorder->GetEvents(Kind::kProcess);
    // A cut block at the end still gets its update, hence the rounding up. If 1000 frames were
    // read there would be 4 updates, followed by processing of 300, 300, 300 and 100 frames.
    ASSERT_EQ(updates.size(), (read + kInterval - 1) / kInterval);
    ASSERT_EQ(processes.size(), updates.size());
    TickTime expected = base;
    for (std::size_t k = 0; k < updates.size(); ++k)
    {
        EXPECT_EQ(updates[k].mTime, expected) << "update " << k;
        EXPECT_EQ(processes[k].mNumFrames,
                  std::min(kInterval, read - kInterval * static_cast<unsigned int>(k)));
        // Each step is 300 frames at 96 kHz, or 3.125 ms, starting from the base of 3 s.
        expected.AddFrames(kInterval, clock);
    }
    const unsigned int phase = read % kInterval;
    EXPECT_EQ(concrete->GetUpdatePhase(), phase);
    EXPECT_EQ(concrete->GetParameterPosition(), Frames(read / 2));

    // The next block that reads (the sinc first drains what it holds)
    // finishes the cut update block, then evaluates from the clock's new
    // position.
    recorder->ClearEvents();
    AudioBuffer longer = MakeBuffer(1, 1024);
    // Renders until the recorder sees something, because a block that the sinc fills from its own
    // store makes no events. The bound ends the search after four blocks, and the count check
    // below then fails if none of them read.
    for (int block = 1; block < 5 && recorder->GetEventCount() == 0; ++block)
    {
        item->Render(Frames(1024 * block), longer, false);
    }
    const auto& events = recorder->GetEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].mKind, Kind::kProcess);
    // With a phase of 100 the resumed block processes the missing 200 frames first, without a new
    // update, and only then evaluates the parameters again.
    EXPECT_EQ(events[0].mNumFrames, kInterval - phase);
    EXPECT_EQ(events[1].mKind, Kind::kUpdate);
    TickTime resumed = base + Frames(read / 2);
    resumed.AddFrames(kInterval - phase, clock);
    EXPECT_EQ(events[1].mTime, resumed);
}

// Goes through the behaviour beside rendering: the item cannot be cloned, it keeps Prefetch to
// itself but passes Preroll on to its input, and it reports the input's layout and the item rate
// as its format.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, ItemOperationsAndRefusals)
{
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const auto item = Make(AsInput(input), {.mSpeed = 1.5});
    EXPECT_FALSE(item->Clone());
    EXPECT_TRUE(item->IsStateful());
    item->Prefetch(TimeRange(kTime_Zero, TickTime::FromSeconds(1.0)), true);
    EXPECT_EQ(input->GetPrefetchCount(), 0);
    item->Preroll();
    EXPECT_EQ(input->GetPrerollCount(), 1);
    const InterfaceRef<IAudioGenerator> generator(item);
    EXPECT_FALSE(InterfaceRef<IAudioTrackRenderableItem>(generator));
    InterfaceRef<IAudioGeneratorPrivate> format(generator);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_EQ(format->GetSampleRate(), kRate);

    // A realtime context is reported, and the item is made all the same.
    {
        VL::Test::ContractCapture contracts;
        TestRenderContext realtime({.mIsRealtime = true});
        InterfaceRef<IAudioGenerator> made;
        EXPECT_EQ(Create(AsInput(input), {}, {.mSpeed = 2.0}, &made, &realtime), kResultSuccess);
        EXPECT_TRUE(made);
        EXPECT_TRUE(contracts.HasSingle("GetIsRealtime() == false",
                                        "Src/AudioRender/TimeAlteredAudioClipTrackItemRenderer", 128, true));
    }
    {
        VL::Test::ContractCapture contracts;
        // A null output pointer is refused with a result code and exactly one contract report, so
        // the caller gets both signals.
        EXPECT_EQ(Create(AsInput(input), {}, {}, nullptr), kResultNotSupported);
        ASSERT_EQ(contracts.GetCount(), 1u);
        EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
    }

    // The time scaler must come from somewhere.
    InterfaceRef<IAudioGenerator> none;
    mFactory->mMakesNothing = true;
    EXPECT_THROW(Create(AsInput(input), {}, {.mUseTimeScaler = true}, &none), NullInterfaceException);
    // With no factory installed creation throws the same exception as with a factory that returns
    // nothing, and the output reference stays empty in both cases. TearDown puts the saved factory
    // back.
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>());
    EXPECT_THROW(Create(AsInput(input), {}, {.mUseTimeScaler = true}, &none), NullInterfaceException);
    EXPECT_FALSE(none);
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, AContextOfEmptyBlocksRendersWithoutReading)
{
    // The sinc's first request is its whole ring even for no output frames,
    // but blocks of at most 0 frames cannot read it.
    TestRenderContext empty({.mMaxFrames = 0, .mIsRealtime = false});
    const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    InterfaceRef<IAudioGenerator> item;
    // Speed 2 is needed to bring in the sinc, since at speed 1 there would be no resampler and no
    // request for its ring. Creation still has to succeed with a maximum of 0 frames.
    ASSERT_EQ(Create(AsInput(input), {}, {.mSpeed = 2.0}, &item, &empty), kResultSuccess);
    AudioBuffer out = MakeBuffer(2, 0);
    item->Render(kTime_Zero, out, false);
    EXPECT_EQ(input->GetRenderCount(), 0);
}

// Speeds up to and including 10 get a real renderer, and anything else gets the silent one, or an
// error if the layout has none. NaN belongs on the silent side, which a test of the form speed >
// 10 would miss because comparisons with NaN are false.
TEST_F(TimeAlteredAudioClipTrackItemRendererTest, AboveSpeed10TheItemIsTheSilentRendererOfTheInputLayout)
{
    struct Case
    {
        const char* mName;
        double mSpeed;
        AudioChannelType mLayout;
        int mResult;
        bool mSilent;
    };
    const Case cases[] = {
        {"speed 12, stereo", 12.0, kAudioChannelType_Stereo, kResultSuccess, true},
        {"NaN, mono", std::numeric_limits<double>::quiet_NaN(), kAudioChannelType_Mono, kResultSuccess, true},
        {"speed 12, a layout without a silent renderer", 12.0, kAudioChannelType_16Channel,
         kResultNotSupported, false},
        {"speed 10 still renders", 10.0, kAudioChannelType_Stereo, kResultSuccess, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(c.mLayout, kRate);
        InterfaceRef<IAudioGenerator> item;
        ASSERT_EQ(Create(AsInput(input), {}, {.mSpeed = c.mSpeed}, &item), c.mResult);
        if (c.mResult != kResultSuccess)
        {
            EXPECT_FALSE(item);
            continue;
        }
        InterfaceRef<IAudioGenerator> silent;
        VorelFactory::CreateSilentRenderer(c.mLayout, &silent);
        // Comparing pointers works because asking for the silent renderer of a layout again gives
        // the same object. An item of its own, as at speed 10, must differ from it.
        EXPECT_EQ(item.Get() == silent.Get(), c.mSilent);
        EXPECT_EQ(static_cast<bool>(InterfaceRef<TimeAlteredAudioClipTrackItemRenderer>(item)), !c.mSilent);
    }
}

TEST_F(TimeAlteredAudioClipTrackItemRendererTest, RenderAllocatesNothingWithTheLibraryTimeScaler)
{
    // Replaces the fixture's fake, so that the real scaler's own work during rendering is counted
    // too. TearDown restores the factory that was there before the test.
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(new AudioTimeScalerFactory()));
    struct Case
    {
        const char* mName;
        ItemSettings mSettings;
    };
    const Case cases[] = {
        {"resample", {.mSpeed = 0.5}},
        {"scale", {.mSpeed = 2.0, .mUseTimeScaler = true, .mTimeScalerSpeed = 2.0}},
        {"scale and resample, reversed",
         {.mSpeed = 1.5,
          .mReversed = true,
          .mUseTimeScaler = true,
          .mTimeScalerSpeed = 0.75,
          .mEndTime = TickTime::FromSeconds(0.5)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        auto gain = KeyframedParameter::Make(0.5f);
        gain->AddKeyframe(kTime_Zero, 0.25f, VL::Test::KeyframeInterpolation::kLinear);
        gain->AddKeyframe(TickTime::FromSeconds(2.0), 1.0f);
        const auto recorder = RecordingAudioProcessor::Make(
            mContext.Get(), kRate, {InterfaceRef<IRenderableAudioComponentParam>(gain)});
        const auto item = Make(AsInput(input), c.mSettings, {InterfaceRef<IAudioProcessor>(recorder)});
        item->Preroll();
        AudioBuffer out = MakeBuffer(2, kMaxFrames);
        // The first render makes the parameter note its cache.
        item->Render(TickTime::FromSeconds(-0.1), out, false);
        // Counting starts only after creation, preroll and one render, as one-time allocations are
        // allowed there. Everything inside the loop has to manage with the memory already held.
        VL::Test::AllocationCounter allocations;
        for (int block = 0; block < 6; ++block)
        {
            // Switches between the full 1024 frames and 333, so a change of block length is
            // covered as well. Both fit the buffer's original size, which means the test itself
            // adds no allocation to the count.
            out.SetNumFrames(block % 2 == 0 ? kMaxFrames : 333);
            item->Render(Frames(kMaxFrames * block), out, block == 3);
        }
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
}

} // namespace
} // namespace VL
