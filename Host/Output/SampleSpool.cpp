/*
 * Keeps interleaved float frames in a temporary file and gives them back as planar channels.
 * Append adds at the end and Read starts at a chosen frame; both compute their byte offset and use
 * pwrite and pread, which leave the file position alone, so the two can be mixed freely. They
 * share one scratch buffer, so even two Reads must not overlap in time.
 */
#include "Host/Output/SampleSpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace VL::Host
{

namespace
{

// Reads errno, so call it before another library call can change it.
HostError Failure(const std::filesystem::path& inPath)
{
    return HostError{std::string("cannot use a temporary file (") + std::strerror(errno) + ")",
                     inPath.string()};
}

} // namespace

Outcome<SampleSpool> SampleSpool::Create(const std::filesystem::path& inBeside, unsigned int inNumChannels)
{
    Outcome<TemporaryFile> file = TemporaryFile::Create(inBeside, "spool", inBeside.string());
    if (!file)
    {
        return file.GetError();
    }
    SampleSpool spool;
    spool.mFile = std::move(*file);
    spool.mNumChannels = inNumChannels;
    return spool;
}

std::optional<HostError> SampleSpool::Append(const float* const* inChannels, unsigned int inNumFrames)
{
    const std::size_t samples = static_cast<std::size_t>(inNumFrames) * mNumChannels;
    // The buffer only grows, so it may be longer than this block; sizes below come from samples,
    // not from the vector.
    mInterleaved.resize(std::max(mInterleaved.size(), samples));
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int c = 0; c < mNumChannels; ++c)
        {
            mInterleaved[static_cast<std::size_t>(i) * mNumChannels + c] = inChannels[c][i];
        }
    }
    const char* bytes = reinterpret_cast<const char*>(mInterleaved.data());
    const std::size_t size = samples * sizeof(float);
    // With 2 channels and 100 frames stored, the new frames start at byte 100 * 2 * 4 = 800.
    off_t offset = static_cast<off_t>(mNumFrames) * mNumChannels * static_cast<off_t>(sizeof(float));
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t put = pwrite(mFile.GetDescriptor(), bytes + done, size - done, offset);
        if (put < 0 && errno != EINTR)
        {
            return Failure(mFile.GetPath());
        }
        // A short write goes on behind the bytes already put; an interrupted one moves neither
        // counter and is tried again.
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
        offset += put > 0 ? put : 0;
    }
    // Counted only once all bytes are written: after a failure the next Append starts at the same
    // offset.
    mNumFrames += inNumFrames;
    return std::nullopt;
}

std::optional<HostError> SampleSpool::Read(int64_t inFirstFrame, float* const* outChannels,
                                           unsigned int inNumFrames)
{
    // With 1000 frames stored, asking for 256 from frame 900 gives 100 from the file and 156
    // zeros; a start past the end gives zeros alone.
    const int64_t available = std::clamp<int64_t>(mNumFrames - inFirstFrame, 0, inNumFrames);
    const std::size_t samples = static_cast<std::size_t>(available) * mNumChannels;
    mInterleaved.resize(std::max(mInterleaved.size(), samples));
    char* bytes = reinterpret_cast<char*>(mInterleaved.data());
    const std::size_t size = samples * sizeof(float);
    off_t offset = static_cast<off_t>(inFirstFrame) * mNumChannels * static_cast<off_t>(sizeof(float));
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t got = pread(mFile.GetDescriptor(), bytes + done, size - done, offset);
        if (got == 0 || (got < 0 && errno != EINTR))
        {
            return Failure(mFile.GetPath());
        }
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
        offset += got > 0 ? got : 0;
    }
    for (unsigned int c = 0; c < mNumChannels; ++c)
    {
        for (int64_t i = 0; i < available; ++i)
        {
            outChannels[c][i] = mInterleaved[static_cast<std::size_t>(i) * mNumChannels + c];
        }
        std::fill(outChannels[c] + available, outChannels[c] + inNumFrames, 0.0f);
    }
    return std::nullopt;
}

} // namespace VL::Host
