/*
 * Opens audio files through libsndfile and delivers their frames as planar floats in the engine's
 * channel order. Open checks the path, fixes the channel order and decides whether samples can be
 * read as raw PCM bytes, a choice Read then follows. Read serves any stretch of frames and tracks
 * the decoder's place in mPosition, so consecutive reads need no seek. ReadAll decodes from frame
 * 0 through the float conversion and fails if the count differs from mNumFrames. Both move the
 * same decoder, so their calls must not overlap.
 */
#include "Host/Source/SoundFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include <sndfile.h>

#include "Host/Source/PooledFile.h"
#include "Host/Support/ChannelLayout.h"
#include "Host/Support/PcmSamples.h"

namespace VL::Host
{

namespace
{

// The engine channel of each file channel of a 5.1 file: from the positions
// its header declares when they are the six of 5.1 (rear or side), else by
// its container's convention.
std::vector<unsigned int> EngineChannelsOf(SNDFILE* inFile, const SF_INFO& inInfo)
{
    const unsigned int channels = static_cast<unsigned int>(inInfo.channels);
    const bool ogg = (inInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    std::vector<unsigned int> order =
        EngineChannelsOfFile(channels, ogg ? FileChannelOrder::kVorbis : FileChannelOrder::kStandard);
    int positions[6] = {};
    // The query runs only for six channels, as positions has room for exactly six. A file without
    // a declared map keeps the container's order.
    if (channels != 6 || sf_command(inFile, SFC_GET_CHANNEL_MAP_INFO, positions, sizeof positions) != SF_TRUE)
    {
        return order;
    }
    // declared[k] is the engine channel of file channel k. A header listing FL FR FC LFE SL SR
    // gives 0 1 4 5 2 3.
    std::vector<unsigned int> declared(6);
    unsigned int seen = 0;
    for (unsigned int k = 0; k < 6; ++k)
    {
        switch (positions[k])
        {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            declared[k] = 0;
            break;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            declared[k] = 1;
            break;
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_SIDE_LEFT:
            declared[k] = 2;
            break;
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
            declared[k] = 3;
            break;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
            declared[k] = 4;
            break;
        case SF_CHANNEL_MAP_LFE:
            declared[k] = 5;
            break;
        default:
            return order;
        }
        seen |= 1u << declared[k];
    }
    // Six entries fill all six bits only if no engine channel repeats. With both rear left and
    // side left present, bit 2 is set twice, another bit stays clear and the container's order is
    // used. A repeat would send two file channels to one output and leave another unwritten.
    return seen == 0x3F ? declared : order;
}

// libsndfile reads through the pooled file, whose descriptor may close and
// open again between its calls.
SF_VIRTUAL_IO VirtualIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* inFile) -> sf_count_t { return static_cast<PooledFile*>(inFile)->GetLength(); };
    io.seek = [](sf_count_t inOffset, int inWhence, void* inFile) -> sf_count_t
    { return static_cast<PooledFile*>(inFile)->Seek(inOffset, inWhence); };
    io.read = [](void* outData, sf_count_t inBytes, void* inFile) -> sf_count_t
    { return static_cast<PooledFile*>(inFile)->Read(outData, inBytes); };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* inFile) -> sf_count_t { return static_cast<PooledFile*>(inFile)->Tell(); };
    return io;
}

} // namespace

