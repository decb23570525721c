/*
 * Writes planar float blocks to a WAV file through libsndfile, under a temporary name until the
 * file is complete. Create opens the temporary file, Write converts and appends blocks, and Commit
 * closes the file and renames it over the target. Until that rename the target is untouched, and
 * Discard or the destructor removes the temporary file. A null mFile marks a closed writer; a
 * non-empty mTemporary means there is still a file to remove.
 */
#include "Host/Output/WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Output/OutputTarget.h"
#include "Host/Support/TemporaryPath.h"

namespace VL::Host
{

namespace
{

int FormatCode(SampleFormat inFormat)
{
    switch (inFormat)
    {
    case SampleFormat::kPcm16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case SampleFormat::kFloat:
        break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// Round to nearest, clip to the format's range.
int32_t Quantize(float inSample, double inScale)
{
    // With a scale of 32768, 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 reaches 32768 and is
    // held at 32767 below. Clipping is done in double because converting an out-of-range value to
    // an integer is undefined.
    const double scaled = std::nearbyint(static_cast<double>(inSample) * inScale);
    // Written as a negation because comparisons with NaN are false, which brings NaN into this
    // branch, where it becomes 0.
    if (!(scaled > -inScale)) // also NaN
    {
        return static_cast<int32_t>(std::isnan(scaled) ? 0.0 : -inScale);
    }
    return static_cast<int32_t>(std::min(scaled, inScale - 1.0));
}

} // namespace

Outcome<WavWriter> WavWriter::Create(const std::filesystem::path& inTarget, double inSampleRate,
                                     unsigned int inNumChannels, SampleFormat inFormat)
{
    if (std::optional<HostError> refused = OutputTarget::Check(inTarget, "output"))
    {
        return *refused;
    }
    std::filesystem::path target = OutputTarget::Resolve(inTarget);
    std::error_code error;
    std::string pattern = TemporaryPattern(target);
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
    {
        return HostError{std::string("cannot write output (") + std::strerror(errno) + ")",
                         inTarget.string()};
    }
    // mkstemp makes the file private; the output gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    SF_INFO info{};
    info.samplerate = static_cast<int>(inSampleRate);
    info.channels = static_cast<int>(inNumChannels);
    info.format = FormatCode(inFormat);
    // SF_TRUE gives the descriptor to libsndfile, whose sf_close closes it too; the writer keeps
    // only the handle.
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
    {
        const std::string reason = sf_strerror(nullptr);
        close(descriptor);
        std::filesystem::remove(pattern, error);
        return HostError{"cannot write output (" + reason + ")", inTarget.string()};
    }
    // The peak chunk of float files carries the time of writing: without it,
    // the same render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    WavWriter writer;
    writer.mFile = file;
    writer.mTarget = std::move(target);
    writer.mTemporary = pattern;
    writer.mNumChannels = inNumChannels;
    writer.mFormat = inFormat;
    return writer;
}

// Needs mFile to start out null and mTemporary empty, since the assignment begins with Discard.
WavWriter::WavWriter(WavWriter&& inOther) noexcept
{
    *this = std::move(inOther);
}

WavWriter& WavWriter::operator=(WavWriter&& inOther) noexcept
{
    if (this != &inOther)
    {
        // Whatever this writer had not committed is dropped before it takes over the other's file.
        Discard();
        mFile = std::exchange(inOther.mFile, nullptr);
        mTarget = std::move(inOther.mTarget);
        // Exchanged rather than moved, because a moved-from path need not be empty, and a leftover
        // name would make the other writer delete the file.
        mTemporary = std::exchange(inOther.mTemporary, {});
        mNumChannels = inOther.mNumChannels;
        mFormat = inOther.mFormat;
        mFramesWritten = inOther.mFramesWritten;
    }
    return *this;
}

WavWriter::~WavWriter()
{
    Discard();
}

// After an error the writer stays open and its temporary file remains, until Discard or the
// destructor removes it. Failed blocks are not added to mFramesWritten.
std::optional<HostError> WavWriter::Write(const float* const* inChannels, unsigned int inNumFrames)
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    const std::size_t samples = static_cast<std::size_t>(inNumFrames) * mNumChannels;
    sf_count_t written = 0;
    switch (mFormat)
    {
    case SampleFormat::kFloat:
        mFloats.resize(std::max(mFloats.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                // Floats are stored unclipped, so peaks above 1.0 survive.
                mFloats[static_cast<std::size_t>(i) * mNumChannels + c] = inChannels[c][i];
            }
        }
        written = sf_writef_float(file, mFloats.data(), inNumFrames);
        break;
    case SampleFormat::kPcm24:
        // Left-justified in 32 bits, which libsndfile writes as 24 without
        // scaling.
        mInts.resize(std::max(mInts.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                // Shifted as unsigned, since left-shifting a negative signed value is undefined
                // before C++20. A sample of 0.5 becomes 0x400000, then 0x40000000.
                mInts[static_cast<std::size_t>(i) * mNumChannels + c] =
                    static_cast<int32_t>(static_cast<uint32_t>(Quantize(inChannels[c][i], 8388608.0)) << 8);
            }
        }
        written = sf_writef_int(file, mInts.data(), inNumFrames);
        break;
    case SampleFormat::kPcm16:
        mShorts.resize(std::max(mShorts.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                // Quantize stays within -32768 to 32767 at this scale, so the narrowing loses
                // nothing.
                mShorts[static_cast<std::size_t>(i) * mNumChannels + c] =
                    static_cast<int16_t>(Quantize(inChannels[c][i], 32768.0));
            }
        }
        written = sf_writef_short(file, mShorts.data(), inNumFrames);
        break;
    }
    // The writef calls count frames, not single samples.
    if (written != static_cast<sf_count_t>(inNumFrames))
    {
        return HostError{std::string("cannot write output (") + sf_strerror(file) + ")", mTarget.string()};
    }
    mFramesWritten += inNumFrames;
    return std::nullopt;
}

// Ignores the result of closing, as the file is about to be deleted; Commit needs that result and
// closes the file itself.
void WavWriter::CloseFile()
{
    if (mFile != nullptr)
    {
        sf_close(static_cast<SNDFILE*>(mFile));
        mFile = nullptr;
    }
}

// The order matters: closing completes the sizes in the WAV header, so the rename comes only after
// a successful close. Either failure deletes the temporary file and leaves the target as it was.
std::optional<HostError> WavWriter::Commit()
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    sf_write_sync(file);
    const int closeResult = sf_close(file);
    // The handle is gone even when closing failed, so it is cleared before Discard could close it
    // again.
    mFile = nullptr;
    std::error_code error;
    if (closeResult != 0)
    {
        Discard();
        return HostError{"cannot write output (" + std::string(sf_error_number(closeResult)) + ")",
                         mTarget.string()};
    }
    std::filesystem::rename(mTemporary, mTarget, error);
    if (error)
    {
        Discard();
        return HostError{"cannot write output (" + error.message() + ")", mTarget.string()};
    }
    // With the name cleared, the destructor has nothing left to remove.
    mTemporary.clear();
    return std::nullopt;
}

// May be called repeatedly, and does nothing after a successful Commit. A failure to remove the
// file is not reported.
void WavWriter::Discard()
{
    CloseFile();
    if (!mTemporary.empty())
    {
        std::error_code error;
        std::filesystem::remove(mTemporary, error);
        mTemporary.clear();
    }
}

} // namespace VL::Host
