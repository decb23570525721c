#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Host/Support/HostError.h"

namespace VL::Host
{

enum class SampleFormat
{
    kPcm16,
    kPcm24,
    kFloat
};

// The containers an output can be, each through libsndfile.
enum class FileType
{
    kWav,  // becomes RF64 by itself when the samples pass 4 GiB
    kRf64, // always RF64
    kW64,
    kFlac,
    kOggVorbis,
    kOpus,
    kAiff,
    kCaf,
    kMp3
};

// How integer samples are made from the render's floats.
enum class DitherMode
{
    kAuto, // TPDF, except for a block already on the output's grid
    kTpdf, // TPDF on every sample
    kNone  // rounded to nearest
};

// What an output file is: its container, its samples and its dither, with
// the checks a request must pass before anything is rendered.
struct OutputFormat
{
    FileType mType = FileType::kWav;
    // Meaningful only where the container has a sample format (not Ogg,
    // Opus or MP3).
    SampleFormat mSample = SampleFormat::kPcm24;
    DitherMode mDither = DitherMode::kAuto;

    // The type a file name asks for by its extension (".wav", ".flac", ...),
    // or an error that names the accepted ones.
    static Outcome<FileType> TypeOfPath(const std::filesystem::path& inPath);
    // The type a --type name gives ("wav", "flac", "ogg", ...).
    static Outcome<FileType> TypeOfName(const std::string& inName);
    // "wav, rf64, w64, flac, ogg, opus, aiff, caf, mp3": the names TypeOfName
    // takes, those this libsndfile cannot write left out.
    static std::string ListNames();
    // Whether the installed libsndfile encodes the type (MP3 only where it
    // was built with an MPEG encoder).
    static bool IsAvailable(FileType inType);
    static bool HasSampleFormat(FileType inType);
    static bool IsInteger(FileType inType, SampleFormat inSample);

    // Whether the file can hold inChannels channels at inSampleRate in this
    // format, explicitly asked for (inSampleGiven) or not; the error says what
    // would.
    std::optional<HostError> Check(double inSampleRate, unsigned int inChannels, bool inSampleGiven) const;
    // "WAV 24-bit", "FLAC 16-bit", "Ogg Vorbis".
    std::string Describe() const;
};

} // namespace VL::Host
