#include "Host/Effect/Lv2Effect.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Support/AllocationCounter.h"
#include "Support/FilterInBlocks.h"

namespace VL::Host
{
namespace
{

constexpr double kRate = 48000.0;
const std::string kAmp = "http://plugin.org.uk/swh-plugins/amp";
const std::string kLatency = "http://plugin.org.uk/swh-plugins/artificialLatency";
const std::string kStereoLimiter = "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter";
const std::string kOscillator = "http://plugin.org.uk/swh-plugins/analogueOsc";

using Channels = std::vector<std::vector<float>>;

Channels Ramp(unsigned int inChannels, std::size_t inFrames)
{
    Channels channels(inChannels, std::vector<float>(inFrames));
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (std::size_t i = 0; i < inFrames; ++i)
        {
            channels[c][i] = static_cast<float>((static_cast<int>(i * 37 + c * 11) % 200) - 100) / 256.0f;
        }
    }
    return channels;
}

InterfaceRef<Lv2Effect> Make(const std::string& inUri, unsigned int inChannels)
{
    Outcome<InterfaceRef<Lv2Effect>> effect = Lv2Effect::Create(inUri, inChannels, kRate);
    EXPECT_TRUE(effect) << effect.GetError().ToString();
    return effect ? *effect : InterfaceRef<Lv2Effect>();
}

// The amplifier is mono: a stereo track runs one instance per channel, and
// each applies 10^(dB/20) as a float, the same product the engine's fader
// makes, whatever the block and however the block splits into the largest
// size the effect was initialised for.
TEST(Lv2EffectTest, MonoPluginRunsPerChannelOfAStereoTrack)
{
    struct Case
    {
        unsigned int mMaxFrames;
        unsigned int mBlock;
    };
    for (const Case c : {Case{512, 512}, Case{512, 97}, Case{64, 300}})
    {
        SCOPED_TRACE(testing::Message() << c.mMaxFrames << " / " << c.mBlock);
        InterfaceRef<Lv2Effect> amp = Make(kAmp, 2);
        ASSERT_TRUE(amp);
        ASSERT_EQ(amp->FindControl("gain"), std::optional<unsigned int>(0));
        amp->SetParameter(0, 6.0f);
        amp->Initialize(c.mMaxFrames, FrameRate(kRate));
        const Channels input = Ramp(2, 1500);
        const Channels output = VL::Test::FilterInBlocks(*amp, input, c.mBlock);
        const float gain = std::pow(10.0f, 6.0f * 0.05f);
        for (unsigned int channel = 0; channel < 2; ++channel)
        {
            for (std::size_t i = 0; i < input[channel].size(); ++i)
            {
                ASSERT_EQ(output[channel][i], input[channel][i] * gain) << channel << ":" << i;
            }
        }
    }
}

// Controls are found by symbol, start at the plugin's default, and a value
// set between blocks (from any thread) is heard from the next block on.
TEST(Lv2EffectTest, ControlsBySymbolReachThePluginAtTheNextBlock)
{
    InterfaceRef<Lv2Effect> amp = Make(kAmp, 1);
    ASSERT_TRUE(amp);
    EXPECT_EQ(amp->GetNumParameters(), 1u);
    EXPECT_EQ(amp->FindControl("output"), std::nullopt); // an audio port, not a control
    EXPECT_EQ(amp->FindControl("volume"), std::nullopt);
    EXPECT_EQ(amp->GetParameter(0), 0.0f);
    amp->Initialize(256, FrameRate(kRate));
    AudioBuffer block;
    block.Init(1, 256);
    std::fill_n(block.GetChannel(0), 256, 0.5f);
    amp->Process(block);
    EXPECT_EQ(block.GetChannel(0)[255], 0.5f);
    amp->SetParameter(0, -70.0f);
    EXPECT_EQ(amp->GetParameter(0), -70.0f);
    std::fill_n(block.GetChannel(0), 256, 0.5f);
    amp->Process(block);
    EXPECT_EQ(block.GetChannel(0)[0], 0.5f * std::pow(10.0f, -70.0f * 0.05f));
}

// The stereo limiter's latency port says 240 frames, and a quiet impulse comes
// out exactly that late; the artificial-latency plugin reports its control's
// milliseconds as frames at the session rate.
TEST(Lv2EffectTest, LatencyPortGivesTheEffectsLatency)
{
    InterfaceRef<Lv2Effect> limiter = Make(kStereoLimiter, 2);
    ASSERT_TRUE(limiter);
    EXPECT_EQ(limiter->MeasureLatency(), 240u);
    limiter->Initialize(512, FrameRate(kRate));
    Channels impulse(2, std::vector<float>(1200));
    impulse[0][100] = 0.25f;
    impulse[1][100] = -0.125f;
    const Channels output = VL::Test::FilterInBlocks(*limiter, impulse, 128);
    for (unsigned int channel = 0; channel < 2; ++channel)
    {
        const auto loudest =
            std::max_element(output[channel].begin(), output[channel].end(),
                             [](float inA, float inB) { return std::fabs(inA) < std::fabs(inB); });
        EXPECT_EQ(loudest - output[channel].begin(), 340);
        EXPECT_NEAR(*loudest, impulse[channel][100], 1e-6);
    }

    InterfaceRef<Lv2Effect> reporter = Make(kLatency, 1);
    ASSERT_TRUE(reporter);
    reporter->SetParameter(*reporter->FindControl("delay"), 10.0f);
    EXPECT_EQ(reporter->MeasureLatency(), 480u);
    EXPECT_EQ(Make(kAmp, 1)->MeasureLatency(), 0u);
}

TEST(Lv2EffectTest, PluginsThatDoNotFitNameThePluginAndThePort)
{
    struct Case
    {
        std::string mUri;
        unsigned int mChannels;
        const char* mMessage;
    };
    const Case cases[] = {
        {"urn:vorel:no-such-plugin", 2, "LV2 plugin <urn:vorel:no-such-plugin> is not installed"},
        {kStereoLimiter, 1,
         "audio inputs 'in_1', 'in_2' and outputs 'out_1', 'out_2' do not map onto a track of 1 channel"},
        {kOscillator, 2, "audio inputs none and outputs 'output' do not map onto a track of 2 channels"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mUri);
        const Outcome<InterfaceRef<Lv2Effect>> effect = Lv2Effect::Create(c.mUri, c.mChannels, kRate);
        ASSERT_FALSE(effect);
        EXPECT_NE(effect.GetError().mWhat.find(c.mMessage), std::string::npos) << effect.GetError().mWhat;
        if (c.mUri != cases[0].mUri)
        {
            EXPECT_NE(effect.GetError().mWhat.find("<" + c.mUri + ">"), std::string::npos);
        }
    }
}

// A clone is a new instance with the same control values and its own state:
// both give the same output for the same input.
TEST(Lv2EffectTest, CloneIsAnIndependentInstanceWithTheSameControls)
{
    InterfaceRef<Lv2Effect> limiter = Make(kStereoLimiter, 2);
    ASSERT_TRUE(limiter);
    limiter->SetParameter(*limiter->FindControl("limit"), -12.0f);
    InterfaceRef<Lv2Effect> clone(InterfaceRef<IAudioFilter>(limiter->Clone()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetParameter(*clone->FindControl("limit")), -12.0f);
    limiter->Initialize(256, FrameRate(kRate));
    clone->Initialize(256, FrameRate(kRate));
    const Channels input = Ramp(2, 2000);
    const Channels first = VL::Test::FilterInBlocks(*limiter, input, 256);
    EXPECT_EQ(VL::Test::FilterInBlocks(*clone, input, 256), first);
}

TEST(Lv2EffectTest, ProcessAllocatesNothing)
{
    for (const std::string& uri : {kAmp, kStereoLimiter})
    {
        SCOPED_TRACE(uri);
        InterfaceRef<Lv2Effect> effect = Make(uri, 2);
        ASSERT_TRUE(effect);
        effect->Initialize(256, FrameRate(kRate));
        AudioBuffer block;
        block.Init(2, 256);
        block.Zero();
        VL::Test::AllocationCounter counter;
        for (int i = 0; i < 8; ++i)
        {
            effect->SetParameter(0, -1.0f);
            effect->Process(block);
        }
        EXPECT_EQ(counter.GetCount(), 0u);
    }
}

} // namespace
} // namespace VL::Host
