/*
 * Turns blocks of per-channel float samples into a WAV file through libsndfile. Create opens a
 * temporary file and hands its descriptor to the libsndfile handle, Write interleaves and converts
 * each block into a scratch vector before passing it on, and Commit closes the handle if Close has
 * not, then commits the temporary file. A null mFile is the closed state, in which Write and Close
 * return an error. The destructor, move assignment and a failed Close go through Discard, so the
 * handle is closed before the temporary file is given up.
 */
#include "Host/Output/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <sndfile.h>

#include "Host/Output/OutputTarget.h"
#include "Host/Output/TemporaryFile.h"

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
    // Leaves the switch for the return below it, so the function returns on every path.
    case SampleFormat::kFloat:
        break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// Round to nearest, clip to the format's range.
int32_t Quantize(float inSample, double inScale)
{
    // At a scale of 32768, 0.5 becomes 16384. Ties follow the current rounding mode, to even by
    // default, so 2.5 becomes 2.
    const double scaled = std::nearbyint(static_cast<double>(inSample) * inScale);
    // The negated comparison is true for NaN, which then becomes 0 instead of reaching an
    // undefined cast to integer.
    if (!(scaled > -inScale)) // also NaN
    {
        return static_cast<int32_t>(std::isnan(scaled) ? 0.0 : -inScale);
    }
    // The positive side ends one step short of the scale: at 32768, a sample of 1.0 is clipped to
    // 32767, while -1.0 reaches -32768.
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
    Outcome<TemporaryFile> temporary =
        TemporaryFile::Create(OutputTarget::Resolve(inTarget), "output", inTarget.string());
    if (!temporary)
    {
        return temporary.GetError();
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(inSampleRate);
    info.channels = static_cast<int>(inNumChannels);
    info.format = FormatCode(inFormat);
    // The file closes the descriptor when it closes.
    SNDFILE* file = sf_open_fd(temporary->GetDescriptor(), SFM_WRITE, &info, SF_TRUE);
    // There is no handle to ask for the reason, so sf_strerror is given null, which reports the
    // last failed open.
    if (file == nullptr)
    {
        return HostError{std::string("cannot write output (") + sf_strerror(nullptr) + ")",
                         inTarget.string()};
    }
    // The libsndfile handle owns the descriptor from here on; the temporary file gives it up so
    // that the two do not both close it.
    temporary->ReleaseDescriptor();
    // The peak chunk of float files carries the time of writing: without it,
    // the same render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    WavWriter writer;
    writer.mFile = file;
    writer.mTarget = inTarget;
    writer.mTemporary = std::move(*temporary);
    writer.mNumChannels = inNumChannels;
    writer.mFormat = inFormat;
    return writer;
}

WavWriter::WavWriter(WavWriter&& inOther) noexcept
{
    *this = std::move(inOther);
}

WavWriter& WavWriter::operator=(WavWriter&& inOther) noexcept
{
    // Assigning a writer to itself must do nothing, as Discard would otherwise throw away its own
    // file.
    if (this != &inOther)
    {
        Discard();
        // The source is left with a null handle, so its destructor does not close the one taken
        // here. The scratch vectors stay behind, since Write fills them anew for each block.
        mFile = std::exchange(inOther.mFile, nullptr);
        mTarget = std::move(inOther.mTarget);
        mTemporary = std::move(inOther.mTemporary);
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

std::optional<HostError> WavWriter::Write(const float* const* inChannels, unsigned int inNumFrames)
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    // Widened before the multiplication, so the product is not computed in unsigned int.
    const std::size_t samples = static_cast<std::size_t>(inNumFrames) * mNumChannels;
    sf_count_t written = 0;
    switch (mFormat)
    {
    case SampleFormat::kFloat:
        // The scratch vector grows but never shrinks, so later blocks of the same or a smaller
        // size need no allocation. Only its first samples entries belong to this block.
        mFloats.resize(std::max(mFloats.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                // Frames lie one after another with their channels side by side: in stereo, frame
                // 3 of channel 1 goes to index 7.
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
                // The shift is done unsigned because shifting a negative signed value left is
                // undefined before C++20. Full scale, 8388607, becomes 2147483392, with the low 8
                // bits zero.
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
                // Quantize has already clipped to [-32768, 32767], so the narrowing loses nothing.
                mShorts[static_cast<std::size_t>(i) * mNumChannels + c] =
                    static_cast<int16_t>(Quantize(inChannels[c][i], 32768.0));
            }
        }
        written = sf_writef_short(file, mShorts.data(), inNumFrames);
        break;
    }
    // libsndfile returns the number of whole frames it took, so a smaller count means the write
    // failed. The frame counter is then left as it was and the handle stays open until Close,
    // Commit or Discard.
    if (written != static_cast<sf_count_t>(inNumFrames))
    {
        return HostError{std::string("cannot write output (") + sf_strerror(file) + ")", mTarget.string()};
    }
    mFramesWritten += inNumFrames;
    return std::nullopt;
}

void WavWriter::CloseFile()
{
    if (mFile != nullptr)
    {
        // The result is ignored because this path serves Discard, which drops the file next; Close
        // is the one that reports it.
        sf_close(static_cast<SNDFILE*>(mFile));
        mFile = nullptr;
    }
}

std::optional<HostError> WavWriter::Close()
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    sf_write_sync(file);
    const int closeResult = sf_close(file);
    // Cleared before the result is looked at: the handle is gone even when sf_close fails, and
    // Discard below must not close it again. The message is therefore looked up by error number,
    // not by handle.
    mFile = nullptr;
    if (closeResult != 0)
    {
        Discard();
        return HostError{"cannot write output (" + std::string(sf_error_number(closeResult)) + ")",
                         mTarget.string()};
    }
    return std::nullopt;
}

std::optional<HostError> WavWriter::Commit()
{
    // After an earlier Close only the temporary file's own commit remains. If closing fails here,
    // nothing is committed.
    if (mFile != nullptr)
    {
        if (std::optional<HostError> error = Close())
        {
            return error;
        }
    }
    return mTemporary.Commit();
}

void WavWriter::Discard()
{
    CloseFile();
    mTemporary.Discard();
}

} // namespace VL::Host
