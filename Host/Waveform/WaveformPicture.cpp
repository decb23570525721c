#include "Host/Waveform/WaveformPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

#include "Host/Output/OutputTarget.h"

namespace VL::Host
{

namespace
{

struct Colour
{
    uint8_t mRed, mGreen, mBlue;
};

constexpr Colour kBackground{22, 24, 30};
constexpr Colour kAxis{64, 68, 80};
constexpr Colour kLaneEdge{40, 43, 52};
constexpr Colour kWave{110, 196, 255};

} // namespace

std::optional<HostError> WaveformPicture::Write(const AudioWaveformChannelData& inData,
                                                const std::filesystem::path& inTarget,
                                                unsigned int inLaneHeight)
{
    Outcome<TemporaryFile> picture = Draw(inData, inTarget, inLaneHeight);
    if (!picture)
    {
        return picture.GetError();
    }
    return picture->Commit();
}

Outcome<TemporaryFile> WaveformPicture::Draw(const AudioWaveformChannelData& inData,
                                             const std::filesystem::path& inTarget, unsigned int inLaneHeight)
{
    if (std::optional<HostError> refused = OutputTarget::Check(inTarget, "picture"))
    {
        return *refused;
    }
    const std::size_t lanes = inData.size();
    const std::size_t columns = lanes == 0 ? 0 : inData.front().size() / 2;
    if (lanes == 0 || columns == 0 || inLaneHeight < 8)
    {
        return HostError{"no waveform data to draw", inTarget.string()};
    }
    const std::size_t width = columns;
    const std::size_t height = lanes * inLaneHeight;
    std::vector<uint8_t> pixels(width * height * 3);
    auto put = [&](std::size_t x, std::size_t y, Colour c)
    {
        uint8_t* p = &pixels[(y * width + x) * 3];
        p[0] = c.mRed;
        p[1] = c.mGreen;
        p[2] = c.mBlue;
    };
    for (std::size_t lane = 0; lane < lanes; ++lane)
    {
        const std::size_t top = lane * inLaneHeight;
        const double middle = top + (inLaneHeight - 1) / 2.0;
        const double half = (inLaneHeight - 2) / 2.0;
        auto row = [&](float inValue)
        {
            const double clamped = std::clamp(static_cast<double>(inValue), -1.0, 1.0);
            return static_cast<std::size_t>(std::lround(middle - clamped * half));
        };
        for (std::size_t x = 0; x < width; ++x)
        {
            for (std::size_t y = top; y < top + inLaneHeight; ++y)
            {
                put(x, y, y == top && lane > 0 ? kLaneEdge : kBackground);
            }
            put(x, static_cast<std::size_t>(std::lround(middle)), kAxis);
            const float low = inData[lane][x * 2];
            const float high = inData[lane][x * 2 + 1];
            const std::size_t from = row(high);
            const std::size_t to = row(low);
            for (std::size_t y = from; y <= to; ++y)
            {
                put(x, y, kWave);
            }
        }
    }

    Outcome<TemporaryFile> file =
        TemporaryFile::Create(OutputTarget::Resolve(inTarget), "picture", inTarget.string());
    if (!file)
    {
        return file;
    }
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
