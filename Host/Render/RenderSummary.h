#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Host/Render/RenderGraph.h"
#include "Host/Render/RenderJob.h"

namespace VL::Host
{

// The few lines a person reads after a render: what was rendered where,
// how long it lasts, how fast it went, each track's levels and the master's
// loudness. Text only; the program decides where it goes.
class RenderSummary
{
public:
    struct Context
    {
        std::string mProject;
        std::string mOutput;
        OutputFormat mFormat;
        bool mRealtime = false;
        bool mPaced = false;
        // Shown again at the end, one line each.
        std::vector<HostError> mWarnings;
    };

    static std::string Format(const RenderReport& inReport, const RenderGraph& inGraph,
                              const Context& inContext);
    // The warning a render that went over full scale gets: one line that
    // says how much, whether the file clipped it (integer and lossy files)
    // or kept it (float), and what to do; empty when nothing went over.
    static std::optional<HostError> ClipWarning(const RenderReport& inReport, const OutputFormat& inFormat,
                                                const std::string& inOutput);
    // The warning a normalised render gets when its file missed the target
    // loudness by more than kNormalizeToleranceLu or passed the true-peak
    // ceiling (the limiter's trials ran out): what the file holds, and what
    // to change; empty when it met both.
    static constexpr double kNormalizeToleranceLu = 0.1;
    static std::optional<HostError> NormalizeWarning(const RenderReport& inReport, double inTargetLufs,
                                                     double inCeilingDbtp, const std::string& inOutput);
    // "-6.0" for a linear level, "-inf" for silence.
    static std::string Decibels(double inLevel);
};

} // namespace VL::Host
