#pragma once

#include <filesystem>
#include <optional>

#include "AudioRender/IBufferedAudioSource.h"
#include "Host/Source/RateConverter.h"
#include "Host/Source/Signal.h"
#include "Host/Source/SoundFile.h"
#include "Host/Source/StreamingFileSource.h"
#include "Host/Source/WindowedFileSource.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// A source ready for the engine at the graph's rate, and what the graph
// keeps of how it was made.
struct ReadySource
{
    // What a source renderer reads: a signal, a file read from disk in
    // blocks, or a file decoded into memory. Empty when mStream is set.
    InterfaceRef<IBufferedAudioSource> mBuffered;
    // What a stream renderer plays instead: a file streamed from disk
    // through the read-ahead cache.
    InterfaceRef<StreamingFileSource> mStream;
    // Set when mBuffered reads its file from disk in blocks.
    InterfaceRef<WindowedFileSource> mWindowed;
    // How the file was brought from its own rate to the graph's.
    double mFileRate = 0.0;
    RateConverter::Method mConversion = RateConverter::Method::kNone;
    // What was found wrong in the file but read past (samples that are not
    // numbers, played as silence).
    std::optional<HostError> mWarning;
};

// Makes the sources of one graph ready at its rate:
//   - a signal is computed on demand;
//   - realtime, a file at the graph's rate streams from disk through the
//     read-ahead cache (StreamingFileSource);
//   - offline, a file is read in blocks as the render reaches it
//     (WindowedFileSource), at another rate converted as it is read through
//     libsoxr;
//   - the rest is decoded whole and converted once (RateConverter): a file
//     that a reversed or pitch-kept clip plays (realtime, such clips are
//     rendered ahead from memory; offline, when it needs converting), a
//     realtime file at another rate, a file the engine's converters convert,
//     and a file whose header claims more frames than it holds.
// Loading reads the disk and allocates; never on a render thread.
class SourceLoader
{
public:
    struct Settings
    {
        FrameRate mRate{48000.0};
        bool mRealtime = false;
        // The largest block a render asks for.
        unsigned int mBlockFrames = 1024;
        RateConverter::Converter mConverter = RateConverter::Converter::kSoxr;
    };

    explicit SourceLoader(const Settings& inSettings) : mSettings(inSettings) {}

    ReadySource LoadSignal(const SignalSettings& inSignal) const;

    // inFileRate: the rate the file's header gives, as the project read it.
    // inTimeAltered: a clip somewhere plays the file reversed or pitch-kept.
    // Errors name the file.
    Outcome<ReadySource> LoadFile(const std::filesystem::path& inFile, double inFileRate,
                                  bool inTimeAltered) const;

private:
    Outcome<ReadySource> Decode(SoundFile& ioFile, const std::filesystem::path& inPath,
                                RateConverter::Method inMethod) const;

    const Settings mSettings;
};

} // namespace VL::Host
