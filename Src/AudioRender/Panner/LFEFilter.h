#pragma once

// The low-pass that feeds the LFE channel of the surround panners: a
// second-order section at 120 Hz with quality sqrt(2)/2, designed once from
// the sample rate. It runs frame by frame (each output needs the previous
// one), in single precision, in a fixed order:
//
//   y[n] = ((x1 * 2 + s[n]) + x2) * b0  +  y1 * a1  -  a2 * y2
//   out[n] = y[n] * level
//
// a1 carries the opposite sign of the usual biquad form, hence the plus.
// A frame whose y[n] is not finite (a NaN or infinite feed) clears the history,
// so that the filter recovers once the bad value has passed.

namespace VL
{

class LFEFilter
{
public:
    // Coefficients for inSampleRate (frames per second); history zero.
    explicit LFEFilter(double inSampleRate) noexcept;
    // The same coefficients as inOther with a history of zero.
    static LFEFilter FreshCopy(const LFEFilter& inOther) noexcept;

    // Filters inNumFrames of the mono feed into outLFE, scaled by inLevel.
    void ProcessMono(const float* inFeed, float inLevel, float* outLFE, unsigned int inNumFrames) noexcept;
    // The same with the feed left x inLeftWeight + right x inRightWeight.
    void ProcessStereo(const float* inLeft, const float* inRight, float inLeftWeight, float inRightWeight,
                       float inLevel, float* outLFE, unsigned int inNumFrames) noexcept;

    float GetA2() const noexcept { return mA2; }
    float GetA1() const noexcept { return mA1; }
    float GetB0() const noexcept { return mB0; }
    bool IsAtRest() const noexcept { return mX1 == 0.0f && mX2 == 0.0f && mY1 == 0.0f && mY2 == 0.0f; }

private:
    LFEFilter() = default;

    // The history as the loops hold it: in locals, because the output stores
    // could alias the members and would force a reload every frame.
    struct History
    {
        float mX1;
        float mX2;
        float mY1;
        float mY2;
    };

    static float Step(History& ioHistory, float inFeed, float inA2, float inA1, float inB0) noexcept
    {
        const float y = ((ioHistory.mX1 * 2.0f + inFeed) + ioHistory.mX2) * inB0 + ioHistory.mY1 * inA1 -
                        inA2 * ioHistory.mY2;
        ioHistory.mY2 = ioHistory.mY1;
        ioHistory.mY1 = y;
        ioHistory.mX2 = ioHistory.mX1;
        ioHistory.mX1 = inFeed;
        return y;
    }

    template <class Feed>
    void Run(Feed inFeed, float inLevel, float* outLFE, unsigned int inNumFrames) noexcept;

    History Load() const noexcept { return {mX1, mX2, mY1, mY2}; }
    void Store(const History& inHistory) noexcept
    {
        mX1 = inHistory.mX1;
        mX2 = inHistory.mX2;
        mY1 = inHistory.mY1;
        mY2 = inHistory.mY2;
    }

    float mX1 = 0.0f;
    float mX2 = 0.0f;
    float mY1 = 0.0f;
    float mY2 = 0.0f;
    float mA2 = 0.0f;
    float mA1 = 0.0f;
    float mB0 = 0.0f;
};

} // namespace VL
