#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Host/Output/TemporaryFile.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// A render kept whole in a temporary file (interleaved 32-bit floats), so
// that a later pass can read it again from any frame without holding it in
// memory: loudness normalisation measures the render first and scales it
// after. The file is removed when the spool goes (or a signal ends the
// program).
//
// Threads: one thread at a time.
class SampleSpool
{
public:
    // The file lies beside inBeside (a path that need not exist).
    static Outcome<SampleSpool> Create(const std::filesystem::path& inBeside, unsigned int inNumChannels);

    SampleSpool() = default;
    SampleSpool(SampleSpool&&) noexcept = default;
    SampleSpool& operator=(SampleSpool&&) noexcept = default;

    // Appends inNumFrames frames of the first GetNumChannels() channels.
    std::optional<HostError> Append(const float* const* inChannels, unsigned int inNumFrames);
    // Reads inNumFrames frames from inFirstFrame into outChannels; frames past
    // the end are zeros.
    std::optional<HostError> Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumFrames);

    unsigned int GetNumChannels() const { return mNumChannels; }
    int64_t GetNumFrames() const { return mNumFrames; }

private:
    TemporaryFile mFile;
    unsigned int mNumChannels = 0;
    int64_t mNumFrames = 0;
    std::vector<float> mInterleaved;
};

} // namespace VL::Host
