/*
 * Creates a render context through the factory from plain settings, pairs it with a prefetcher it
 * owns, and ends construction on destruction.
 */
#include "Support/TestRenderContext.h"

#include <stdexcept>

#include "VorelFactory.h"

namespace VL::Test
{

TestRenderContext::TestRenderContext(const RenderContextSettings& inSettings)
    : mPrefetcher(std::make_unique<Prefetcher>())
{
    const int result = VorelFactory::CreateAudioRenderContext(
        inSettings.mMaxFrames, inSettings.mIsRealtime, false, kTime_Zero, kTime_Zero,
        inSettings.mUpdateInterval, kTime_Zero, mPrefetcher.get(), Qel::ImmutableString(inSettings.mName),
        inSettings.mFaderFlag, inSettings.mPannerFlag, inSettings.mFilterFlag, inSettings.mSendFlag,
        inSettings.mSmoothing, &mContext);
    // When this throws, the destructor does not run, so its EndConstruction call can count on a
    // non-null mContext.
    if (IsFailure(result) || !mContext)
    {
        throw std::runtime_error("CreateAudioRenderContext failed");
    }
}

TestRenderContext::~TestRenderContext()
{
    // A test may have ended construction already; ending it again is harmless.
    mContext->EndConstruction();
}

AudioRenderContext& TestRenderContext::Concrete() const
{
    // The temporary reference dies with this statement; mContext is what keeps the returned object
    // alive.
    return *InterfaceRef<AudioRenderContext>(mContext);
}

} // namespace VL::Test
