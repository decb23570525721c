/*
 * Gives the host tests a temporary folder of their own and a way to write and read sound files in
 * it. The constructor makes the folder and the destructor removes it, so the object must outlive
 * whatever uses its paths. The two sound file functions stand apart from the class and turn
 * samples between one vector per channel and the interleaved order libsndfile works in. A folder
 * that cannot be made or a file that cannot be opened throws.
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
    std::string pattern = (std::filesystem::temp_directory_path() / "vorel-host-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern must be a writable string and
    // holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a scratch folder");
    }
    mPath = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing, which matters in a
    // destructor.
    std::filesystem::remove_all(mPath, error);
}

std::vector<std::string> ScratchFolder::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mPath))
    {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no set order, so tests could not compare the list
    // without this.
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchFolder::WriteText(const std::string& inName, const std::string& inText) const
{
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
    // The first channel sets the length, so the others must be at least as long. Channels given as
    // an empty list count as zero frames.
    const std::size_t frames = inChannels.empty() ? 0 : inChannels[0].size();
    std::vector<float> interleaved(frames * inChannels.size());
    for (std::size_t i = 0; i < frames; ++i)
    {
        for (std::size_t c = 0; c < inChannels.size(); ++c)
        {
            // Frame by frame, channels side by side: with two channels, frame 3 of channel 1 lands
            // at 3 * 2 + 1 = 7.
            interleaved[i * inChannels.size() + c] = inChannels[c][i];
        }
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

std::vector<std::vector<float>> ReadSoundFile(const std::filesystem::path& inPath, int* outSampleRate,
                                              int* outFormat)
{
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading;
    // sf_open then fills in the rest.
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

} // namespace VL::Test
