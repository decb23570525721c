/*
 * Paints waveform data into an in-memory RGB image and writes it as a PNG to a temporary file.
 * Draw does the work: it checks the target, sizes the gutter, lanes and ruler, places the ticks
 * once, and paints lane by lane before the ruler. Later strokes overwrite earlier ones, so the
 * painting order decides what stays visible. The same tick list serves the grid lines and the
 * ruler's labels, which keeps them in line.
 */
#include "Host/Waveform/WaveformPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "Host/Output/OutputTarget.h"
#include "Host/Waveform/PixelFont.h"

namespace VL::Host
{

namespace
{

struct Colour
{
    uint8_t mRed, mGreen, mBlue;
};

constexpr Colour kBackground{22, 24, 30};
constexpr Colour kGutter{30, 33, 41};
constexpr Colour kAxis{64, 68, 80};
constexpr Colour kGuide{42, 46, 57};
constexpr Colour kGrid{36, 40, 50};
constexpr Colour kLaneEdge{58, 62, 76};
constexpr Colour kWave{110, 196, 255};
constexpr Colour kWaveGuide{62, 126, 178};
constexpr Colour kText{190, 196, 210};
constexpr Colour kDimText{120, 126, 142};

// The level guides: linear values and their labels.
struct Guide
{
    double mLevel;
    const char* mLabel;
};
// 20 * log10(0.5) is about -6.02 and 20 * log10(0.25) about -12.04. Listed from loudest to
// quietest because the label loop in Draw works downward and stops at the first label that does
// not fit.
constexpr Guide kGuides[] = {{1.0, "0 dB"}, {0.5, "-6"}, {0.25, "-12"}};
constexpr int kPadding = 4;

// Round steps for the ruler's ticks, in seconds.
constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05,  0.1,   0.2,  0.5,
                             1,     2,     5,     10,   15,   30,    60,    120,  300,
                             600,   900,   1800,  3600, 7200, 18000, 36000, 86400};
// Ticks at least this far apart, so that their labels do not touch.
constexpr double kLeastTickSpacing = 90.0;

std::string LaneName(const WaveformLabels& inLabels, std::size_t inLane)
{
    std::string name =
        inLane < inLabels.mLaneNames.size() ? inLabels.mLaneNames[inLane] : std::to_string(inLane + 1);
    return name.size() > WaveformPicture::kLongestName ? name.substr(0, WaveformPicture::kLongestName) : name;
}

} // namespace

std::string WaveformPicture::FormatRulerTime(double inSeconds, double inStep)
{
    const int decimals = inStep >= 1.0 ? 0 : inStep >= 0.1 ? 1 : inStep >= 0.01 ? 2 : 3;
    const double scale = std::pow(10.0, decimals);
    // Rounded to the smallest shown unit before it is split, so that a carry reaches the minutes:
    // 59.96 s at step 0.1 gives 600 tenths and "1:00.0", not "0:60.0".
    const long long units = std::llround(inSeconds * scale);
    const long long whole = units / static_cast<long long>(scale);
    char text[48];
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long seconds = whole % 60;
    const int used = hours > 0
                         ? std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds)
                         : std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    if (decimals > 0)
    {
        std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), ".%0*lld", decimals,
                      units % static_cast<long long>(scale));
    }
    return text;
}

// Relies on kSteps rising, so that the first match is the smallest. For 10 s over 1200 columns,
// 0.5 s spans 60 columns and is passed over, 1 s spans 120 and is taken. Zero seconds makes the
// quotient infinite and yields the first step, which Draw leaves unused as it has no ruler then.
// If no step is wide enough, the last one, a day, is returned.
double WaveformPicture::ChooseRulerStep(double inSeconds, std::size_t inColumns)
{
    const double secondsPerColumn = inSeconds / static_cast<double>(inColumns);
    for (const double step : kSteps)
    {
        if (step / secondsPerColumn >= kLeastTickSpacing)
        {
            return step;
        }
    }
    return kSteps[std::size(kSteps) - 1];
}

unsigned int WaveformPicture::GetGutterWidth(const WaveformLabels& inLabels, std::size_t inLanes)
{
    int names = 0;
    for (std::size_t lane = 0; lane < inLanes; ++lane)
    {
        names = std::max(names, PixelFont::GetTextWidth(LaneName(inLabels, lane)));
    }
    int guides = 0;
    for (const Guide& guide : kGuides)
    {
        guides = std::max(guides, PixelFont::GetTextWidth(guide.mLabel));
    }
    // Lanes named "L" and "R" with "0 dB" as the widest guide give 4 + 5 + 8 + 23 + 4 = 44 pixels.
    return static_cast<unsigned int>(kPadding + names + 2 * kPadding + guides + kPadding);
}

