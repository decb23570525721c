#pragma once

#include <memory>

#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Prefetcher.h"
#include "VorelTypes.h"

namespace VL::Test
{

// A render context made through the factory with a prefetcher of its own.
// Going away it ends construction, as a host must before it lets a context
// go: the registries hold renderers that hold the context, a cycle that only
// EndConstruction breaks.
//
//   TestRenderContext context({.mIsRealtime = false});
//   VorelFactory::CreateAudioFaderRenderer(context.Get(), rate, params, &fader);
struct RenderContextSettings
{
    unsigned int mMaxFrames = 1024;
    bool mIsRealtime = true;
    unsigned int mUpdateInterval = 256;
    bool mFaderFlag = false;
    bool mPannerFlag = false;
    bool mFilterFlag = false;
    bool mSendFlag = false;
    const char* mName = "test";
    AutomationSmoothing mSmoothing = AutomationSmoothing::kStepped;
};

class TestRenderContext
{
public:
    explicit TestRenderContext(const RenderContextSettings& inSettings = {});
    ~TestRenderContext();
    TestRenderContext(const TestRenderContext&) = delete;
    TestRenderContext& operator=(const TestRenderContext&) = delete;

    const InterfaceRef<IAudioRenderContext>& Get() const noexcept { return mContext; }
    // The library's class behind the interface.
    AudioRenderContext& Concrete() const;
    Prefetcher& GetPrefetcher() noexcept { return *mPrefetcher; }

private:
    std::unique_ptr<Prefetcher> mPrefetcher;
    InterfaceRef<IAudioRenderContext> mContext;
};

} // namespace VL::Test
