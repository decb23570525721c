/*
 * Writes one rendered segment to a file and reads it back with checks. Write puts down the two
 * header lines, the lead and the samples, hashing the samples on the way, then patches the
 * checksum into the header and commits the temporary file. Open reads and validates the header and
 * compares the file's size with it, but does not look at the samples. Their checksum is tested by
 * Read, and only when the segment is read in order from its first frame to its last. The reading
 * methods seek before they read, so they may be called in any order.
 */
#include "Host/Output/SegmentFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Host/Output/TemporaryFile.h"

namespace VL::Host
{

namespace
{

using Json = nlohmann::json;

// Open compares the whole first line with this text, so a change here makes files written earlier
// unreadable.
constexpr const char* kMagic = "VOREL-SEGMENT 1";

// Writes at the descriptor's current position and moves it on, so successive calls lay their data
// end to end. A short write continues with the rest; no bytes at all is a success without a call.
std::optional<HostError> WriteAll(int inDescriptor, const void* inData, std::size_t inBytes,
                                  const std::filesystem::path& inPath)
{
    const char* data = static_cast<const char*>(inData);
    while (inBytes > 0)
    {
        const ssize_t written = ::write(inDescriptor, data, inBytes);
        // Zero counts as a failure too, since a write that makes no progress would keep the loop
        // going.
        if (written <= 0)
        {
            return HostError{"cannot write the segment", inPath.string()};
        }
        data += written;
        inBytes -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// The samples' checksum: FNV-1a over their bit patterns, a float at a step.
// Each step is one-to-one in the hash, so a changed sample always changes it.
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

// Takes the hash so far and returns it with inCount more samples folded in, so a run hashed in
// blocks gives the same value as in one go, whatever the block sizes, as long as the order is the
// same.
uint64_t Fold(uint64_t inHash, const float* inSamples, std::size_t inCount)
{
    for (std::size_t i = 0; i < inCount; ++i)
    {
        uint32_t bits = 0;
        // Copies the bits rather than converting the value, so 0.0 and -0.0 hash differently.
        std::memcpy(&bits, &inSamples[i], sizeof(bits));
        // The multiplier is odd, which is what makes the step reversible modulo 2^64.
        inHash = (inHash ^ bits) * 0x100000001B3ull;
    }
    return inHash;
}

// Leading zeros are kept, so 0x2a becomes 000000000000002a: the text must fill the placeholder
// exactly, and Open demands 16 digits.
std::string HashText(uint64_t inHash)
{
    // 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(inHash));
    return text;
}

// Stands in the header for the checksum until the samples are written.
constexpr const char* kHashPlaceholder = "................";

} // namespace

// The header must agree with the data: inLead holds mLeadFrames frames, and ioFrames holds mLast -
// mFirst frames of mNumChannels channels. Nothing here compares them, but Open refuses a file
// whose size does not match its header. inHeader.mSamplesHash is not used; the checksum is
// computed here.
std::optional<HostError> SegmentFile::Write(const std::filesystem::path& inPath, const Header& inHeader,
                                            const std::vector<float>& inLead, SampleSpool& ioFrames)
{
    Json tracks = Json::array();
    // mTrackSamples runs parallel to mTracks and needs an entry for each track.
    for (std::size_t t = 0; t < inHeader.mTracks.size(); ++t)
    {
        const TrackLevel& level = inHeader.mTracks[t];
        tracks.push_back({{"name", level.mName},
                          {"peak", level.mPeak},
                          {"rms", level.mRms},
                          {"squares", level.mSumOfSquares},
                          {"over", level.mOverFullScale},
                          {"samples", inHeader.mTrackSamples[t]}});
    }
    const Json header{{"project", inHeader.mProject},
                      {"settings", inHeader.mSettings},
                      {"rate", inHeader.mSampleRate},
                      {"channels", inHeader.mNumChannels},
                      {"layout", inHeader.mLayout},
                      {"block", inHeader.mBlockFrames},
                      {"latency", inHeader.mLatencyFrames},
                      {"segment", inHeader.mIndex},
                      {"segments", inHeader.mCount},
                      {"range", {inHeader.mRangeFirst, inHeader.mRangeLast}},
                      {"frames", {inHeader.mFirst, inHeader.mLast}},
                      {"lead", inHeader.mLeadFrames},
                      {"tracks", tracks},
                      {"blocks", inHeader.mBlocks},
                      {"late_reads", inHeader.mLateReads},
                      {"render", inHeader.mRender},
                      {"samples_hash", kHashPlaceholder}};
    const std::filesystem::path target = std::filesystem::absolute(inPath);
    Outcome<TemporaryFile> file = TemporaryFile::Create(target, "segment", inPath.string());
    if (!file)
    {
        return file.GetError();
    }
    // dump() without an indent gives a single line and escapes line breaks inside strings, so Open
    // can fetch the header with one getline.
    const std::string text = std::string(kMagic) + "\n" + header.dump() + "\n";
    const int descriptor = file->GetDescriptor();
    if (std::optional<HostError> error = WriteAll(descriptor, text.data(), text.size(), inPath))
    {
        return error;
    }
    // The lead goes in front of the samples and stays out of the checksum.
    if (std::optional<HostError> error =
            WriteAll(descriptor, inLead.data(), inLead.size() * sizeof(float), inPath))
    {
        return error;
    }
    uint64_t hash = kHashStart;
    const unsigned int channels = ioFrames.GetNumChannels();
    constexpr unsigned int kChunk = 8192;
    std::vector<std::vector<float>> planar(channels, std::vector<float>(kChunk));
    std::vector<float*> pointers;
    for (std::vector<float>& channel : planar)
    {
        pointers.push_back(channel.data());
    }
    std::vector<float> interleaved(static_cast<std::size_t>(kChunk) * channels);
    // 20000 frames go out as chunks of 8192, 8192 and 3616, so the segment is never held in memory
    // whole.
    for (int64_t at = 0; at < ioFrames.GetNumFrames(); at += kChunk)
    {
        const auto count = static_cast<unsigned int>(std::min<int64_t>(kChunk, ioFrames.GetNumFrames() - at));
        if (std::optional<HostError> error = ioFrames.Read(at, pointers.data(), count))
        {
            return error;
        }
        for (unsigned int i = 0; i < count; ++i)
        {
            for (unsigned int c = 0; c < channels; ++c)
            {
                interleaved[static_cast<std::size_t>(i) * channels + c] = planar[c][i];
            }
        }
        // Hashed in interleaved order, the order in which Read later folds the samples.
        hash = Fold(hash, interleaved.data(), static_cast<std::size_t>(count) * channels);
        if (std::optional<HostError> error =
                WriteAll(descriptor, interleaved.data(),
                         static_cast<std::size_t>(count) * channels * sizeof(float), inPath))
        {
            return error;
        }
    }
    const std::string hashText = HashText(hash);
    // The text was the first thing written to the file, so a position in it is also the file
    // offset.
    const auto hashAt = static_cast<off_t>(text.find(kHashPlaceholder));
    if (::pwrite(descriptor, hashText.data(), hashText.size(), hashAt) !=
        static_cast<ssize_t>(hashText.size()))
    {
        return HostError{"cannot write the segment", inPath.string()};
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    if (::fsync(descriptor) != 0)
    {
        return HostError{"cannot write the segment", inPath.string()};
    }
    file->CloseDescriptor();
    return file->Commit();
}

Outcome<SegmentFile> SegmentFile::Open(const std::filesystem::path& inPath)
{
    SegmentFile segment;
    segment.mPath = inPath;
    segment.mFile = std::make_unique<std::ifstream>(inPath, std::ios::binary);
    if (!*segment.mFile)
    {
        return HostError{"cannot open the segment", inPath.string()};
    }
    std::string magic;
    std::string text;
    // The first line is compared before the second is read, so a foreign file is turned away
    // without looking for a header.
    if (!std::getline(*segment.mFile, magic) || magic != kMagic || !std::getline(*segment.mFile, text))
    {
        return HostError{"not a segment of vorel-render --segment", inPath.string()};
    }
    // The stream now stands just behind the header's line break, which is where the lead begins;
    // every later offset counts from here.
    segment.mDataStart = segment.mFile->tellg();
    // Bad JSON, a missing key, a wrong type and the throws below all end in the one message about
    // a damaged header.
    try
    {
        const Json header = Json::parse(text);
        Header& h = segment.mHeader;
        h.mProject = header.at("project").get<std::string>();
        h.mSettings = header.at("settings").get<std::string>();
        h.mSampleRate = header.at("rate").get<double>();
        h.mNumChannels = header.at("channels").get<unsigned int>();
        h.mLayout = header.at("layout").get<unsigned int>();
        h.mBlockFrames = header.at("block").get<unsigned int>();
        h.mLatencyFrames = header.at("latency").get<unsigned int>();
        h.mIndex = header.at("segment").get<unsigned int>();
        h.mCount = header.at("segments").get<unsigned int>();
        h.mRangeFirst = header.at("range").at(0).get<int64_t>();
        h.mRangeLast = header.at("range").at(1).get<int64_t>();
        h.mFirst = header.at("frames").at(0).get<int64_t>();
        h.mLast = header.at("frames").at(1).get<int64_t>();
        h.mLeadFrames = header.at("lead").get<int64_t>();
        for (const Json& track : header.at("tracks"))
        {
            // The values are given by position, so their order must follow TrackLevel's fields.
            h.mTracks.push_back({track.at("name").get<std::string>(), track.at("peak").get<float>(),
                                 track.at("rms").get<double>(), track.at("squares").get<double>(),
                                 track.at("over").get<uint64_t>()});
            h.mTrackSamples.push_back(track.at("samples").get<uint64_t>());
        }
        h.mBlocks = header.at("blocks").get<uint64_t>();
        h.mLateReads = header.at("late_reads").get<uint64_t>();
        h.mRender = header.at("render").get<std::vector<std::string>>();
        const std::string hash = header.at("samples_hash").get<std::string>();
        std::size_t parsed = 0;
        h.mSamplesHash = std::stoull(hash, &parsed, 16);
        // stoull stops quietly at the first character that is no hex digit, so parsed must cover
        // the whole text. A placeholder that was never patched has no digit at all, and stoull
        // itself throws.
        if (hash.size() != 16 || parsed != hash.size())
        {
            throw std::invalid_argument("not a checksum");
        }
        // Segment numbers start at 1: 4 of 4 passes, 0 of 4 and 5 of 4 do not. An empty segment,
        // with mLast equal to mFirst, is allowed.
        if (h.mNumChannels == 0 || h.mNumChannels > 64 || h.mSampleRate <= 0.0 || h.mLast < h.mFirst ||
            h.mLeadFrames < 0 || h.mIndex == 0 || h.mIndex > h.mCount || h.mCount > kMaxCount ||
            h.mBlockFrames == 0 || h.mBlockFrames > kMaxBlockFrames)
        {
            throw std::invalid_argument("out of range");
        }
    }
    catch (const std::exception&)
    {
        return HostError{"the segment's header is damaged", inPath.string()};
    }
    std::error_code error;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(inPath, error));
    const Header& h = segment.mHeader;
    // With 2 channels, a lead of 100 frames and output frames 1000 to 5000, (100 + 4000) * 2 * 4 =
    // 32800 bytes must follow the header. The match is exact, so surplus bytes are refused as well
    // as missing ones.
    const int64_t expected = segment.mDataStart + (h.mLeadFrames + h.mLast - h.mFirst) * h.mNumChannels *
                                                      static_cast<int64_t>(sizeof(float));
    if (error || size != expected)
    {
        return HostError{"the segment is incomplete", inPath.string()};
    }
    return segment;
}

// inOffsetFrames counts from the start of the lead, so callers that want the segment's own frames
// add mLeadFrames.
std::optional<HostError> SegmentFile::ReadInterleaved(int64_t inOffsetFrames, int64_t inFrames,
                                                      std::vector<float>& outData)
{
    // Sized exactly, not just grown: Read hashes the whole vector.
    outData.resize(static_cast<std::size_t>(inFrames) * mHeader.mNumChannels);
    const auto frameBytes = static_cast<std::streamoff>(mHeader.mNumChannels * sizeof(float));
    // A read that failed earlier leaves its error flags set, and with them this one would fail as
    // well.
    mFile->clear();
    mFile->seekg(mDataStart + inOffsetFrames * frameBytes);
    mFile->read(reinterpret_cast<char*>(outData.data()), static_cast<std::streamsize>(inFrames * frameBytes));
    if (!*mFile)
    {
        return HostError{"cannot read the segment", mPath.string()};
    }
    return std::nullopt;
}

Outcome<std::vector<float>> SegmentFile::ReadLead()
{
    std::vector<float> data;
    if (std::optional<HostError> error = ReadInterleaved(0, mHeader.mLeadFrames, data))
    {
        return *error;
    }
    return data;
}

// inFrames must not exceed the segment's length, or the range would begin inside the lead. With a
// lead of 100 and 4000 frames, the last 256 start at offset 3844.
Outcome<std::vector<float>> SegmentFile::ReadTail(int64_t inFrames)
{
    std::vector<float> data;
    const int64_t frames = mHeader.mLast - mHeader.mFirst;
    if (std::optional<HostError> error =
            ReadInterleaved(mHeader.mLeadFrames + frames - inFrames, inFrames, data))
    {
        return *error;
    }
    return data;
}

// Unlike SampleSpool::Read, this does not fill up with zeros: a range past the segment's end is a
// read error.
std::optional<HostError> SegmentFile::Read(int64_t inFirstFrame, float* const* outChannels,
                                           unsigned int inNumFrames)
{
    if (std::optional<HostError> error =
            ReadInterleaved(mHeader.mLeadFrames + inFirstFrame, inNumFrames, mInterleaved))
    {
        return error;
    }
    // Only a read that starts where the hashed run ended extends it. Others return their frames
    // unchecked and leave the run as it was, so it can be resumed later.
    if (inFirstFrame == mHashedFrames)
    {
        mHash = Fold(mHashedFrames == 0 ? kHashStart : mHash, mInterleaved.data(), mInterleaved.size());
        mHashedFrames += inNumFrames;
        // For 4000 frames read as 2500 and then 1500, the comparison happens in the second call.
        // By then the earlier frames have been handed out, so a failure here condemns them too;
        // this call's outChannels stay unfilled.
        if (mHashedFrames == mHeader.mLast - mHeader.mFirst && mHash != mHeader.mSamplesHash)
        {
            return HostError{"the segment's samples are damaged", mPath.string()};
        }
    }
    for (unsigned int i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int c = 0; c < mHeader.mNumChannels; ++c)
        {
            outChannels[c][i] = mInterleaved[static_cast<std::size_t>(i) * mHeader.mNumChannels + c];
        }
    }
    return std::nullopt;
}

} // namespace VL::Host
