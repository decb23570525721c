#include "Host/Output/SoundFileWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Meter/SampleLevels.h"
#include "Host/Output/OutputTarget.h"
#include "Host/Support/ChannelLayout.h"
#include "Host/Support/PcmSamples.h"
#include "Host/Support/TemporaryPath.h"

namespace VL::Host
{

namespace
{

int SubtypeCode(SampleFormat inSample)
{
    switch (inSample)
    {
    case SampleFormat::kPcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::kFloat:
        break;
    }
    return SF_FORMAT_FLOAT;
}

// The libsndfile format of the file. More than two channels in a WAV need
// WAVE_FORMAT_EXTENSIBLE, the only header with a channel mask.
int FormatCode(const OutputFormat& inFormat, unsigned int inNumChannels, bool inRf64)
{
    const int subtype = SubtypeCode(inFormat.mSample);
    switch (inFormat.mType)
    {
    case FileType::kWav:
        if (inRf64)
        {
            return SF_FORMAT_RF64 | subtype;
        }
        return (inNumChannels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
    case FileType::kRf64:
        return SF_FORMAT_RF64 | subtype;
    case FileType::kW64:
        return SF_FORMAT_W64 | subtype;
    case FileType::kFlac:
        return SF_FORMAT_FLAC | subtype;
    case FileType::kOggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case FileType::kOpus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case FileType::kAiff:
        return SF_FORMAT_AIFF | subtype;
    case FileType::kCaf:
        return SF_FORMAT_CAF | subtype;
    case FileType::kMp3:
        break;
    }
    return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
}

unsigned int BytesPerSample(const OutputFormat& inFormat)
{
    switch (inFormat.mSample)
    {
    case SampleFormat::kPcm16:
        return 2;
    case SampleFormat::kPcm24:
        return 3;
    case SampleFormat::kFloat:
        break;
    }
    return 4;
}

// The grid's steps per unit: 2^15 or 2^23; 0 for float and lossy files.
double GridScale(const OutputFormat& inFormat)
{
    if (!OutputFormat::IsInteger(inFormat.mType, inFormat.mSample))
    {
        return 0.0;
    }
    return inFormat.mSample == SampleFormat::kPcm16 ? 32768.0 : 8388608.0;
}

// To nearest, ties to even, as std::nearbyint in the default rounding mode,
// without its call: adding and taking away 1.5 x 2^52 leaves no fraction
// for any |x| below 2^51 (larger values are past every format's range and
// clip either way; NaN and infinities stay what they are).
inline double RoundToNearest(double inValue)
{
    constexpr double kShifter = 6755399441055744.0; // 1.5 x 2^52
    return (inValue + kShifter) - kShifter;
}

// The whole file to standard output.
std::optional<HostError> CopyOut(const std::filesystem::path& inFile)
{
    const int descriptor = open(inFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return HostError{std::string("cannot write output (") + std::strerror(errno) + ")", inFile.string()};
    }
    char buffer[65536];
    std::optional<HostError> error;
    while (!error)
    {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got == 0)
        {
            break;
        }
        if (got < 0)
        {
            if (errno != EINTR)
            {
                error = HostError{std::string("cannot write output (") + std::strerror(errno) + ")",
                                  inFile.string()};
            }
            continue;
        }
        for (ssize_t done = 0; done < got && !error;)
        {
            const ssize_t put = write(STDOUT_FILENO, buffer + done, static_cast<std::size_t>(got - done));
            if (put >= 0)
            {
                done += put;
            }
            else if (errno != EINTR)
            {
                error = HostError{std::string("cannot write output (") + std::strerror(errno) + ")",
                                  "standard output"};
            }
        }
    }
    close(descriptor);
    return error;
}

// A file must be on the disk before it replaces another (else a crash
// could leave the new name on a file whose data never arrived): the commit
// waits for it (fdatasync). So that this wait is short and the dirty pages
// few, the writes of each kSettleStep bytes start as soon as they are
// written, and the step before is waited for, while the render goes on.
// (Measured on a 2 GB render to ext4: 32 MiB steps 5.2 s, 2 MiB 8.0 s, a
// single wait at the end 6.9 s; no wait at all, the rename flushing it,
// 5.9 s.)
constexpr int64_t kSettleStep = int64_t{32} << 20;

template <typename Sink>
void Settle(Sink& ioSink)
{
    const off_t end = lseek(ioSink.mDescriptor, 0, SEEK_CUR);
    if (!ioSink.mSettles || end - ioSink.mStarted < kSettleStep)
    {
        return;
    }
    sync_file_range(ioSink.mDescriptor, ioSink.mStarted, end - ioSink.mStarted, SYNC_FILE_RANGE_WRITE);
    if (ioSink.mStarted > ioSink.mSettled)
    {
        sync_file_range(ioSink.mDescriptor, ioSink.mSettled, ioSink.mStarted - ioSink.mSettled,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    ioSink.mSettled = ioSink.mStarted;
    ioSink.mStarted = end;
}

// libsndfile's access to the temporary file, by its descriptor; a write
// is completed or its errno kept.
template <typename Sink>
SF_VIRTUAL_IO VirtualIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* inSink) -> sf_count_t
    {
        struct stat status
        {
        };
        return fstat(static_cast<Sink*>(inSink)->mDescriptor, &status) == 0 ? status.st_size : -1;
    };
    io.seek = [](sf_count_t inOffset, int inWhence, void* inSink) -> sf_count_t
    { return lseek(static_cast<Sink*>(inSink)->mDescriptor, inOffset, inWhence); };
    io.read = [](void* outData, sf_count_t inBytes, void* inSink) -> sf_count_t
    {
        sf_count_t done = 0;
        while (done < inBytes)
        {
            const ssize_t got =
                read(static_cast<Sink*>(inSink)->mDescriptor, static_cast<char*>(outData) + done,
                     static_cast<std::size_t>(inBytes - done));
            if (got <= 0 && !(got < 0 && errno == EINTR))
            {
                break;
            }
            done += got > 0 ? got : 0;
        }
        return done;
    };
    io.write = [](const void* inData, sf_count_t inBytes, void* inSink) -> sf_count_t
    {
        Sink& sink = *static_cast<Sink*>(inSink);
        sf_count_t done = 0;
        while (done < inBytes)
        {
            const ssize_t put = write(sink.mDescriptor, static_cast<const char*>(inData) + done,
                                      static_cast<std::size_t>(inBytes - done));
            if (put < 0 && errno == EINTR)
            {
                continue;
            }
            if (put <= 0)
            {
                sink.mError = sink.mError != 0 ? sink.mError : (put < 0 ? errno : ENOSPC);
                break;
            }
            done += put;
        }
        Settle(sink);
        return done;
    };
    io.tell = [](void* inSink) -> sf_count_t
    { return lseek(static_cast<Sink*>(inSink)->mDescriptor, 0, SEEK_CUR); };
    return io;
}

} // namespace

Outcome<SoundFileWriter> SoundFileWriter::Create(const std::filesystem::path& inTarget, double inSampleRate,
                                                 unsigned int inNumChannels, const OutputFormat& inFormat,
                                                 const Options& inOptions)
{
    const bool toStandardOutput = inTarget == "-";
    const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(inOptions.mExpectedFrames, 0)) *
                           inNumChannels * BytesPerSample(inFormat);
    const bool rf64 = inFormat.mType == FileType::kRf64 ||
                      (inFormat.mType == FileType::kWav && bytes > inOptions.mSizeLimit);
    if (inFormat.mType == FileType::kAiff && bytes > inOptions.mSizeLimit)
    {
        return HostError{"AIFF holds at most 4 GiB of samples, this render needs " +
                             std::to_string(bytes >> 20) + " MiB (write .wav, .w64 or .caf)",
                         inTarget.string()};
    }
    // Standard output: the file is made in the temporary folder and copied
    // out at the commit.
    const std::filesystem::path target =
        toStandardOutput ? StandardOutputStandIn("vorel-output") : OutputTarget::Resolve(inTarget);
    if (!toStandardOutput)
    {
        if (std::optional<HostError> refused = OutputTarget::Check(inTarget, "output"))
        {
            return *refused;
        }
    }
    Outcome<TemporaryFile> temporary = TemporaryFile::Create(target, "output", inTarget.string());
    if (!temporary)
    {
        return temporary.GetError();
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(inSampleRate);
    info.channels = static_cast<int>(inNumChannels);
    info.format = FormatCode(inFormat, inNumChannels, rf64);
    // The temporary file keeps its descriptor; libsndfile writes through the
    // sink.
    auto sink = std::make_unique<Sink>();
    sink->mDescriptor = temporary->GetDescriptor();
    // A file for standard output is only read back.
    sink->mSettles = !toStandardOutput;
    SF_VIRTUAL_IO io = VirtualIo<Sink>();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, sink.get());
    if (file == nullptr)
    {
        return HostError{std::string("cannot write output (") + sf_strerror(nullptr) + ")",
                         inTarget.string()};
    }
    // The peak chunk of float files carries the time of writing: without it,
    // the same render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const bool hasMask = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV &&
                         (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_W64;
    if (inNumChannels == 6 && hasMask)
    {
        int positions[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                            SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
        // Refused by the containers without a channel layout (FLAC, Ogg),
        // which take 5.1 in their own order by convention.
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, positions, sizeof positions);
    }
    SoundFileWriter writer;
    writer.mFile = file;
    writer.mSink = std::move(sink);
    writer.mToStandardOutput = toStandardOutput;
    writer.mTarget = toStandardOutput ? std::filesystem::path("standard output") : inTarget;
    writer.mTemporary = std::move(*temporary);
    writer.mNumChannels = inNumChannels;
    writer.mFormat = inFormat;
    writer.mRf64 = rf64;
    writer.mSizeLimit = inOptions.mSizeLimit;
    // Plain PCM goes out as the data chunk's own bytes.
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const bool plainPcm = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                          container == SF_FORMAT_RF64 || container == SF_FORMAT_W64 ||
                          container == SF_FORMAT_AIFF || container == SF_FORMAT_CAF;
    if (plainPcm && OutputFormat::IsInteger(inFormat.mType, inFormat.mSample))
    {
        const bool swapped = sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
        const bool little = (std::endian::native == std::endian::little) != swapped;
        writer.mRawOrder = little ? PcmSamples::ByteOrder::kLittle : PcmSamples::ByteOrder::kBig;
        writer.mRaw.resize(kRawBlockBytes * 2);
    }
    const bool vorbisOrder = inFormat.mType == FileType::kOggVorbis || inFormat.mType == FileType::kOpus;
    writer.mEngineChannels = EngineChannelsOfFile(inNumChannels, vorbisOrder ? FileChannelOrder::kVorbis
                                                                             : FileChannelOrder::kStandard);
    return writer;
}

SoundFileWriter::SoundFileWriter(SoundFileWriter&& inOther) noexcept
{
    *this = std::move(inOther);
}

SoundFileWriter& SoundFileWriter::operator=(SoundFileWriter&& inOther) noexcept
{
    if (this != &inOther)
    {
        Discard();
        mFile = std::exchange(inOther.mFile, nullptr);
        mSink = std::move(inOther.mSink);
        mToStandardOutput = inOther.mToStandardOutput;
        mTarget = std::move(inOther.mTarget);
        mTemporary = std::move(inOther.mTemporary);
        mNumChannels = inOther.mNumChannels;
        mFormat = inOther.mFormat;
        mRf64 = inOther.mRf64;
        mSizeLimit = inOther.mSizeLimit;
        mFramesWritten = inOther.mFramesWritten;
        mOverFullScale = inOther.mOverFullScale;
        mDither = inOther.mDither;
        mEngineChannels = std::move(inOther.mEngineChannels);
        mRawOrder = inOther.mRawOrder;
        mRaw = std::move(inOther.mRaw);
        mRawSize = std::exchange(inOther.mRawSize, 0);
    }
    return *this;
}

SoundFileWriter::~SoundFileWriter()
{
    Discard();
}

bool SoundFileWriter::IsOnGrid(const float* const* inChannels, unsigned int inNumFrames) const
{
    const double scale = GridScale(mFormat);
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            const double scaled = static_cast<double>(inChannels[c][i]) * scale;
            if (scaled != RoundToNearest(scaled))
            {
                return false;
            }
        }
    }
    return true;
}