Outcome<SoundFile> SoundFile::Open(const std::filesystem::path& inPath)
{
    // Opening a pipe would wait for a writer; a folder is no sound.
    std::error_code statusError;
    // The error_code overload does not throw. A missing path, or one whose status cannot be had,
    // passes both checks below, and PooledFile::Open then supplies the error number for the
    // message.
    const std::filesystem::file_status status = std::filesystem::status(inPath, statusError);
    if (std::filesystem::is_directory(status))
    {
        return HostError{"audio path is a folder", inPath.string()};
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        return HostError{"audio file is not a regular file", inPath.string()};
    }
    int openError = 0;
    std::unique_ptr<PooledFile> handle = PooledFile::Open(inPath, openError);
    if (!handle)
    {
        return HostError{openError == ENOENT
                             ? std::string("audio file not found")
                             : std::string("cannot read audio file (") + std::strerror(openError) + ")",
                         inPath.string()};
    }
    SF_INFO info{};
    SF_VIRTUAL_IO io = VirtualIo();
    // The decoder keeps handle.get() as its user data. The pointer stays valid when the handle
    // moves into a SoundFile, or that SoundFile into another, because moving a unique_ptr leaves
    // the object where it is.
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, handle.get());
    if (file == nullptr)
    {
        return HostError{std::string("cannot read audio file (") + sf_strerror(nullptr) + ")",
                         inPath.string()};
    }
    if (info.channels <= 0 || info.samplerate <= 0)
    {
        // No SoundFile owns the decoder yet, so it is closed by hand, while handle is still alive
        // for its callbacks.
        sf_close(file);
        return HostError{"audio file without channels or rate", inPath.string()};
    }
    SoundFile sound;
    sound.mFile = file;
    sound.mHandle = std::move(handle);
    sound.mPath = inPath;
    sound.mSampleRate = info.samplerate;
    sound.mNumChannels = static_cast<unsigned int>(info.channels);
    sound.mNumFrames = info.frames;
    sound.mEngineChannels = EngineChannelsOf(file, info);
    sound.mDecodePointers.resize(sound.mNumChannels);
    // Plain PCM in a container that stores it as it is: read raw.
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool plain = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                       container == SF_FORMAT_RF64 || container == SF_FORMAT_W64 ||
                       container == SF_FORMAT_AIFF || container == SF_FORMAT_CAF;
    // Zero sends the samples through libsndfile's float conversion, as with 8-bit, floating-point
    // or compressed data.
    const unsigned int width = subtype == SF_FORMAT_PCM_16   ? 2
                               : subtype == SF_FORMAT_PCM_24 ? 3
                               : subtype == SF_FORMAT_PCM_32 ? 4
                                                             : 0;
    if (plain && width != 0)
    {
        // libsndfile tells whether the file's byte order differs from the machine's, so the order
        // is the machine's own, flipped if it does. On a little-endian machine a big-endian AIFF
        // gives true != true, hence big; an ordinary WAV gives true != false, hence little.
        const bool swapped = sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
        const bool little = (std::endian::native == std::endian::little) != swapped;
        sound.mRawBytes = width;
        sound.mRawOrder = little ? PcmSamples::ByteOrder::kLittle : PcmSamples::ByteOrder::kBig;
    }
    if (info.frames == SF_COUNT_MAX)
    {
        // A stream that does not say how long it is (a FLAC header with no
        // total): its length is what it decodes to.
        std::vector<float> chunk(static_cast<std::size_t>(4096) * sound.mNumChannels);
        // Counting decodes the whole stream once, so opening such a file takes time in proportion
        // to its length, though memory stays at one block of 4096 frames.
        int64_t frames = 0;
        for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;)
        {
            frames += got;
        }
        sound.mNumFrames = frames;
        sound.mPosition = -1; // seek before the next read
    }
    return sound;
}

// The member initialisers leave mFile null first, so the Close inside the assignment finds nothing
// to close.
SoundFile::SoundFile(SoundFile&& inOther) noexcept
{
    *this = std::move(inOther);
}

SoundFile& SoundFile::operator=(SoundFile&& inOther) noexcept
{
    if (this != &inOther)
    {
        // Releases the file held so far; otherwise the exchange below would lose its decoder. That
        // exchange leaves inOther without one, so only one object closes it.
        Close();
        mFile = std::exchange(inOther.mFile, nullptr);
        mHandle = std::move(inOther.mHandle);
        mPath = std::move(inOther.mPath);
        mSampleRate = inOther.mSampleRate;
        mNumChannels = inOther.mNumChannels;
        mNumFrames = inOther.mNumFrames;
        mPosition = inOther.mPosition;
        mFirstNonFiniteFrame = inOther.mFirstNonFiniteFrame;
        mEngineChannels = std::move(inOther.mEngineChannels);
        mDecodePointers = std::move(inOther.mDecodePointers);
        mRawBytes = inOther.mRawBytes;
        mRawOrder = inOther.mRawOrder;
    }
    return *this;
}

SoundFile::~SoundFile()
{
    Close();
}

void SoundFile::Close()
{
    if (mFile != nullptr)
    {
        // The decoder reads through a bare pointer to the handle, so it must be closed before the
        // handle is released.
        sf_close(static_cast<SNDFILE*>(mFile));
        mFile = nullptr;
    }
    mHandle.reset();
}

