#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "Host/Project/TimeCode.h"

// A one-line progress bar on a terminal, redrawn in place as the render
// goes and wiped when done:
//
//   rendering [##########..........]  50%  0:00:06.000 / 0:00:12.000  48.2 x realtime  0:00:00 left
//
// the position on the timeline against the end of the render, the speed in
// audio seconds per second of wall time so far and the time left at that
// speed. Draws nothing unless enabled (stderr a terminal and not --quiet).
class ProgressBar
{
public:
    // The render covers [inStartSeconds, inEndSeconds) of the timeline.
    ProgressBar(std::FILE* inStream, bool inEnabled, double inStartSeconds, double inEndSeconds)
        : mStream(inStream), mEnabled(inEnabled), mStart(inStartSeconds), mEnd(inEndSeconds),
          mStarted(Clock::now())
    {
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { Finish(); }

    // Redraws when the percentage changes, and at least every 200 ms.
    void Update(double inFraction)
    {
        if (!mEnabled)
        {
            return;
        }
        const int percent = static_cast<int>(inFraction * 100.0);
        const Clock::time_point now = Clock::now();
        if (percent == mShown && now - mDrawn < std::chrono::milliseconds(200))
        {
            return;
        }
        mShown = percent;
        mDrawn = now;
        const std::string line =
            Line(inFraction, mStart, mEnd, std::chrono::duration<double>(now - mStarted).count());
        // Padded over what the last line left.
        std::fprintf(mStream, "\r%s%*s", line.c_str(), std::max(0, mWidth - static_cast<int>(line.size())),
                     "");
        mWidth = std::max(mWidth, static_cast<int>(line.size()));
        std::fflush(mStream);
    }

    void Finish()
    {
        if (mEnabled && mShown >= 0)
        {
            std::fprintf(mStream, "\r%*s\r", mWidth, "");
            std::fflush(mStream);
            mShown = -1;
        }
    }

    // The line for inFraction of [inStart, inEnd) done after inWallSeconds.
    static std::string Line(double inFraction, double inStart, double inEnd, double inWallSeconds)
    {
        using VL::Host::TimeCode;
        const double fraction = std::clamp(inFraction, 0.0, 1.0);
        const int percent = static_cast<int>(fraction * 100.0);
        constexpr int kWidth = 20;
        const int filled = percent * kWidth / 100;
        const double done = fraction * (inEnd - inStart);
        char text[256];
        int used = std::snprintf(text, sizeof text, "  rendering [%.*s%.*s] %3d%%  %s / %s", filled,
                                 "####################", kWidth - filled, "....................", percent,
                                 TimeCode::Format(VL::TickTime::FromSeconds(inStart + done)).c_str(),
                                 TimeCode::Format(VL::TickTime::FromSeconds(inEnd)).c_str());
        // Speed and time left once there is something to measure them by.
        if (done > 0.0 && inWallSeconds > 0.0)
        {
            const double speed = done / inWallSeconds;
            const long long left = std::llround((inEnd - inStart - done) / speed);
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                          "  %.1f x realtime  %lld:%02lld:%02lld left", speed, left / 3600, left / 60 % 60,
                          left % 60);
        }
        return text;
    }

private:
    using Clock = std::chrono::steady_clock;

    std::FILE* mStream;
    const bool mEnabled;
    const double mStart;
    const double mEnd;
    const Clock::time_point mStarted;
    Clock::time_point mDrawn;
    int mShown = -1;
    int mWidth = 0;
};
