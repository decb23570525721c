#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// An audio file open for reading (anything libsndfile reads: WAV, AIFF,
// FLAC, Ogg/Vorbis, ...), as planar float samples.
//
// Threads: one thread at a time; the file sources keep one per thread that
// reads.
class SoundFile
{
public:
    static Outcome<SoundFile> Open(const std::filesystem::path& inPath);

    SoundFile() = default;
    SoundFile(SoundFile&& inOther) noexcept;
    SoundFile& operator=(SoundFile&& inOther) noexcept;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    bool IsOpen() const { return mFile != nullptr; }
    double GetSampleRate() const { return mSampleRate; }
    unsigned int GetNumChannels() const { return mNumChannels; }
    int64_t GetNumFrames() const { return mNumFrames; }
    const std::filesystem::path& GetPath() const { return mPath; }

    // Reads inNumFrames frames from inFirstFrame into the first
    // GetNumChannels() pointers of outChannels, using ioInterleaved as room
    // (grown here when short, so size it once for the largest read). Frames
    // outside the file are zeros. Returns the frames read from the file.
    int64_t Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames,
                 std::vector<float>& ioInterleaved);

private:
    void Close();

    void* mFile = nullptr; // SNDFILE*, kept out of this header
    std::filesystem::path mPath;
    double mSampleRate = 0.0;
    unsigned int mNumChannels = 0;
    int64_t mNumFrames = 0;
    int64_t mPosition = 0;
};

} // namespace VL::Host
