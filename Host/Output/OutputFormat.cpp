/*
 * Turns a file extension or a type name into an output type, and tells whether that type can hold
 * a given render. One table supplies the names, extensions and descriptions that the lookups,
 * error texts and summary share. The lookups do not ask whether libsndfile can encode the type
 * they return; Check does that first, then applies the limits of the single formats.
 */
#include "Host/Output/OutputFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include <sndfile.h>

namespace VL::Host
{

namespace
{

// Names and extensions must be lower case: the lookups lower the text they are given, not the
// table's.
struct TypeInfo
{
    FileType mType;
    const char* mName;        // for --type
    const char* mExtensions;  // space-separated, with the dot
    const char* mDescription; // in the summary and in errors
};

// The count must match the rows. A row too few would still compile and leave an entry with null
// strings, which TypeOfPath would then read. The order here is the order of ListNames.
constexpr std::array<TypeInfo, 9> kTypes{{
    {FileType::kWav, "wav", ".wav .wave", "WAV"},
    {FileType::kRf64, "rf64", ".rf64", "RF64"},
    {FileType::kW64, "w64", ".w64", "Wave64"},
    {FileType::kFlac, "flac", ".flac", "FLAC"},
    {FileType::kOggVorbis, "ogg", ".ogg .oga", "Ogg Vorbis"},
    {FileType::kOpus, "opus", ".opus", "Opus"},
    {FileType::kAiff, "aiff", ".aiff .aif", "AIFF"},
    {FileType::kCaf, "caf", ".caf", "CAF"},
    {FileType::kMp3, "mp3", ".mp3", "MP3"},
}};

// The result of the search is dereferenced unchecked, so every FileType needs a row in kTypes.
const TypeInfo& InfoOf(FileType inType)
{
    return *std::find_if(kTypes.begin(), kTypes.end(),
                         [inType](const TypeInfo& inInfo) { return inInfo.mType == inType; });
}

std::string Lower(std::string inText)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char outside ASCII can have.
    std::transform(inText.begin(), inText.end(), inText.begin(),
                   [](unsigned char inChar) { return static_cast<char>(std::tolower(inChar)); });
    return inText;
}

bool IsOneOf(double inRate, std::initializer_list<double> inRates)
{
    // Rates are compared exactly, so 44100.5 does not count as 44100.
    return std::find(inRates.begin(), inRates.end(), inRate) != inRates.end();
}

// A format code libsndfile takes for inType, for the availability check.
int ProbeCode(FileType inType)
{
    switch (inType)
    {
    case FileType::kOggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case FileType::kOpus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case FileType::kMp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case FileType::kFlac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // WAV, RF64, W64, AIFF and CAF all get the answer for 16-bit WAV. A new type whose encoder
    // depends on how libsndfile was built needs its own case, or it would be reported as available
    // whenever WAV is.
    default:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

} // namespace

Outcome<FileType> OutputFormat::TypeOfPath(const std::filesystem::path& inPath)
{
    const std::string extension = Lower(inPath.extension().string());
    for (const TypeInfo& info : kTypes)
    {
        // The spaces around both strings make only whole extensions match: " .wav " is found in "
        // .wav .wave ", while " .wa " is not.
        const std::string list = std::string(" ") + info.mExtensions + " ";
        if (!extension.empty() && list.find(" " + extension + " ") != std::string::npos)
        {
            return info.mType;
        }
    }
    return HostError{(extension.empty() ? std::string("output file has no extension")
                                        : "unknown output file extension '" + extension + "'") +
                         " (known: " + ListNames() + "; or give --type)",
                     inPath.string()};
}

Outcome<FileType> OutputFormat::TypeOfName(const std::string& inName)
{
    for (const TypeInfo& info : kTypes)
    {
        if (Lower(inName) == info.mName)
        {
            return info.mType;
        }
    }
    return HostError{"unknown file type '" + inName + "' (known: " + ListNames() + ")", "--type"};
}

std::string OutputFormat::ListNames()
{
    std::string names;
    for (const TypeInfo& info : kTypes)
    {
        if (IsAvailable(info.mType))
        {
            names += (names.empty() ? "" : ", ") + std::string(info.mName);
        }
    }
    return names;
}

bool OutputFormat::IsAvailable(FileType inType)
{
    SF_INFO info{};
    // Both Opus and MP3 accept 48000 Hz and two channels, so a refusal comes from the format and
    // not from the rate or the channel count.
    info.samplerate = 48000;
    info.channels = 2;
    info.format = ProbeCode(inType);
    return sf_format_check(&info) == SF_TRUE;
}

bool OutputFormat::HasSampleFormat(FileType inType)
{
    return inType != FileType::kOggVorbis && inType != FileType::kOpus && inType != FileType::kMp3;
}

bool OutputFormat::IsInteger(FileType inType, SampleFormat inSample)
{
    // The container is asked first because mSample keeps its default of kPcm24 for Ogg Vorbis,
    // Opus and MP3 too, where it means nothing.
    return HasSampleFormat(inType) && inSample != SampleFormat::kFloat;
}

std::optional<HostError> OutputFormat::Check(double inSampleRate, unsigned int inChannels,
                                             bool inSampleGiven) const
{
    const char* name = InfoOf(mType).mDescription;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f Hz", inSampleRate);
    const std::string channels = std::to_string(inChannels) + (inChannels == 1 ? " channel" : " channels");
    if (!IsAvailable(mType))
    {
        return HostError{std::string("this libsndfile does not encode ") + name, "--type"};
    }
    // Only an explicit request is refused. The value of mSample cannot show whether one was made,
    // since it has a default, hence the flag.
    if (inSampleGiven && !HasSampleFormat(mType))
    {
        return HostError{std::string(name) + " has no sample format (leave out --format)", "--format"};
    }
    switch (mType)
    {
    case FileType::kFlac:
        if (mSample == SampleFormat::kFloat)
        {
            return HostError{"FLAC has no float samples (use --format 16 or 24)", "--format"};
        }
        if (inChannels > 8)
        {
            return HostError{"FLAC holds at most 8 channels, the output has " + channels, "--type"};
        }
        break;
    case FileType::kOggVorbis:
        if (inSampleRate > 200000.0)
        {
            return HostError{std::string("Ogg Vorbis takes rates up to 200000 Hz, the session is ") + rate,
                             "--type"};
        }
        break;
    case FileType::kOpus:
        if (!IsOneOf(inSampleRate, {8000, 12000, 16000, 24000, 48000}))
        {
            return HostError{
                std::string("Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, the session is ") + rate,
                "--type"};
        }
        break;
    case FileType::kMp3:
        // Only the listed rates pass: 40000 Hz lies within the range but is refused.
        if (!IsOneOf(inSampleRate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}))
        {
            return HostError{std::string("MP3 takes 8000 to 48000 Hz, the session is ") + rate, "--type"};
        }
        if (inChannels > 2)
        {
            return HostError{"MP3 holds at most 2 channels, the output has " + channels, "--type"};
        }
        break;
    // The other containers get no limit on rate or channels here.
    default:
        break;
    }
    return std::nullopt;
}

std::string OutputFormat::Describe() const
{
    std::string text = InfoOf(mType).mDescription;
    if (HasSampleFormat(mType))
    {
        text += mSample == SampleFormat::kPcm16   ? " 16-bit"
                : mSample == SampleFormat::kPcm24 ? " 24-bit"
                                                  : " 32-bit float";
    }
    return text;
}

} // namespace VL::Host