std::optional<HostError> SoundFileWriter::Write(const float* const* inChannels, unsigned int inNumFrames)
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    const bool limited = (mFormat.mType == FileType::kWav && !mRf64) || mFormat.mType == FileType::kAiff;
    if (limited &&
        static_cast<uint64_t>(mFramesWritten + inNumFrames) * mNumChannels * BytesPerSample(mFormat) >
            mSizeLimit)
    {
        return HostError{"output too long for its header (more than 4 GiB)", mTarget.string()};
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    const std::size_t samples = static_cast<std::size_t>(inNumFrames) * mNumChannels;
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        mOverFullScale += SampleLevels::OverFullScale(inChannels[c], inNumFrames);
    }
    const double scale = GridScale(mFormat);
    if (scale == 0.0)
    {
        mFloats.resize(std::max(mFloats.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int k = 0; k < mNumChannels; ++k)
            {
                mFloats[static_cast<std::size_t>(i) * mNumChannels + k] = inChannels[mEngineChannels[k]][i];
            }
        }
        return Counted(sf_writef_float(file, mFloats.data(), inNumFrames), inNumFrames);
    }
    // Each file channel quantised in one pass (planar, file order); the
    // dither offsets drawn first, frame by frame, in the order of the file.
    const bool dither = mFormat.mDither == DitherMode::kTpdf ||
                        (mFormat.mDither == DitherMode::kAuto && !IsOnGrid(inChannels, inNumFrames));
    mInts.resize(std::max(mInts.size(), samples));
    if (dither)
    {
        mDitherOffsets.resize(std::max(mDitherOffsets.size(), samples));
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            for (unsigned int k = 0; k < mNumChannels; ++k)
            {
                mDitherOffsets[static_cast<std::size_t>(k) * inNumFrames + i] = mDither.Next();
            }
        }
    }
    mIntPointers.resize(mNumChannels);
    for (unsigned int k = 0; k < mNumChannels; ++k)
    {
        const std::size_t at = static_cast<std::size_t>(k) * inNumFrames;
        mIntPointers[k] = mInts.data() + at;
        PcmSamples::Quantize(inChannels[mEngineChannels[k]], dither ? mDitherOffsets.data() + at : nullptr,
                             inNumFrames, scale, mInts.data() + at);
    }
    const unsigned int bytes = BytesPerSample(mFormat);
    if (mRawOrder)
    {
        // The data chunk's bytes, gathered into large writes.
        // (The room grows only when a block is larger than any before: not
        // filled with zeros at every block.)
        const std::size_t end = mRawSize + samples * bytes;
        if (mRaw.size() < end)
        {
            mRaw.resize(end);
        }
        PcmSamples::Pack(mIntPointers.data(), bytes, *mRawOrder, mNumChannels, inNumFrames,
                         mRaw.data() + mRawSize);
        mRawSize = end;
        mFramesWritten += inNumFrames;
        return mRawSize >= kRawBlockBytes ? FlushRaw() : std::nullopt;
    }
    // Left-justified in 32 bits, which libsndfile writes as 16 or 24 bits
    // without scaling.
    const unsigned int shift = mFormat.mSample == SampleFormat::kPcm16 ? 16 : 8;
    mFileOrder.resize(std::max(mFileOrder.size(), samples));
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int k = 0; k < mNumChannels; ++k)
        {
            mFileOrder[static_cast<std::size_t>(i) * mNumChannels + k] =
                static_cast<int32_t>(static_cast<uint32_t>(mIntPointers[k][i]) << shift);
        }
    }
    return Counted(sf_writef_int(file, mFileOrder.data(), inNumFrames), inNumFrames);
}

