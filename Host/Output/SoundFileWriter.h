#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Host/Output/OutputFormat.h"
#include "Host/Output/TemporaryFile.h"
#include "Host/Output/TpdfDither.h"
#include "Host/Support/HostError.h"
#include "Host/Support/PcmSamples.h"

namespace VL::Host
{

// Writes a sound file (any OutputFormat, through libsndfile) so that it
// appears complete or not at all: the samples go to a temporary file beside
// the target, which Commit renames into place. A writer that is destroyed,
// or Discarded, before Commit removes its temporary file, so an error or an
// interruption leaves nothing behind. The file is on the disk before it
// replaces the target (its writes start as it grows, Commit waits for the
// rest), so a crash leaves the old file or the whole new one. The target
// "-" is standard output: the file is made in a temporary file in the
// temporary folder and Commit copies it out whole (most containers put
// their length in front).
//
// Channels come in the engine's order; 5.1 goes out in the container's
// (FL FR FC LFE BL BR, Ogg: FL FC FR BL BR LFE), declared by a channel mask
// where the container has one (WAVE_FORMAT_EXTENSIBLE for more than two
// channels, RF64, AIFF, CAF).
//
// Integer samples scale by 2^15 or 2^23, round to nearest and clip, so a
// file read back as float (which divides by the same powers) and written
// again gives the same samples. Where the data chunk is plain PCM (WAV,
// RF64, W64, AIFF, CAF) the writer packs the bytes itself, a channel at a
// time, and hands them to libsndfile raw in large writes; libsndfile writes
// the header and every other format. Dither (OutputFormat::mDither) adds TPDF
// before the rounding; in kAuto a block whose every sample already lies on
// the grid is written as it is, so a pass-through stays bit-exact and
// silence stays silent.
//
// A WAV whose samples would pass 4 GiB (the RIFF sizes are 32 bits) is
// written as RF64 instead, decided from the frames announced at Create;
// writing past the limit of a WAV or AIFF that was not announced is an
// error, never a file whose header wraps. A write the disk refuses fails
// the file, for every type, also where an encoder does not check its own
// writes.
class SoundFileWriter
{
public:
    // Sample bytes a RIFF or AIFF file holds, with room for its header.
    static constexpr uint64_t kSizeLimit = 0xFFFFFFFFull - 65536;

    struct Options
    {
        // The frames the caller means to write (0: unknown, taken as few).
        int64_t mExpectedFrames = 0;
        // Sample bytes above which a WAV becomes RF64 (lowered by tests).
        uint64_t mSizeLimit = kSizeLimit;
    };

    static Outcome<SoundFileWriter> Create(const std::filesystem::path& inTarget, double inSampleRate,
                                           unsigned int inNumChannels, const OutputFormat& inFormat,
                                           const Options& inOptions);
    static Outcome<SoundFileWriter> Create(const std::filesystem::path& inTarget, double inSampleRate,
                                           unsigned int inNumChannels, const OutputFormat& inFormat)
    {
        return Create(inTarget, inSampleRate, inNumChannels, inFormat, Options{});
    }

    SoundFileWriter() = default;
    SoundFileWriter(SoundFileWriter&& inOther) noexcept;
    SoundFileWriter& operator=(SoundFileWriter&& inOther) noexcept;
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;
    ~SoundFileWriter();

    // Appends inNumFrames frames from the first GetNumChannels() channels.
    std::optional<HostError> Write(const float* const* inChannels, unsigned int inNumFrames);
    // Completes the file under its temporary name (GetTemporaryPath), for a
    // reader that must see it before it replaces the target.
    std::optional<HostError> Close();
    // Closes the file (unless Close did) and renames it to the target, or
    // copies it to standard output and removes it.
    std::optional<HostError> Commit();
    // Closes and removes the temporary file.
    void Discard();

    unsigned int GetNumChannels() const { return mNumChannels; }
    int64_t GetFramesWritten() const { return mFramesWritten; }
    // Samples given above full scale (|x| > 1): clipped in an integer file.
    uint64_t GetSamplesOverFullScale() const { return mOverFullScale; }
    // Whether a WAV went out as RF64.
    bool IsRf64() const { return mRf64; }
    const std::filesystem::path& GetTemporaryPath() const { return mTemporary.GetPath(); }

private:
    // Plain PCM bytes gathered before they go to the file at once: 256 KiB
    // still sits in the cache the kernel copies it from, and takes a quarter
    // of the write and seek calls 64 KiB does (a 2-hour 24-bit stereo file
    // 4 % faster; 1 MiB no faster again).
    static constexpr std::size_t kRawBlockBytes = 1 << 18;

    void CloseFile();
    std::optional<HostError> FlushRaw();
    // The outcome of a libsndfile write of inNumFrames that wrote inWritten.
    std::optional<HostError> Counted(int64_t inWritten, unsigned int inNumFrames);
    std::optional<HostError> Checked(bool inComplete);
    bool IsOnGrid(const float* const* inChannels, unsigned int inNumFrames) const;

    // What libsndfile writes goes through here, so that a write that fails
    // fails the file even where an encoder does not check it (MP3).
    // It also starts the disk's writes as the file grows (see Settle).
    struct Sink
    {
        int mDescriptor = -1;
        int mError = 0; // errno of the first write that failed
        bool mSettles = true;
        int64_t mStarted = 0; // bytes from the start whose writes were started
        int64_t mSettled = 0; // ... and have reached the disk
    };

    void* mFile = nullptr; // SNDFILE*
    std::unique_ptr<Sink> mSink;
    bool mToStandardOutput = false;
    std::filesystem::path mTarget;
    TemporaryFile mTemporary;
    unsigned int mNumChannels = 0;
    OutputFormat mFormat;
    bool mRf64 = false;
    uint64_t mSizeLimit = kSizeLimit; // for a WAV or AIFF that is not RF64
    int64_t mFramesWritten = 0;
    uint64_t mOverFullScale = 0;
    TpdfDither mDither;
    std::vector<unsigned int> mEngineChannels; // of each file channel
    // Set where the data chunk is plain PCM, written raw in that byte order.
    std::optional<PcmSamples::ByteOrder> mRawOrder;
    std::vector<unsigned char> mRaw; // room; the first mRawSize bytes wait
    std::size_t mRawSize = 0;
    std::vector<float> mFloats;
    std::vector<int32_t> mInts; // file channel, frame
    std::vector<const int32_t*> mIntPointers;
    std::vector<double> mDitherOffsets; // file channel, frame
    std::vector<int32_t> mFileOrder;
};

} // namespace VL::Host
