#include "WholeRender.h"

#include <filesystem>
#include <utility>

#include <unistd.h>

#include "Diagnostics.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/ParallelRenderJob.h"
#include "Host/Support/CoreCount.h"
#include "Host/Waveform/WaveformJob.h"
#include "Host/Waveform/WaveformPicture.h"
#include "ProgressBar.h"
#include "RenderInput.h"
#include "RenderOptions.h"
#include "RenderTargets.h"

namespace VL::Host
{

namespace
{

constexpr unsigned int kWaveformColumns = 1200;

} // namespace

WholeRender::WholeRender(const RenderOptions& inOptions, const RenderInput& inInput,
                         const RenderTargets& inTargets)
    : mOptions(inOptions), mInput(inInput), mTargets(inTargets)
{
}

Outcome<RenderReport> WholeRender::Run(RenderGraph& ioGraph, const GraphSettings& inSettings,
                                       Diagnostics& ioDiagnostics)
{
    const TickTime start = mInput.mRange.mStart;
    const TickTime end = mInput.mRange.mEnd;
    RenderRequest request{start, end, mTargets.mOutput, mInput.mFormat,
                          mOptions.mRealtime && !mOptions.mFast};
    request.mNormalizeLufs = mOptions.mNormalizeLufs;
    request.mTruePeakCeilingDb = mOptions.mTruePeakDb;
    request.mMeasureLoudness = !mOptions.mQuiet;
    if (!mTargets.mPicture.empty())
    {
        if (mOptions.mWaveformTracks)
        {
            request.mTrackEnvelopeColumns = kWaveformColumns;
        }
        request.mBeforeCommit = [&](const std::filesystem::path& inAudio) -> std::optional<HostError>
        {
            Outcome<TemporaryFile> file = HostError{};
            if (mOptions.mWaveformTracks)
            {
                // The tracks' envelopes, kept by their meters while they rendered.
                AudioWaveformChannelData lanes;
                WaveformLabels labels{{}, start.ToSeconds(), end.ToSeconds()};
                for (const RenderGraph::Meter& meter : ioGraph.mMeters)
                {
                    const std::vector<float>& envelope = meter.mMeter->GetEnvelope();
                    lanes.emplace_back(envelope.begin(), envelope.end());
                    labels.mLaneNames.push_back(meter.mName);
                }
                file = WaveformPicture::Draw(lanes, mTargets.mPicture, labels);
            }
            else
            {
                WaveformJob picture(inAudio, kTime_Zero, end - start, kWaveformColumns);
                picture.SetTimelineStart(start);
                picture.Start();
                file = picture.Draw(mTargets.mPicture);
            }
            if (!file)
            {
                return file.GetError();
            }
            mDrawn = std::move(*file);
            return std::nullopt;
        };
    }
    Outcome<RenderReport> report = [&]
    {
        ProgressBar progress(stderr, !mOptions.mQuiet && isatty(STDERR_FILENO), start.ToSeconds(),
                             end.ToSeconds());
        // Every core unless asked otherwise (a split render gives the whole
        // render's bytes), as long as each segment is long enough to pay for
        // its graph. A realtime render keeps pace with one graph.
        const unsigned int jobs = mOptions.mRealtime
                                      ? 1u
                                      : mOptions.mJobs.value_or(ParallelRenderJob::DefaultJobs(
                                            end.ToSeconds() - start.ToSeconds(), CoreCount::Available()));
        return ParallelRenderJob::Run(
            ioGraph, [&] { return GraphBuilder::Build(mInput.mProject, inSettings); }, request, jobs,
            inSettings.mUpdateInterval, [&](double inFraction) { progress.Update(inFraction); });
    }();
    // Joints that fell back change how long a render takes, never its file:
    // worth a warning where --jobs asked for segments, noise where the
    // default chose them.
    if (report && mOptions.mJobs)
    {
        for (const HostError& note : report->mNotes)
        {
            ioDiagnostics.Warn(note);
        }
    }
    return report;
}

std::optional<HostError> WholeRender::CommitPicture()
{
    return mDrawn ? mDrawn->Commit() : std::nullopt;
}

} // namespace VL::Host
