#pragma once

#include <cstdio>

// A one-line progress bar on a terminal: redrawn in place as the fraction
// grows, wiped when done. Draws nothing unless enabled (stderr a terminal and
// not --quiet).
class ProgressBar
{
public:
    ProgressBar(std::FILE* inStream, bool inEnabled) : mStream(inStream), mEnabled(inEnabled) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { Finish(); }

    void Update(double inFraction)
    {
        const int percent = static_cast<int>(inFraction * 100.0);
        if (!mEnabled || percent == mShown)
        {
            return;
        }
        mShown = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(mStream, "\r  rendering [%.*s%*s] %3d%%", filled,
                     "########################################", kWidth - filled, "", percent);
        std::fflush(mStream);
    }

    void Finish()
    {
        if (mEnabled && mShown >= 0)
        {
            std::fprintf(mStream, "\r%*s\r", 64, "");
            std::fflush(mStream);
            mShown = -1;
        }
    }

private:
    std::FILE* mStream;
    const bool mEnabled;
    int mShown = -1;
};
