/*
 * Turns a built-in signal or an audio file into a ReadySource at the rate in mSettings. LoadFile
 * picks one of three ways: streaming for real-time use without rate or time changes, a window over
 * the file for offline use where the conversion allows it, or else decoding the whole file into
 * memory. Decode does the last, converting the rate if needed, and also serves when the window
 * cannot be opened.
 */
#include "Host/Source/SourceLoader.h"

#include <memory>
#include <utility>

#include "Host/Source/SignalAudioSource.h"
#include "Host/Source/SoundFile.h"
#include "Kit/MemoryAudioSource.h"

namespace VL::Host
{

ReadySource SourceLoader::LoadSignal(const SignalSettings& inSignal) const
{
    ReadySource ready;
    ready.mBuffered = InterfaceRef<IBufferedAudioSource>(
        Kit::MakeRef<SignalAudioSource>(Signal(inSignal, mSettings.mRate)).Get());
    return ready;
}

Outcome<ReadySource> SourceLoader::LoadFile(const std::filesystem::path& inFile, double inFileRate,
                                            bool inTimeAltered) const
{
    ReadySource ready;
    // The comparison is exact: any difference in rate leads to the whole-file path, as does
    // altered time. Only mStream is filled in here.
    if (mSettings.mRealtime && inFileRate == mSettings.mRate.GetValue() && !inTimeAltered)
    {
        Outcome<InterfaceRef<StreamingFileSource>> stream =
            StreamingFileSource::Open(inFile, mSettings.mRate, mSettings.mBlockFrames);
        if (!stream)
        {
            return stream.GetError();
        }
        ready.mStream = *stream;
        return ready;
    }
    Outcome<SoundFile> file = SoundFile::Open(inFile);
    if (!file)
    {
        return file.GetError();
    }
    const RateConverter::Method method =
        RateConverter::Choose(file->GetSampleRate(), mSettings.mRate.GetValue(), mSettings.mConverter);
    // Offline, equal rates qualify for a window even with altered time, while a soxr conversion
    // qualifies only without it. The engine's own converters lead to Decode.
    if (!mSettings.mRealtime && (method == RateConverter::Method::kNone ||
                                 (method == RateConverter::Method::kSoxr && !inTimeAltered)))
    {
        // The file is moved into the window next, so its rate is taken first, and the fallback
        // below has to open the file again.
        const double fileRate = file->GetSampleRate();
        if (std::optional<InterfaceRef<WindowedFileSource>> windowed = WindowedFileSource::Open(
                std::move(*file), mSettings.mRate, method != RateConverter::Method::kNone))
        {
            // mWindowed and mBuffered refer to the same source, once by its own type and once by
            // the general interface.
            ready.mWindowed = *windowed;
            ready.mBuffered = InterfaceRef<IBufferedAudioSource>(windowed->Get());
            ready.mFileRate = fileRate;
            ready.mConversion = method;
            return ready;
        }
        // The header claims more than the file holds: decoded whole below.
        file = SoundFile::Open(inFile);
        if (!file)
        {
            return file.GetError();
        }
    }
    return Decode(*file, inFile, method);
}

Outcome<ReadySource> SourceLoader::Decode(SoundFile& ioFile, const std::filesystem::path& inPath,
                                          RateConverter::Method inMethod) const
{
    Outcome<SoundFile::Contents> contents = ioFile.ReadAll();
    if (!contents)
    {
        return contents.GetError();
    }
    ReadySource ready;
    if (contents->mFirstNonFiniteFrame)
    {
        ready.mWarning =
            HostError{SoundFile::DescribeNonFinite(*contents->mFirstNonFiniteFrame), inPath.string()};
    }
    Kit::PlanarAudio audio = std::move(contents->mChannels);
    if (inMethod != RateConverter::Method::kNone)
    {
        // Convert is given the rates and the converter, not inMethod, which LoadFile obtained from
        // Choose with the same three values.
        audio = RateConverter::Convert(audio, ioFile.GetSampleRate(), mSettings.mRate.GetValue(),
                                       mSettings.mConverter);
    }
    // This records the file's own rate, although the audio may by now have been converted to
    // mSettings.mRate.
    ready.mFileRate = ioFile.GetSampleRate();
    ready.mConversion = inMethod;
    auto shared = std::make_shared<const Kit::PlanarAudio>(std::move(audio));
    ready.mBuffered = InterfaceRef<IBufferedAudioSource>(
        Kit::MakeRef<Kit::MemoryAudioSource>(shared, mSettings.mRate).Get());
    return ready;
}

} // namespace VL::Host
