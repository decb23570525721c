/*
 * Exercises the process-wide factory slot and the objects a factory hands out, with reference
 * counts and interface queries as evidence. The first test swaps factories in and out of the slot
 * and puts back the one it found; the second works on a factory of its own without installing it.
 */
#include <gtest/gtest.h>

#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "Vorel.h"

namespace VL
{
namespace
{

TEST(AudioTimeScalerFactoryTest, InstallReplaceAndUninstall)
{
    InterfaceRef<IAudioTimeScalerFactory> saved = GetAudioTimeScalerFactory();

    InterfaceRef<AudioTimeScalerFactory> first(new AudioTimeScalerFactory());
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(first));
    // One count is the local reference and one the slot's.
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(GetAudioTimeScalerFactory().Get(), first.Get());

    InterfaceRef<AudioTimeScalerFactory> second(new AudioTimeScalerFactory());
    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>(second));
    EXPECT_EQ(first->GetRefCount(), 1) << "the previous factory is released";
    EXPECT_EQ(GetAudioTimeScalerFactory().Get(), second.Get());

    SetAudioTimeScalerFactory(InterfaceRef<IAudioTimeScalerFactory>());
    EXPECT_FALSE(GetAudioTimeScalerFactory());
    EXPECT_EQ(second->GetRefCount(), 1);

    // Later tests in the process get the earlier factory back. The checks above are EXPECT, which
    // do not leave the test before this line.
    SetAudioTimeScalerFactory(saved);
}

TEST(AudioTimeScalerFactoryTest, EveryQualityGivesAScalerThatAnswersOnlyItsInterfaces)
{
    constexpr InterfaceID kOther{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    InterfaceRef<IAudioTimeScalerFactory> factory(new AudioTimeScalerFactory());
    for (IAudioTimeScalerFactory* object : {factory.Get()})
    {
        void* found = nullptr;
        EXPECT_EQ(object->QueryInterface(kOther, &found), kResultNoInterface);
        EXPECT_EQ(found, nullptr);
        ASSERT_EQ(object->QueryInterface(QelUnknown::kIID, &found), kResultSuccess);
        // A successful query hands over a reference, which is given back here; the ASSERT keeps a
        // null pointer from reaching this call.
        static_cast<QelUnknown*>(found)->Release();
    }
    for (int quality : {0, 1, 4, 5, 99})
    {
        SCOPED_TRACE(quality);
        InterfaceRef<IAudioTimeScaler> scaler =
            factory->CreateAudioTimeScaler(static_cast<RenderQuality>(quality));
        ASSERT_TRUE(scaler);
        void* found = nullptr;
        EXPECT_EQ(scaler->QueryInterface(kOther, &found), kResultNoInterface);
        ASSERT_EQ(scaler->QueryInterface(QelUnknown::kIID, &found), kResultSuccess);
        EXPECT_EQ(found, static_cast<QelUnknown*>(scaler.Get()));
        static_cast<QelUnknown*>(found)->Release();
        EXPECT_EQ(scaler->GetRatio(), 0.0) << "not initialised";
    }
}

} // namespace
} // namespace VL
