#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VL::Test
{

// A fresh folder under the system's temporary folder, removed with
// everything in it when the test ends.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& GetPath() const { return mPath; }
    std::filesystem::path operator/(const std::string& inName) const { return mPath / inName; }
    // The names of the files in the folder, sorted.
    std::vector<std::string> List() const;
    void WriteText(const std::string& inName, const std::string& inText) const;

private:
    std::filesystem::path mPath;
};

// A sound file of planar samples written through libsndfile with its own
// conversions (inFormat: an SF_FORMAT_* code).
void WriteSoundFile(const std::filesystem::path& inPath, int inFormat, int inSampleRate,
                    const std::vector<std::vector<float>>& inChannels);
// The file's samples, planar, read as float.
std::vector<std::vector<float>> ReadSoundFile(const std::filesystem::path& inPath,
                                              int* outSampleRate = nullptr, int* outFormat = nullptr);

// Rewrites the frame count in a FLAC file's STREAMINFO header (0: unknown),
// so that the header claims what the test wants.
void SetFlacFrameCount(const std::filesystem::path& inPath, uint64_t inFrames);

} // namespace VL::Test
