/*
 * Checks that error texts tell a caller what went wrong and where. Two tests pass empty
 * interfaces, or take away the installed time scaler factory, and look for the interface and the
 * call in the exception's text. The last one provokes a contract violation and compares its text
 * with the sample printed in the guide, so documentation and library cannot drift apart unnoticed.
 * The time scaler factory is shared by the whole process, so the test that removes it has to put
 * it back.
 */
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"
#include "Basalt/ContractViolation.h"
#include "Kit/IdentityTimeTransform.h"
#include "Kit/MemoryAudioSource.h"
#include "Kit/Owner.h"
#include "Kit/TrackBuilder.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL
{
namespace
{

const FrameRate kRate(48000.0);

// The text of the NullInterfaceException inCall raises.
template <class Call>
std::string NullText(Call inCall)
{
    try
    {
        inCall();
    }
    catch (const NullInterfaceException& e)
    {
        return e.what();
    }
    // Stands in when the call succeeds, so that the caller's comparison fails and prints it. Other
    // exception types are not caught here and end the calling test.
    return "(nothing raised)";
}

TEST(ReadableErrorsTest, AnEmptyInterfaceIsNamedWithTheCallItWasGivenTo)
{
    VL::Test::TestRenderContext context({.mIsRealtime = false});
    InterfaceRef<IAudioGenerator> out;
    InterfaceRef<IAudioProcessor> processor;
    struct Case
    {
        std::string mText;
        const char* mWant;
    };
    // The calls run while this table is being built; the loop below only compares the collected
    // texts.
    const Case cases[] = {
        {NullText(
             [&]
             {
                 VorelFactory::CreateAudioClipTrackRenderer(
                     context.Get(), kRate, Kit::TrackBuilder(kRate).Build(), Kit::Owner::Make(),
                     ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, {}, kAudioChannelType_Stereo, &out);
             }),
         "Vorel: null interface: IAudioPanProcessor in a track (inPanProcessor is empty)."},
        {NullText([&] { VorelFactory::CreateAudioFilterRenderer(context.Get(), kRate, {}, {}, &processor); }),
         "Vorel: null interface: IAudioFilter in CreateAudioFilterRenderer (inFilter is empty)."},
        {NullText([&] { VorelFactory::CreateAudioFaderRenderer({}, kRate, {}, &processor); }),
         "Vorel: null interface: AudioRenderContext in CreateAudioFaderRenderer (inContext is empty"},
    };
    for (const Case& c : cases)
    {
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // for a prefix. Whatever follows is left open, which is why the third text may stop before
        // its closing bracket.
        EXPECT_EQ(c.mText.rfind(c.mWant, 0), 0u) << c.mText;
        EXPECT_NE(c.mText.find("A NULL interface pointer has been dereferenced."), std::string::npos)
            << c.mText;
    }
}

TEST(ReadableErrorsTest, ATimeScalerBeforeInitializeSaysSo)
{
    // Keeps a reference to the installed factory, so it stays alive while the global slot is empty
    // and can be restored.
    const InterfaceRef<IAudioTimeScalerFactory> installed = GetAudioTimeScalerFactory();
    SetAudioTimeScalerFactory({});
    VL::Test::TestRenderContext context({.mIsRealtime = false});
    InterfaceRef<IAudioGenerator> source;
    context.Get()->BeginLevel();
    VorelFactory::CreateAudioSourceRenderer(
        context.Get(), kRate,
        InterfaceRef<IBufferedAudioSource>(Kit::MemoryAudioSource::MakePlanar({{0.5f, 0.5f}}, kRate).Get()),
        kAudioChannelType_Mono, -1, 0.0, {}, &source);
    context.Get()->EndLevel();
    InterfaceRef<IAudioGenerator> item;
    // The text is only collected here. NullText catches the expected exception, so control reaches
    // the line that restores the factory.
    const std::string text = NullText(
        [&]
        {
            VorelFactory::CreateTimeAlteredAudioClipTrackItemRenderer(
                context.Get(), kRate, source, {}, 2.0, false, true, Kit::IdentityTimeTransform::Make(),
                kTime_Zero, kTime_Zero, 1.0, kTime_Zero, TickTime::FromSeconds(1.0), &item);
        });
    // Restored before the checks, since later tests in the same process may need a time scaler.
    SetAudioTimeScalerFactory(installed);
    EXPECT_NE(text.find("IAudioTimeScalerFactory"), std::string::npos) << text;
    EXPECT_NE(text.find("call VL::Initialize first"), std::string::npos) << text;
}

TEST(ReadableErrorsTest, TheGuidesSampleReportIsTheTextTheLibraryGives)
{
    const InterfaceRef<IAudioResampler> sinc =
        AudioResamplerFactory::CreateAudioResampler(kRenderQuality_High);
    // Stays empty if Init raises nothing, and then the prefix check below fails.
    std::string text;
    try
    {
        // The rate of 0.0 is what breaks the contract.
        sinc->Init(FrameRate(0.0), FrameRate(48000.0), 1, true);
    }
    catch (const Basalt::ContractViolation& e)
    {
        text = e.what();
    }
    // An ASSERT, because searching the guide makes sense only with the right text in hand; an
    // empty one would reduce the search to four spaces and a line break.
    ASSERT_EQ(text.rfind("Vorel: input contract violated in Init: 'ratesUsable' does not hold", 0), 0u)
        << text;
    std::ifstream guide(VOREL_SOURCE_DIR "/docs/Guide.md");
    // The extra parentheses keep this from being parsed as a function declaration. If the guide
    // cannot be opened, doc is empty and the search below fails.
    const std::string doc((std::istreambuf_iterator<char>(guide)), std::istreambuf_iterator<char>());
    // The line numbers move whenever the resampler's source does; the words
    // are what must stay true.
    const std::regex line("line:? [0-9]+");
    EXPECT_NE(std::regex_replace(doc, line, "line N")
                  .find("    " + std::regex_replace(text, line, "line N") + "\n"),
              std::string::npos)
        << "docs/Guide.md should show\n    " << text;
}

} // namespace
} // namespace VL