std::optional<HostError> SoundFileWriter::FlushRaw()
{
    if (mRawSize == 0)
    {
        return std::nullopt;
    }
    const sf_count_t size = static_cast<sf_count_t>(mRawSize);
    const sf_count_t written = sf_write_raw(static_cast<SNDFILE*>(mFile), mRaw.data(), size);
    mRawSize = 0;
    return Checked(written == size);
}

std::optional<HostError> SoundFileWriter::Counted(int64_t inWritten, unsigned int inNumFrames)
{
    if (std::optional<HostError> error = Checked(inWritten == inNumFrames))
    {
        return error;
    }
    mFramesWritten += inNumFrames;
    return std::nullopt;
}

std::optional<HostError> SoundFileWriter::Checked(bool inComplete)
{
    if (mSink->mError != 0)
    {
        return HostError{std::string("cannot write output (") + std::strerror(mSink->mError) + ")",
                         mTarget.string()};
    }
    if (!inComplete)
    {
        return HostError{std::string("cannot write output (") + sf_strerror(static_cast<SNDFILE*>(mFile)) +
                             ")",
                         mTarget.string()};
    }
    return std::nullopt;
}

void SoundFileWriter::CloseFile()
{
    if (mFile != nullptr)
    {
        sf_close(static_cast<SNDFILE*>(mFile));
        mFile = nullptr;
    }
}

