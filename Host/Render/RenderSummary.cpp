/*
 * Turns the figures of a finished render into text: a multi-line summary, and one-line warnings
 * about clipping and a missed loudness target. All of it reads the report and the graph without
 * changing them, so the report must be complete before any of it is called. The formatting helper
 * writes the numbers, and linear levels pass through one decibel conversion that also covers
 * silence. The warnings come back as optional errors for the caller to use; the summary prints
 * only those handed to it in its context.
 */
#include "Host/Render/RenderSummary.h"

#include <cmath>
#include <cstdio>

#include "Host/Project/TimeCode.h"
#include "Host/Support/ChannelLayout.h"

namespace VL::Host
{

namespace
{

// The result holds at most 255 characters, as snprintf cuts the rest and still ends the text with
// a zero. Arguments reach a C variadic call unconverted, so each must match its specifier exactly:
// a std::string goes in as c_str(), a 64-bit count with a cast to the long long type named in the
// format.
std::string Line(const char* inFormat, auto... inArgs)
{
    char text[256];
    std::snprintf(text, sizeof text, inFormat, inArgs...);
    return text;
}

// "WAV 24-bit"; "RF64 24-bit" for a WAV that outgrew its header.
std::string FormatName(const RenderReport& inReport, const RenderSummary::Context& inContext)
{
    OutputFormat format = inContext.mFormat;
    if (inReport.mRf64)
    {
        format.mType = FileType::kRf64;
    }
    return format.Describe();
}

} // namespace

std::string RenderSummary::Decibels(double inLevel)
{
    // Written as a negation so that NaN takes this branch too, along with zero and negative
    // levels; log10 therefore only sees positive values. A level of 0.5 gives 20 * log10(0.5) =
    // -6.02, printed as "-6.0".
    if (!(inLevel > 0.0))
    {
        return "-inf";
    }
    return Line("%.1f", 20.0 * std::log10(inLevel));
}

std::optional<HostError> RenderSummary::ClipWarning(const RenderReport& inReport,
                                                    const OutputFormat& inFormat, const std::string& inOutput)
{
    if (inReport.mOverFullScale == 0)
    {
        return std::nullopt;
    }
    // The plus sign is literal text, which fits because samples over full scale imply a linear
    // peak above 1.0: a peak of 1.12 reads "+1.0 dBFS".
    const std::string count = std::to_string(inReport.mOverFullScale) +
                              " samples over full scale (sample peak +" +
                              Line("%.1f", 20.0 * std::log10(inReport.mPeak)) + " dBFS)";
    // The sample format counts only for file types that have one, so the type is asked first.
    if (OutputFormat::HasSampleFormat(inFormat.mType) && inFormat.mSample == SampleFormat::kFloat)
    {
        return HostError{count + " kept in the float file; a player or an integer copy will clip them",
                         inOutput};
    }
    // FLAC and the lossy types have no float samples to offer.
    const bool floatPossible =
        OutputFormat::HasSampleFormat(inFormat.mType) && inFormat.mType != FileType::kFlac;
    return HostError{"the output clipped: " + count +
                         (floatPossible ? "; lower the master gain, use --normalize, or write --format float"
                                        : "; lower the master gain or use --normalize"),
                     inOutput};
}

std::optional<HostError> RenderSummary::NormalizeWarning(const RenderReport& inReport, double inTargetLufs,
                                                         double inCeilingDbtp, const std::string& inOutput)
{
    // Without a plan or a measured loudness there is nothing to compare, and the dereferences of
    // mLufs below rely on this return.
    if (!inReport.mNormalization || !inReport.mLufs)
    {
        return std::nullopt;
    }
    // A hundredth of a dB over the ceiling is the rounding of the gain.
    const double peak = inReport.mTruePeakDb.value_or(-HUGE_VAL);
    // Both conditions must hold for silence. With a target of -14.0 and a ceiling of -1.0, a file
    // at -14.08 LUFS and -0.995 dBTP passes, while -14.2 LUFS warns whatever its peak. A missing
    // true peak counts as minus infinity and so meets any ceiling.
    if (std::fabs(*inReport.mLufs - inTargetLufs) <= kNormalizeToleranceLu && peak <= inCeilingDbtp + 0.01)
    {
        return std::nullopt;
    }
    return HostError{Line("--normalize %.1f LUFS under a %.1f dBTP ceiling reached %.1f LUFS, true peak %.1f "
                          "dBTP: the limiter cannot meet both; lower the target or raise --true-peak",
                          inTargetLufs, inCeilingDbtp, *inReport.mLufs, peak),
                     inOutput};
}

std::string RenderSummary::Format(const RenderReport& inReport, const RenderGraph& inGraph,
                                  const Context& inContext)
{
    std::string text;
    text += Line("%s -> %s (%s, %.0f Hz, %s)\n", inContext.mProject.c_str(), inContext.mOutput.c_str(),
                 LayoutName(inGraph.mLayout), inGraph.mSampleRate.GetValue(),
                 FormatName(inReport, inContext).c_str());
    text += Line("  duration      %s (%lld frames)\n",
                 TimeCode::Format(TickTime(inReport.mFrames, inGraph.mSampleRate)).c_str(),
                 static_cast<long long>(inReport.mFrames));
    // A wall time of zero gives a speed of 0.0 instead of a division by zero; 60 s of audio
    // rendered in 1.5 s gives 40.0.
    const double speed = inReport.mWallSeconds > 0.0 ? inReport.mAudioSeconds / inReport.mWallSeconds : 0.0;
    text += Line("  render speed  %.1f x realtime (%.3f s, %s%s, %u-frame blocks)\n", speed,
                 inReport.mWallSeconds, inContext.mRealtime ? "realtime context" : "offline context",
                 inContext.mRealtime ? (inContext.mPaced ? ", paced" : ", as fast as possible") : "",
                 inGraph.mBlockFrames);
    if (inContext.mRealtime)
    {
        text +=
            Line("  deadlines     %llu of %llu blocks missed; %zu files streamed, %llu blocks read late\n",
                 static_cast<unsigned long long>(inReport.mMissedDeadlines),
                 static_cast<unsigned long long>(inReport.mBlocks), inGraph.mStreams.size(),
                 static_cast<unsigned long long>(inReport.mLateReads));
    }
    if (inGraph.mLatencyFrames > 0)
    {
        text += Line("  latency       %u frames compensated\n", inGraph.mLatencyFrames);
    }
    for (const RenderGraph::Conversion& conversion : inGraph.mConversions)
    {
        text += Line("  converted     '%s' from %.0f Hz (%s)\n", conversion.mSource.c_str(),
                     conversion.mFromRate, RateConverter::Describe(conversion.mMethod));
    }
    // "over": samples above full scale.
    text += Line("  %-14s %9s %9s %9s\n", "track", "peak dB", "RMS dB", "over");
    for (const TrackLevel& track : inReport.mTracks)
    {
        // The widths repeat those of the heading line above, so change both together. They are
        // minimums: a name longer than 14 characters is kept whole and shifts its row.
        text += Line("  %-14s %9s %9s %9llu\n", track.mName.c_str(), Decibels(track.mPeak).c_str(),
                     Decibels(track.mRms).c_str(), static_cast<unsigned long long>(track.mOverFullScale));
    }
    if (const std::optional<LoudnessNormalizer::Plan>& plan = inReport.mNormalization)
    {
        text += Line("  normalized    from %.1f LUFS by %+.1f dB", plan->mMeasuredLufs, plan->mGainDb);
        if (plan->mLimiterCeilingDb)
        {
            text += Line(", through a look-ahead limiter at %.1f dBFS for the true-peak ceiling (%d %s)",
                         *plan->mLimiterCeilingDb, plan->mTrials, plan->mTrials == 1 ? "trial" : "trials");
        }
        else
        {
            text += ", gain alone";
        }
        text += "\n";
    }
    // The pointers from c_str() point into temporary strings, which live until this whole
    // statement ends, after Line() has copied them. Storing such a pointer in a variable first
    // would leave it dangling.
    text += Line("  loudness      %s LUFS integrated, true peak %s dBTP, sample peak %s dBFS\n",
                 inReport.mLufs ? Line("%.1f", *inReport.mLufs).c_str() : "-inf",
                 inReport.mTruePeakDb ? Line("%.1f", *inReport.mTruePeakDb).c_str() : "-inf",
                 Decibels(inReport.mPeak).c_str());
    for (const HostError& warning : inContext.mWarnings)
    {
        // Whole, however long: Line() would cut it.
        text += "  warning       " + warning.ToString() + "\n";
    }
    return text;
}

} // namespace VL::Host