std::size_t SoundFile::GetReadRoom(unsigned int inNumFrames) const
{
    const std::size_t samples = static_cast<std::size_t>(inNumFrames) * mNumChannels;
    if (mRawBytes == 0)
    {
        return samples;
    }
    // The raw bytes borrow the float buffer, so their size is rounded up to whole floats. 512
    // stereo frames of 32-bit PCM are 1024 samples and 4096 bytes, which fill 1024 floats before
    // the padding is added.
    const std::size_t bytes = samples * mRawBytes + PcmSamples::kReadPadding;
    return std::max(samples, (bytes + sizeof(float) - 1) / sizeof(float));
}

int64_t SoundFile::Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames,
                        std::vector<float>& ioInterleaved)
{
    // The stretch is cut to the frames the file has. With 1000 frames, a read of 256 from -100
    // gives first 0 and last 156; one from 900 gives 900 and 1000. Subtracting the count from
    // mNumFrames avoids a sum that could overflow for a very late inFirstFrame.
    const int64_t first = std::max<int64_t>(inFirstFrame, 0);
    const int64_t last = inFirstFrame > mNumFrames - static_cast<int64_t>(inNumFrames)
                             ? mNumFrames
                             : inFirstFrame + static_cast<int64_t>(inNumFrames);
    // Zeros where nothing was read: before the file, and from where the
    // read ended on (set once the read is done).
    const auto zeroOutside = [&](int64_t inFrom, int64_t inTo)
    {
        // Turns file frames into output offsets. In the read from -100, file frames 0 to 156 give
        // before = 100 and after = 256, so only the first 100 outputs are cleared. An empty range
        // makes both equal and clears everything.
        const std::size_t before =
            static_cast<std::size_t>(std::clamp<int64_t>(inFrom - inFirstFrame, 0, inNumFrames));
        const std::size_t after =
            static_cast<std::size_t>(std::clamp<int64_t>(inTo - inFirstFrame, before, inNumFrames));
        for (unsigned int c = 0; c < mNumChannels; ++c)
        {
            std::fill(outChannels[c], outChannels[c] + before, 0.0f);
            std::fill(outChannels[c] + after, outChannels[c] + inNumFrames, 0.0f);
        }
    };
    if (mFile == nullptr || first >= last)
    {
        zeroOutside(inFirstFrame, inFirstFrame);
        return 0;
    }
    auto* file = static_cast<SNDFILE*>(mFile);
    // Seeking is skipped when the decoder already stands at first. As first is at least 0, an
    // mPosition of -1 forces a seek.
    if (mPosition != first)
    {
        if (sf_seek(file, first, SEEK_SET) < 0)
        {
            mPosition = -1;
            zeroOutside(inFirstFrame, inFirstFrame);
            return 0;
        }
        mPosition = first;
    }
    const int64_t wanted = last - first;
    const std::size_t needed = static_cast<std::size_t>(wanted) * mNumChannels;
    if (const std::size_t room = GetReadRoom(static_cast<unsigned int>(wanted)); ioInterleaved.size() < room)
    {
        ioInterleaved.resize(room);
    }
    const std::size_t offset = static_cast<std::size_t>(first - inFirstFrame);
    if (mRawBytes != 0)
    {
        // Plain PCM: the data chunk's bytes, converted once straight into
        // the channels (integers are always finite).
        const std::size_t bytes = needed * mRawBytes;
        auto* raw = reinterpret_cast<unsigned char*>(ioInterleaved.data());
        const sf_count_t read = sf_read_raw(file, raw, static_cast<sf_count_t>(bytes));
        const sf_count_t got = read > 0 ? read / (static_cast<sf_count_t>(mRawBytes) * mNumChannels) : 0;
        // With nothing read, the decoder's place counts as unknown and the next Read seeks. The
        // float path below does the same.
        mPosition = got > 0 ? first + got : -1;
        for (unsigned int c = 0; c < mNumChannels; ++c)
        {
            mDecodePointers[c] = outChannels[mEngineChannels[c]] + offset;
        }
        PcmSamples::Decode(raw, mRawBytes, mRawOrder, mNumChannels, static_cast<std::size_t>(got),
                           mDecodePointers.data());
        zeroOutside(first, first + got);
        return got;
    }
    const sf_count_t got = sf_readf_float(file, ioInterleaved.data(), wanted);
    mPosition = got > 0 ? first + got : -1;
    const int64_t bad = ZeroNonFinite(ioInterleaved.data(), static_cast<std::size_t>(got) * mNumChannels);
    if (bad >= 0 && mFirstNonFiniteFrame < 0)
    {
        // bad counts interleaved samples, so dividing gives the frame: sample 7 of a stereo block
        // lies in frame 3. Once set the value stays, so it names the first one met in reading
        // order, which after jumps need not be the lowest frame.
        mFirstNonFiniteFrame = first + bad / mNumChannels;
    }
    const sf_count_t frames = std::max<sf_count_t>(got, 0);
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        float* out = outChannels[mEngineChannels[c]] + offset;
        const float* in = ioInterleaved.data() + c;
        for (sf_count_t i = 0; i < frames; ++i)
        {
            out[i] = in[static_cast<std::size_t>(i) * mNumChannels];
        }
    }
    zeroOutside(first, first + frames);
    return got;
}

