#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/Support/HostError.h"
#include "Host/Support/PcmSamples.h"

namespace VL::Host
{

class PooledFile;

// An audio file open for reading (anything libsndfile reads: WAV, AIFF,
// FLAC, Ogg/Vorbis, ...), as planar float samples. The channels of a 5.1
// file come in the engine's order (FL FR RL RR C LFE), from the positions its
// header declares or else from its container's convention (FL FR FC LFE BL
// BR; Ogg: FL FC FR BL BR LFE).
//
// Threads: one thread at a time; the file sources keep one per thread that
// reads. Its descriptor comes from PooledFile's pool: any number of sound
// files may be open at once.
class SoundFile
{
public:
    // The whole file, decoded.
    struct Contents
    {
        std::vector<std::vector<float>> mChannels;
        // The first frame that held a sample that is not a finite number
        // (NaN, an infinity); every such sample is 0 in mChannels.
        std::optional<int64_t> mFirstNonFiniteFrame;
    };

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
    // The first frame Read found a sample in that is not finite, or -1.
    int64_t GetFirstNonFiniteFrame() const { return mFirstNonFiniteFrame; }

    // The room (in floats) a Read of inNumFrames frames uses: more than the
    // samples where the file's own bytes are larger than floats.
    std::size_t GetReadRoom(unsigned int inNumFrames) const;
    // Reads inNumFrames frames from inFirstFrame into the first
    // GetNumChannels() pointers of outChannels, using ioInterleaved as room
    // (grown here when short, so size it once with GetReadRoom for the
    // largest read). Frames
    // outside the file are zeros, and so are samples that are not finite
    // (see GetFirstNonFiniteFrame). Returns the frames read from the file.
    int64_t Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames,
                 std::vector<float>& ioInterleaved);
    // Decodes every frame the header claims. The memory grows with what is
    // decoded, not with the claim, so a header that claims more than the file
    // holds costs no more than the file, and is reported as the file's fault.
    Outcome<Contents> ReadAll();

    // Sets the samples of ioSamples that are not finite to 0; returns the
    // index of the first, or -1.
    static int64_t ZeroNonFinite(float* ioSamples, std::size_t inCount);
    // The warning for a file whose samples were not all finite.
    static std::string DescribeNonFinite(int64_t inFirstFrame)
    {
        return "samples that are not numbers (NaN or infinite) play as silence, the first at frame " +
               std::to_string(inFirstFrame);
    }

private:
    void Close();

    void* mFile = nullptr;               // SNDFILE*, kept out of this header
    std::unique_ptr<PooledFile> mHandle; // what mFile reads through
    std::filesystem::path mPath;
    double mSampleRate = 0.0;
    unsigned int mNumChannels = 0;
    int64_t mNumFrames = 0;
    int64_t mPosition = 0;
    int64_t mFirstNonFiniteFrame = -1;
    std::vector<unsigned int> mEngineChannels; // of each file channel
    std::vector<float*> mDecodePointers;
    // Plain PCM read raw: its bytes per sample (0: through libsndfile's
    // float conversion) and their order.
    unsigned int mRawBytes = 0;
    PcmSamples::ByteOrder mRawOrder = PcmSamples::ByteOrder::kLittle;
};

} // namespace VL::Host
