/*
 * Checks which resampler class the factory returns for a quality setting or a pair of rates, and
 * that it returns an empty reference when nothing matches. Concrete classes are recognised by
 * dynamic_cast. ExpectAnswersOnlyItsInterface is shared by both tests and checks how each object
 * made here answers QueryInterface.
 */
#include <gtest/gtest.h>

#include "AudioResampler/AudioResampler1to2Specialized.h"
#include "AudioResampler/AudioResampler2to3Specialized.h"
#include "AudioResampler/AudioResamplerCubic.h"
#include "AudioResampler/AudioResamplerLinear.h"
#include "AudioResampler/AudioResamplerSinc.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// An id that belongs to neither interface the objects should answer to.
constexpr InterfaceID kOtherID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each successful query adds a reference, so each is paired with a Release; otherwise the object
// would never be freed. The refused query adds none, and must overwrite the pointer left from the
// query before with null.
template <class Interface>
void ExpectAnswersOnlyItsInterface(Interface& inObject)
{
    void* found = nullptr;
    ASSERT_EQ(inObject.QueryInterface(Interface::kIID, &found), kResultSuccess);
    EXPECT_EQ(found, &inObject);
    inObject.Release();
    ASSERT_EQ(inObject.QueryInterface(QelUnknown::kIID, &found), kResultSuccess);
    // The cast matters because a base class may sit at a different address from the object, and
    // found is compared as a plain address.
    EXPECT_EQ(found, static_cast<QelUnknown*>(&inObject));
    inObject.Release();
    EXPECT_EQ(inObject.QueryInterface(kOtherID, &found), kResultNoInterface);
    EXPECT_EQ(found, nullptr);
}

TEST(AudioResamplerFactoryTest, QualityPicksTheClass)
{
    // The values just outside the valid range of 1 to 5, and a negative one.
    for (int quality : {0, 6, -1})
    {
        SCOPED_TRACE(quality);
        EXPECT_FALSE(AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(quality)));
    }
    auto make = [](int inQuality)
    { return AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(inQuality)); };
    // The temporary reference lives until the end of the full expression, so the raw pointer is
    // still valid while it is checked.
    EXPECT_NE(dynamic_cast<AudioResamplerLinear*>(make(1).Get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioResamplerCubic*>(make(2).Get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioResamplerCubic*>(make(3).Get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioResamplerSinc*>(make(4).Get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioResamplerSinc*>(make(5).Get()), nullptr);
    for (int quality = 1; quality <= 5; ++quality)
    {
        SCOPED_TRACE(quality);
        InterfaceRef<IAudioResampler> resampler = make(quality);
        ExpectAnswersOnlyItsInterface(*resampler);
        // Linear and cubic, qualities 1 to 3, can change rates while running; the sinc, 4 and 5,
        // cannot.
        EXPECT_EQ(resampler->SupportsRateChange(), quality <= 3);
    }
}

TEST(AudioResamplerFactoryTest, SpecializedOnlyForExactQuotients)
{
    struct Case
    {
        double mSource;
        double mDestination;
        int mKind; // 0 none, 2 for 1:2, 3 for 2:3
    };
    // The quotient decides, not the rates themselves: 2 / 3 and 1 / 2 qualify, while 48000 / 32000
    // is the inverse and does not. 32000.0000001 shows that there is no tolerance for nearly
    // matching rates.
    const Case cases[] = {
        {32000.0, 48000.0, 3},
        {24000.0, 48000.0, 2},
        {44100.0, 48000.0, 0},
        {2.0, 3.0, 3},
        {1.0, 2.0, 2},
        {22050.0, 44100.0, 2},
        {48000.0, 32000.0, 0},
        {32000.0000001, 48000.0, 0},
        // 0.66666666666666674 in double: next to 2/3 but not it.
        {0.66666666666666674, 1.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mSource << " / " << c.mDestination);
        const FrameRate source(c.mSource);
        const FrameRate destination(c.mDestination);
        EXPECT_EQ(AudioResamplerFactory::IsSpecializedResamplerAvailable(source, destination), c.mKind != 0);
        InterfaceRef<IAudioResamplerSpecialized> made =
            AudioResamplerFactory::CreateSpecializedResampler(source, destination, 2);
        EXPECT_EQ(static_cast<bool>(made), c.mKind != 0);
        if (c.mKind == 2)
        {
            // Borrowed from made, which keeps the object alive for the checks below.
            auto* object = dynamic_cast<AudioResampler1to2Specialized*>(made.Get());
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->GetPhase(), 2);
            EXPECT_EQ(object->GetHistory(), std::vector<float>(14, 0.0f));
            // The output length is the input length times the rate increase: 10 × 2 = 20 here, and
            // 10 × 3 / 2 = 15 for the 2:3 converter.
            EXPECT_EQ(made->GetOutputFilterLength(), 20u);
            EXPECT_EQ(made->GetInputFilterLength(), 10u);
            ExpectAnswersOnlyItsInterface(*made);
        }
        if (c.mKind == 3)
        {
            auto* object = dynamic_cast<AudioResampler2to3Specialized*>(made.Get());
            ASSERT_NE(object, nullptr);
            // Three thirds, one whole input frame, just as the 1:2 converter starts at two halves.
            EXPECT_EQ(object->GetPhase(), 3);
            EXPECT_EQ(object->GetHistory(), std::vector<float>(14, 0.0f));
            EXPECT_EQ(made->GetOutputFilterLength(), 15u);
            EXPECT_EQ(made->GetInputFilterLength(), 10u);
            ExpectAnswersOnlyItsInterface(*made);
        }
    }
}

} // namespace
} // namespace VL