Outcome<SoundFile::Contents> SoundFile::ReadAll()
{
    Contents contents;
    contents.mChannels.resize(mNumChannels);
    // Every format stores at least a byte per frame uncompressed: room for
    // that many frames serves every honest uncompressed file at once, and a
    // compressed one grows as it decodes.
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(mPath, error);
    // The claim is capped by the file's size in bytes, or by 0 if that is unknown. This limits
    // only the reservation: push_back still grows the channels beyond it.
    const int64_t room = std::min<int64_t>(mNumFrames, error ? 0 : static_cast<int64_t>(bytes));
    for (std::vector<float>& channel : contents.mChannels)
    {
        channel.reserve(static_cast<std::size_t>(std::max<int64_t>(room, 0)));
    }
    constexpr int64_t kChunk = 65536;
    std::vector<float> interleaved(static_cast<std::size_t>(kChunk) * mNumChannels);
    auto* file = static_cast<SNDFILE*>(mFile);
    int64_t done = 0;
    if (file != nullptr && sf_seek(file, 0, SEEK_SET) == 0)
    {
        mPosition = 0;
        while (done < mNumFrames)
        {
            const int64_t wanted = std::min(kChunk, mNumFrames - done);
            const sf_count_t got = sf_readf_float(file, interleaved.data(), wanted);
            if (got <= 0)
            {
                break;
            }
            const std::size_t samples = static_cast<std::size_t>(got) * mNumChannels;
            const int64_t bad = ZeroNonFinite(interleaved.data(), samples);
            if (bad >= 0 && !contents.mFirstNonFiniteFrame)
            {
                // done still counts only the earlier blocks here. In the second block of a stereo
                // file, sample 11 gives 65536 + 5 = 65541.
                contents.mFirstNonFiniteFrame = done + bad / mNumChannels;
            }
            for (unsigned int c = 0; c < mNumChannels; ++c)
            {
                std::vector<float>& channel = contents.mChannels[mEngineChannels[c]];
                for (sf_count_t i = 0; i < got; ++i)
                {
                    channel.push_back(interleaved[static_cast<std::size_t>(i) * mNumChannels + c]);
                }
            }
            done += got;
            if (got < wanted)
            {
                break;
            }
        }
        mPosition = done;
    }
    // Ending early, or failing the seek to the start, leaves done short of a claim above zero. The
    // caller then gets the error and none of the audio decoded so far.
    if (done != mNumFrames)
    {
        return HostError{"audio file is damaged: its header claims " + std::to_string(mNumFrames) +
                             " frames, it holds " + std::to_string(done),
                         mPath.string()};
    }
    return contents;
}

int64_t SoundFile::ZeroNonFinite(float* ioSamples, std::size_t inCount)
{
    // Almost always none: a pass the compiler vectorises (all exponent bits
    // set is an infinity or a NaN) finds that before any sample is touched.
    uint32_t any = 0;
    for (std::size_t i = 0; i < inCount; ++i)
    {
        uint32_t bits;
        // memcpy yields the bits without breaking the aliasing rules. 1.0 is 0x3F800000 and is not
        // flagged; infinity is 0x7F800000 and is, as is a NaN, whatever the sign.
        std::memcpy(&bits, &ioSamples[i], sizeof bits);
        any |= (bits & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    }
    if (any == 0)
    {
        return -1;
    }
    int64_t first = -1;
    for (std::size_t i = 0; i < inCount; ++i)
    {
        if (!std::isfinite(ioSamples[i]))
        {
            ioSamples[i] = 0.0f;
            first = first < 0 ? static_cast<int64_t>(i) : first;
        }
    }
    return first;
}

} // namespace VL::Host
