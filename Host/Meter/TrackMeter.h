#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioRender/IAudioMeterSetter.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// Keeps one track's peak, RMS and count of samples above full scale
// (|x| > 1) over everything it was given since Begin (or since
// construction), all channels together; after Restart, over only the frames
// of a window.
//
// Threads: Meter runs on the render thread, the only writer; the getters may
// be called from any thread at any time. Each value is published on its own
// (relaxed atomics): a reader in mid-render may see a peak one block newer
// than the RMS, which a level display does not mind.
class TrackMeter : public Kit::RefCounted<TrackMeter, IAudioMeterSetter>
{
public:
    static constexpr InterfaceID kIID{
        0x4C93A0D8, 0x1E6B, 0x47F2, {0xA5, 0x3E, 0x08, 0xD1, 0x7B, 0x64, 0xC2, 0x9A}};

    // Largest absolute sample value.
    float GetPeak() const { return mPeak.load(std::memory_order_relaxed); }
    // Root mean square over every sample of every channel; 0 before any.
    double GetRms() const;
    uint64_t GetSampleCount() const { return mSamples.load(std::memory_order_relaxed); }
    // The sum of x^2 behind the RMS: levels of renders of adjoining frames
    // combine by adding these and the sample counts.
    double GetSumOfSquares() const { return mSumOfSquares.load(std::memory_order_relaxed); }
    uint64_t GetOverFullScale() const { return mOverFullScale.load(std::memory_order_relaxed); }
    bool HasBegun() const { return mBegun.load(std::memory_order_relaxed); }

    // Also keeps the track's envelope for a picture: the smallest and the
    // largest sample of any channel in each of inColumns equal shares of
    // inFrames frames, from the inFirst-th frame metered after this call on
    // (a column without sound holds 0 and 0; other frames are left out; Begin
    // does not move it). Call it before rendering.
    void KeepEnvelope(unsigned int inColumns, int64_t inFrames, int64_t inFirst = 0);
    // Min and max of each column in turn, as a lane of waveform data; read
    // it once the render is done.
    const std::vector<float>& GetEnvelope() const { return mEnvelope; }

    // Starts the levels over and measures, of the frames metered from this
    // call on (the first is frame 0), only those in [inFirst, inLast): the
    // frames a render keeps, where the meter's signal shows them. Render
    // thread only.
    void Restart(int64_t inFirst, int64_t inLast);
    // Moves the window's end; frames already measured stay measured, so
    // never move it before a frame that was metered.
    void SetLast(int64_t inLast) { mLast = inLast; }

    // IAudioMeterSetter
    void Begin(TickTime inReferenceTime) override;
    void Meter(AudioBuffer& ioBuffer) override;
    void End() override {}

private:
    std::atomic<float> mPeak{0.0f};
    std::atomic<double> mSumOfSquares{0.0};
    std::atomic<uint64_t> mSamples{0};
    std::atomic<uint64_t> mOverFullScale{0};
    std::atomic<bool> mBegun{false};
    std::vector<float> mEnvelope;
    int64_t mEnvelopeFrames = 0;
    int64_t mEnvelopeFirst = 0;
    int64_t mFramesMetered = 0; // since KeepEnvelope
    // The window of Restart, in frames metered since it.
    int64_t mPosition = 0;
    int64_t mFirst = 0;
    int64_t mLast = INT64_MAX;
};

} // namespace VL::Host
