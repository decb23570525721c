#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/Meter/TrackLevel.h"
#include "Host/Output/SampleSpool.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// One segment of a render made on its own (vorel-render --segment K/N), with
// what joining it needs: a first line "VOREL-SEGMENT 1", a second line of
// JSON (the header), then the lead's frames and the segment's frames,
// interleaved 32-bit floats in the machine's order.
//
// The header says which render it belongs to (a hash of the project and its
// files, the settings that shape the samples, the range), which segment it
// is (K of N, its output frames), and what the join reports (the track
// levels with their sample counts, blocks, late reads) and how to render it
// again. The file is written under a temporary name and renamed when
// complete.
class SegmentFile
{
public:
    // The most segments a render is split into.
    static constexpr unsigned int kMaxCount = 4096;
    // The largest block a render renders in (--block).
    static constexpr unsigned int kMaxBlockFrames = 65536;

    struct Header
    {
        std::string mProject;
        std::string mSettings;
        double mSampleRate = 0.0;
        unsigned int mNumChannels = 0;
        unsigned int mLayout = 0;
        unsigned int mBlockFrames = 0;
        unsigned int mLatencyFrames = 0;
        unsigned int mIndex = 0; // 1 ... mCount
        unsigned int mCount = 0;
        int64_t mRangeFirst = 0; // the whole render's output frames
        int64_t mRangeLast = 0;
        int64_t mFirst = 0; // this segment's
        int64_t mLast = 0;
        int64_t mLeadFrames = 0;
        std::vector<TrackLevel> mTracks;
        std::vector<uint64_t> mTrackSamples;
        uint64_t mBlocks = 0;
        uint64_t mLateReads = 0;
        // vorel-render's arguments that build this render's graph again (the
        // project file's absolute path first, none for the demo), for a join
        // that has to render a range itself.
        std::vector<std::string> mRender;
        // A checksum of the segment's samples as written (not the lead's):
        // the last Read of them fails where they changed since.
        uint64_t mSamplesHash = 0;
    };

    static std::optional<HostError> Write(const std::filesystem::path& inPath, const Header& inHeader,
                                          const std::vector<float>& inLead, SampleSpool& ioFrames);
    static Outcome<SegmentFile> Open(const std::filesystem::path& inPath);

    const Header& GetHeader() const { return mHeader; }
    const std::filesystem::path& GetPath() const { return mPath; }
    // The lead, interleaved.
    Outcome<std::vector<float>> ReadLead();
    // The last inFrames frames of the segment, interleaved.
    Outcome<std::vector<float>> ReadTail(int64_t inFrames);
    // Planar frames from inFirstFrame of the segment on.
    std::optional<HostError> Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames);

private:
    std::optional<HostError> ReadInterleaved(int64_t inOffsetFrames, int64_t inFrames,
                                             std::vector<float>& outData);

    std::filesystem::path mPath;
    Header mHeader;
    std::unique_ptr<std::ifstream> mFile;
    std::streamoff mDataStart = 0; // where the lead begins
    std::vector<float> mInterleaved;
    // The checksum of the samples read in order from the first, so far.
    int64_t mHashedFrames = 0;
    uint64_t mHash = 0;
};

} // namespace VL::Host