std::optional<HostError> WaveformPicture::Write(const AudioWaveformChannelData& inData,
                                                const std::filesystem::path& inTarget,
                                                const WaveformLabels& inLabels, unsigned int inLaneHeight)
{
    Outcome<TemporaryFile> picture = Draw(inData, inTarget, inLabels, inLaneHeight);
    if (!picture)
    {
        return picture.GetError();
    }
    return picture->Commit();
}

Outcome<TemporaryFile> WaveformPicture::Draw(const AudioWaveformChannelData& inData,
                                             const std::filesystem::path& inTarget,
                                             const WaveformLabels& inLabels, unsigned int inLaneHeight)
{
    if (std::optional<HostError> refused = OutputTarget::Check(inTarget, "picture"))
    {
        return *refused;
    }
    const std::size_t lanes = inData.size();
    // Each column is a min and max pair. The first lane sets the count for the whole picture, so
    // the other lanes must hold at least as many values.
    const std::size_t columns = lanes == 0 ? 0 : inData.front().size() / 2;
    if (lanes == 0 || columns == 0 || inLaneHeight < 8)
    {
        return HostError{"no waveform data to draw", inTarget.string()};
    }
    const bool ruler = inLabels.mEndSeconds > inLabels.mStartSeconds;
    const std::size_t gutter = GetGutterWidth(inLabels, lanes);
    const std::size_t width = gutter + columns;
    const std::size_t lanesHeight = lanes * inLaneHeight;
    const std::size_t height = lanesHeight + (ruler ? kRulerHeight : 0);
    std::vector<uint8_t> pixels(width * height * 3);
    auto put = [&](std::size_t x, std::size_t y, Colour c)
    {
        if (x >= width || y >= height)
        {
            return;
        }
        uint8_t* p = &pixels[(y * width + x) * 3];
        p[0] = c.mRed;
        p[1] = c.mGreen;
        p[2] = c.mBlue;
    };
    auto text = [&](const std::string& inText, long inX, long inY, Colour inColour)
    {
        PixelFont::Draw(inText, static_cast<int>(inX), static_cast<int>(inY),
                        [&](int x, int y)
                        {
                            // Tested while still signed, as a negative coordinate would turn into
                            // a huge unsigned one.
                            if (x >= 0 && y >= 0)
                            {
                                put(static_cast<std::size_t>(x), static_cast<std::size_t>(y), inColour);
                            }
                        });
    };
    for (std::size_t y = 0; y < height; ++y)
    {
        for (std::size_t x = 0; x < width; ++x)
        {
            put(x, y, x < gutter || y >= lanesHeight ? kGutter : kBackground);
        }
    }

    // The ruler's step and its ticks' columns, drawn first as grid lines.
    const double seconds = inLabels.mEndSeconds - inLabels.mStartSeconds;
    const double secondsPerColumn = seconds / static_cast<double>(columns);
    const double step = ChooseRulerStep(seconds, columns);
    std::vector<std::pair<std::size_t, double>> ticks; // column, time
    if (ruler)
    {
        // Starts at the first multiple of the step at or after the start: from 12.5 s at step 5, k
        // is 3 and the tick 15 s. The 1e-9 keeps a tick at the start itself when the division
        // lands just above a whole number. Multiplying k by the step avoids the error that
        // repeated adding would build up.
        for (double k = std::ceil(inLabels.mStartSeconds / step - 1e-9);; k += 1.0)
        {
            const double time = k * step;
            const double column = (time - inLabels.mStartSeconds) / secondsPerColumn;
            if (column > static_cast<double>(columns) + 1e-6)
            {
                break;
            }
            // A tick at the very end falls one past the last column: 10 s of 10 s over 1200
            // columns gives 1200, moved to 1199.
            ticks.push_back({std::min(columns - 1, static_cast<std::size_t>(std::lround(column))), time});
        }
    }

    for (std::size_t lane = 0; lane < lanes; ++lane)
    {
        const std::size_t top = lane * inLaneHeight;
        const double middle = top + (inLaneHeight - 1) / 2.0;
        // Full scale lands one row below the lane's top, which leaves that row to the lane edge:
        // at height 120 in the first lane, middle is 59.5 and half 59, so 1.0 goes to row 1 and
        // -1.0 to row 119.
        const double half = (inLaneHeight - 2) / 2.0;
        auto row = [&](double inValue)
        {
            // Samples beyond full scale would otherwise run into the neighbouring lanes.
            const double clamped = std::clamp(inValue, -1.0, 1.0);
            return static_cast<std::size_t>(std::lround(middle - clamped * half));
        };
        for (const auto& [column, time] : ticks)
        {
            for (std::size_t y = top; y < top + inLaneHeight; ++y)
            {
                put(gutter + column, y, kGrid);
            }
        }
        for (const Guide& guide : kGuides)
        {
            // Every second column only, which makes a dotted line; the wave pass below recolours
            // the same even columns.
            for (std::size_t x = gutter; x < width; x += 2)
            {
                put(x, row(guide.mLevel), kGuide);
                put(x, row(-guide.mLevel), kGuide);
            }
        }
        for (std::size_t x = gutter; x < width; ++x)
        {
            put(x, static_cast<std::size_t>(std::lround(middle)), kAxis);
            const std::size_t c = x - gutter;
            // Rows count downward, so the maximum gives the upper end. In a first lane 120 high,
            // 0.5 and -0.25 fill rows 30 to 74; equal values still give one pixel, so silence
            // shows as a line.
            const std::size_t from = row(inData[lane][c * 2 + 1]);
            const std::size_t to = row(inData[lane][c * 2]);
            for (std::size_t y = from; y <= to; ++y)
            {
                put(x, y, kWave);
            }
            // The guides stay visible across the wave.
            if (c % 2 == 0)
            {
                for (const Guide& guide : kGuides)
                {
                    for (const std::size_t y : {row(guide.mLevel), row(-guide.mLevel)})
                    {
                        if (y >= from && y <= to)
                        {
                            put(x, y, kWaveGuide);
                        }
                    }
                }
            }
        }
        // Drawn after the grid lines, which also cover this row.
        if (lane > 0)
        {
            for (std::size_t x = 0; x < width; ++x)
            {
                put(x, top, kLaneEdge);
            }
        }
        // The name at the top left; the guides' labels right-aligned against
        // the lanes, centred on their lines, where they fit in the lane.
        text(LaneName(inLabels, lane), kPadding, static_cast<long>(top) + 3, kText);
        long below = static_cast<long>(top) + 1;
        for (const Guide& guide : kGuides)
        {
            // The lower bound keeps labels from overlapping, and the test against the middle keeps
            // them in the upper half. In a first lane 40 high the labels start at rows 1 and 9;
            // "-12" would start at 17 and end past the middle at 19.5, so it is left out.
            const long y = std::max(static_cast<long>(row(guide.mLevel)) - PixelFont::kHeight / 2, below);
            if (y + PixelFont::kHeight > static_cast<long>(middle))
            {
                break;
            }
            text(guide.mLabel, static_cast<long>(gutter) - kPadding - PixelFont::GetTextWidth(guide.mLabel),
                 y, kDimText);
            below = y + PixelFont::kHeight + 1;
        }
    }

    // The ruler: a tick under each grid line and its time, kept inside the
    // picture.
    if (ruler)
    {
        for (std::size_t x = gutter; x < width; ++x)
        {
            put(x, lanesHeight, kLaneEdge);
        }
        for (const auto& [column, time] : ticks)
        {
            for (std::size_t y = lanesHeight; y < lanesHeight + 4; ++y)
            {
                put(gutter + column, y, kText);
            }
            const std::string label = FormatRulerTime(time, step);
            const long labelWidth = PixelFont::GetTextWidth(label);
            // Centred on the tick, then moved inside: with a 44 pixel gutter and 1200 columns,
            // "0:10" on the last column would start at 1232 and is shifted to 1220.
            const long x = std::clamp(static_cast<long>(gutter + column) - labelWidth / 2,
                                      static_cast<long>(gutter), static_cast<long>(width) - labelWidth - 1);
            text(label, x, static_cast<long>(lanesHeight) + 7, kText);
        }
    }

    Outcome<TemporaryFile> file =
        TemporaryFile::Create(OutputTarget::Resolve(inTarget), "picture", inTarget.string());
    if (!file)
    {
        return file;
    }
    // libpng opens the file by its path below, so the descriptor is not needed for writing.
    file->CloseDescriptor();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file->GetPath().c_str(), 0, pixels.data(),
                                 static_cast<png_int_32>(width * 3), nullptr))
    {
        const std::string reason = image.message;
        png_image_free(&image);
        return HostError{"cannot write picture (" + reason + ")", inTarget.string()};
    }
    return file;
}

} // namespace VL::Host
