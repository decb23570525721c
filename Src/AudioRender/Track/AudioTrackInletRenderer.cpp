/*
 * Sums a list of sources into the caller's buffer, taking each one from its filled cache or
 * rendering it into a scratch buffer on the spot. Init and Clone sort the sources beforehand, so
 * Render picks the path from which reference is set. Cached sources rely on the group having
 * rendered them for the same block, whereas plain generators are driven from here, prefetch
 * included. Init also declares the scratch buffer that Render borrows, sized for the inlet's own
 * channel type.
 */
#include "AudioRender/Track/AudioTrackInletRenderer.h"

#include <algorithm>
#include <optional>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/Prefetcher.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioTrackInletRenderer";
} // namespace

namespace VL
{

AudioTrackInletRenderer::Source AudioTrackInletRenderer::MakeSource(const InterfaceRef<QelUnknown>& inObject)
{
    Source source;
    source.mObject = inObject;
    // The cache is asked for first, so an object offering both interfaces is mixed from its cache
    // and not rendered a second time; mGenerator then stays empty.
    source.mCached = InterfaceRef<ICachedAudioGenerator>(inObject);
    if (!source.mCached)
    {
        source.mGenerator = InterfaceRef<IAudioGenerator>(inObject);
    }
    return source;
}

int AudioTrackInletRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                  AudioChannelType inChannelType)
{
    // The base Init comes first: the lookup below goes through mContext, and the scratch
    // declaration needs the maximum frame count.
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mSources.reserve(inSources.size());
    for (const InterfaceRef<QelUnknown>& object : inSources)
    {
        // An object that is itself a generator skips the registry. Duplicates are not removed, so
        // an object listed twice is summed twice.
        if (InterfaceRef<IAudioGenerator>(object))
        {
            mSources.push_back(MakeSource(object));
        }
        else if (InterfaceRef<ICachedAudioGenerator> cached = mContext->FindCachedGenerator(object); cached)
        {
            mSources.push_back(MakeSource(InterfaceRef<QelUnknown>(cached)));
        }
    }
    mChannelType = inChannelType;
    DeclareStackBuffer(GetNumChannels(mChannelType), GetMaxFrames());
    return result;
}

InterfaceRef<IAudioGenerator> AudioTrackInletRenderer::Clone()
{
    InterfaceRef<AudioTrackInletRenderer> copy(new AudioTrackInletRenderer());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mChannelType = mChannelType;
    copy->mSources.reserve(mSources.size());
    for (const Source& source : mSources)
    {
        if (source.mCached)
        {
            // The registry is asked before cloning, so that the copied inlet reads the same clone
            // the copied group renders. A separate clone would carry its own cache, which that
            // group does not fill.
            InterfaceRef<QelUnknown> clone = mContext->FindClone(source.mObject);
            if (!clone)
            {
                if (InterfaceRef<IAudioGenerator> generator(source.mObject); generator)
                {
                    clone = InterfaceRef<QelUnknown>(generator->Clone());
                }
            }
            // A send not cloned with its track leaves an empty source.
            Source cloned;
            // Filled by hand and not through MakeSource, so that a clone without a cache does not
            // turn into a plain generator rendered from here.
            cloned.mObject = clone;
            cloned.mCached = InterfaceRef<ICachedAudioGenerator>(clone);
            copy->mSources.push_back(cloned);
        }
        else if (source.mGenerator)
        {
            copy->mSources.push_back(MakeSource(InterfaceRef<QelUnknown>(source.mGenerator->Clone())));
        }
    }
    return InterfaceRef<IAudioGenerator>(copy);
}

bool AudioTrackInletRenderer::IsStateful()
{
    for (const Source& source : mSources)
    {
        // The question goes through mObject because mGenerator is empty for cached sources. A send
        // is a processor and not a generator, hence the second query; an object that is neither
        // counts as stateless.
        if (InterfaceRef<IAudioGenerator> generator(source.mObject); generator)
        {
            if (generator->IsStateful())
            {
                return true;
            }
        }
        else if (InterfaceRef<IAudioProcessor> send(source.mObject); send)
        {
            if (send->IsStateful())
            {
                return true;
            }
        }
    }
    return false;
}

void AudioTrackInletRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    for (const Source& source : mSources)
    {
        if (!source.mCached)
        {
            if (!source.mGenerator)
            {
                throw NullInterfaceException();
            }
            source.mGenerator->Prefetch(inRange, inSynchronous);
        }
    }
}

void AudioTrackInletRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    // 1. The flag stays set for the sources below, which read ahead too.
    const Prefetcher* prefetcher = GetPrefetcher();
    if (prefetcher != nullptr && prefetcher->mPrefetchPending)
    {
        for (const TimeRange& range : prefetcher->mRanges)
        {
            Prefetch(range, false);
        }
    }
    // 2. and 3. The scratch buffer is taken only for the first plain
    // generator, so that an inlet of caches alone holds none while the mix
    // track above it holds its own.
    std::optional<StackBufferLocker<StackAudioBuffer>> scratch;
    for (const Source& source : mSources)
    {
        if (source.mCached)
        {
            // Neither time nor direction is passed: the cache must already hold this very block,
            // in the right direction.
            source.mCached->MixCachedAudio(ioBuffer);
            continue;
        }
        if (!source.mGenerator)
        {
            throw NullInterfaceException();
        }
        if (!scratch)
        {
            // Once taken, the scratch buffer is reused for each later generator and given back
            // when Render returns.
            scratch.emplace(GetStackBuffer(GetNumChannels(mChannelType)));
        }
        AudioBuffer& rendered = scratch->GetBuffer();
        // The length is capped by the buffer's capacity. With 1024 frames asked for and room for
        // 512, the generator renders 512, the length check below fails and this source is left out
        // of the mix.
        rendered.SetNumFrames(std::min(ioBuffer.GetNumFrames(), rendered.GetMaxFrames()));
        source.mGenerator->Render(inTime, rendered, inReverse);
        // The mix runs over ioBuffer's channels and length, which the scratch
        // buffer must hold.
        const bool layout = ioBuffer.GetNumChannels() <= rendered.GetNumChannels();
        const bool length = ioBuffer.GetNumFrames() <= rendered.GetNumFrames();
        VL_REQUIRE(layout, kReportedSource, __LINE__);
        VL_REQUIRE(length, kReportedSource, __LINE__);
        if (layout && length)
        {
            ioBuffer.Mix(rendered);
        }
    }
}

} // namespace VL
