/*
 * Gives tests a temporary folder that cleans up after itself, and moves audio between planar float
 * vectors and sound files. The folder exists for exactly as long as its ScratchFolder object, and
 * the file helpers take full paths, usually formed with its operator/. Reading and writing go
 * through one interleaved buffer, since libsndfile orders samples by frame. A folder or sound file
 * that cannot be opened throws, which fails the test at once.
 */
#include "Host/ScratchFolder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <sndfile.h>
#include <stdlib.h>

namespace VL::Test
{

ScratchFolder::ScratchFolder()
{
    // mkdtemp needs the six X at the very end and overwrites them in place, hence a string of its
    // own that can be modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorel-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a scratch folder");
    }
    mPath = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor. The error is dropped.
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
}

std::vector<std::string> ScratchFolder::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mPath))
    {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, so sorting is what lets tests compare the list.
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchFolder::WriteText(const std::string& inName, const std::string& inText) const
{
    // The temporary stream is flushed and closed at the end of the statement, so the file can be
    // read as soon as this returns.
    std::ofstream(mPath / inName) << inText;
}

void WriteSoundFile(const std::filesystem::path& inPath, int inFormat, int inSampleRate,
                    const std::vector<std::vector<float>>& inChannels)
{
    SF_INFO info{};
    info.samplerate = inSampleRate;
    info.channels = static_cast<int>(inChannels.size());
    info.format = inFormat;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    // The first channel sets the length; every other channel must have at least as many samples,
    // or the loop reads past its end.
    const std::size_t frames = inChannels.empty() ? 0 : inChannels[0].size();
    std::vector<float> interleaved(frames * inChannels.size());
    for (std::size_t i = 0; i < frames; ++i)
    {
        for (std::size_t c = 0; c < inChannels.size(); ++c)
        {
            interleaved[i * inChannels.size() + c] = inChannels[c][i];
        }
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

std::vector<std::vector<float>> ReadSoundFile(const std::filesystem::path& inPath, int* outSampleRate,
                                              int* outFormat)
{
    // libsndfile wants the format field to be zero when it opens a file for reading, and the
    // braces see to that.
    SF_INFO info{};
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<std::vector<float>> channels(info.channels, std::vector<float>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
    {
        for (int c = 0; c < info.channels; ++c)
        {
            channels[c][i] = interleaved[i * info.channels + c];
        }
    }
    if (outSampleRate != nullptr)
    {
        *outSampleRate = info.samplerate;
    }
    if (outFormat != nullptr)
    {
        *outFormat = info.format;
    }
    return channels;
}

void SetFlacFrameCount(const std::filesystem::path& inPath, uint64_t inFrames)
{
    // STREAMINFO follows "fLaC" and its block header; its bytes 10 to 17
    // hold, big-endian, the rate (20 bits), channels and bits (8) and the
    // frame count (36).
    std::fstream file(inPath, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char field[8];
    // 4 bytes of "fLaC", 4 of block header and 10 into STREAMINFO make 18.
    file.seekg(18);
    file.read(reinterpret_cast<char*>(field), 8);
    uint64_t bits = 0;
    for (const unsigned char byte : field)
    {
        bits = bits << 8 | byte;
    }
    constexpr uint64_t kCount = (uint64_t{1} << 36) - 1;
    // Replaces only the low 36 bits, leaving rate, channels and bit depth as they were. Higher
    // bits of inFrames are cut off.
    bits = (bits & ~kCount) | (inFrames & kCount);
    // Goes from the last byte to the first, because the lowest bits belong at the end of a
    // big-endian field.
    for (int b = 7; b >= 0; --b)
    {
        field[b] = static_cast<unsigned char>(bits);
        bits >>= 8;
    }
    file.seekp(18);
    file.write(reinterpret_cast<const char*>(field), 8);
}

} // namespace VL::Test
