#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Host/Output/TemporaryFile.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

enum class SampleFormat
{
    kPcm16,
    kPcm24,
    kFloat
};

// Writes a WAV file so that it appears complete or not at all: the samples go
// to a temporary file beside the target, which Commit renames into place. A
// writer that is destroyed, or Discarded, before Commit removes its
// temporary file, so an error or an interruption leaves nothing behind.
//
// Integer formats scale by 2^15 or 2^23, round to nearest and clip, so a
// file read back as float (which divides by the same powers) and written
// again gives the same samples.
class WavWriter
{
public:
    static Outcome<WavWriter> Create(const std::filesystem::path& inTarget, double inSampleRate,
                                     unsigned int inNumChannels, SampleFormat inFormat);

    WavWriter() = default;
    WavWriter(WavWriter&& inOther) noexcept;
    WavWriter& operator=(WavWriter&& inOther) noexcept;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Appends inNumFrames frames from the first GetNumChannels() channels.
    std::optional<HostError> Write(const float* const* inChannels, unsigned int inNumFrames);
    // Completes the file under its temporary name (GetTemporaryPath), for a
    // reader that must see it before it replaces the target.
    std::optional<HostError> Close();
    // Closes the file (unless Close did) and renames it to the target.
    std::optional<HostError> Commit();
    // Closes and removes the temporary file.
    void Discard();

    unsigned int GetNumChannels() const { return mNumChannels; }
    int64_t GetFramesWritten() const { return mFramesWritten; }
    const std::filesystem::path& GetTemporaryPath() const { return mTemporary.GetPath(); }

private:
    void CloseFile();

    void* mFile = nullptr; // SNDFILE*
    std::filesystem::path mTarget;
    TemporaryFile mTemporary;
    unsigned int mNumChannels = 0;
    SampleFormat mFormat = SampleFormat::kFloat;
    int64_t mFramesWritten = 0;
    std::vector<float> mFloats;
    std::vector<int32_t> mInts;
    std::vector<int16_t> mShorts;
};

} // namespace VL::Host