std::optional<HostError> SoundFileWriter::Close()
{
    if (mFile == nullptr)
    {
        return HostError{"output is closed", mTarget.string()};
    }
    if (std::optional<HostError> error = FlushRaw())
    {
        Discard();
        return error;
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    sf_write_sync(file);
    const int closeResult = sf_close(file);
    mFile = nullptr;
    // An encoder's last write may fail unreported (the sink saw it), and
    // libsndfile prints a close result it has no text for: errno names it.
    // A file that is to replace another is on the disk first; a file system
    // that cannot say (EINVAL) has no more to give.
    if (mSink->mError == 0 && !mToStandardOutput && fdatasync(mSink->mDescriptor) != 0 && errno != EINVAL)
    {
        mSink->mError = errno;
    }
    const int error = mSink->mError;
    if (closeResult != 0 || error != 0)
    {
        Discard();
        return HostError{std::string("cannot write output (") +
                             (error != 0        ? std::strerror(error)
                              : closeResult > 0 ? sf_error_number(closeResult)
                                                : "the encoder could not finish the file") +
                             ")",
                         mTarget.string()};
    }
    return std::nullopt;
}

std::optional<HostError> SoundFileWriter::Commit()
{
    if (mFile != nullptr)
    {
        if (std::optional<HostError> error = Close())
        {
            return error;
        }
    }
    if (!mToStandardOutput)
    {
        return mTemporary.Commit();
    }
    if (mTemporary.GetPath().empty())
    {
        return HostError{"output is closed", mTarget.string()};
    }
    std::optional<HostError> error = CopyOut(mTemporary.GetPath());
    Discard();
    return error;
}

void SoundFileWriter::Discard()
{
    CloseFile();
    mTemporary.Discard();
}

} // namespace VL::Host
