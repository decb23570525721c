/*
 * Opens a PortAudio output stream whose callback has a PlaybackEngine fill each buffer, and lists
 * the machine's outputs. Open initialises PortAudio, finds the device, checks its channels and
 * rate, then opens the stream; Start sets the callback running, and the callback's return value
 * ends the stream once the engine reports completion. The stream holds a bare pointer to the
 * engine, so the engine must outlive the device. A successful Open hands its PortAudio
 * initialisation to the device, whose destructor ends it after closing the stream.
 */
#include "Host/Playback/AudioDevice.h"

#include <cstdio>

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include "Host/Playback/PlaybackEngine.h"

namespace VL::Host
{

namespace
{

// Sends stderr to /dev/null while it lives: the host APIs' own messages.
class QuietStderr
{
public:
    // dup keeps a second descriptor for the real stderr, without which the destructor could not
    // bring it back; if dup or open fails, stderr stays as it is. The descriptor belongs to the
    // whole process, so messages from other threads vanish too while an instance lives: keep its
    // scope to single PortAudio calls.
    QuietStderr()
    {
        std::fflush(stderr);
        mSaved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (mSaved >= 0 && null >= 0)
        {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0)
        {
            close(null);
        }
    }
    ~QuietStderr()
    {
        if (mSaved >= 0)
        {
            dup2(mSaved, STDERR_FILENO);
            close(mSaved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int mSaved = -1;
};

// PortAudio is initialised once per open device and terminated with it.
class Library
{
public:
    Library()
    {
        QuietStderr quiet;
        mError = Pa_Initialize();
    }
    ~Library()
    {
        // Pa_Terminate must pair with a successful Pa_Initialize, so a failed one is not undone.
        if (mError == paNoError && !mKept)
        {
            Pa_Terminate();
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    PaError GetError() const { return mError; }
    // The device took it over.
    void Keep() { mKept = true; }

private:
    PaError mError = paNoError;
    bool mKept = false;
};

std::string Describe(PaDeviceIndex inDevice)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(inDevice);
    return info != nullptr ? info->name : "device " + std::to_string(inDevice);
}

// Runs on PortAudio's thread. paComplete lets the buffers already handed over play out before the
// stream goes inactive, where paAbort would drop them.
int Callback(const void*, void* outBuffer, unsigned long inFrames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags inFlags, void* inEngine)
{
    PlaybackEngine& engine = *static_cast<PlaybackEngine*>(inEngine);
    const bool underflow = (inFlags & paOutputUnderflow) != 0;
    return engine.Pull(static_cast<float*>(outBuffer), static_cast<unsigned int>(inFrames), underflow) ==
                   PlaybackEngine::Pulled::kComplete
               ? paComplete
               : paContinue;
}

// An empty name takes the default output. Otherwise the first device with output channels whose
// exact name or index matches wins, so "3" picks device 3 unless a lower-numbered output is itself
// named "3".
Outcome<PaDeviceIndex> FindOutput(const std::string& inName)
{
    if (inName.empty())
    {
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice)
        {
            return HostError{"no audio output device", "the default device"};
        }
        return device;
    }
    // A negative count is a PortAudio error code; the loop then does not run.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex d = 0; d < count; ++d)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info != nullptr && info->maxOutputChannels > 0 &&
            (inName == info->name || inName == std::to_string(d)))
        {
            return d;
        }
    }
    return HostError{"no audio output device '" + inName + "'",
                     count > 0 ? "see --list-devices" : "this machine has no audio device"};
}

} // namespace

Outcome<std::unique_ptr<AudioDevice>> AudioDevice::Open(const Settings& inSettings, PlaybackEngine& ioEngine)
{
    Library library;
    if (library.GetError() != paNoError)
    {
        return HostError{std::string("the audio system does not start: ") +
                             Pa_GetErrorText(library.GetError()),
                         "PortAudio"};
    }
    const Outcome<PaDeviceIndex> device = FindOutput(inSettings.mDevice);
    if (!device)
    {
        return device.GetError();
    }
    const std::string name = Describe(*device);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(*device);
    if (info->maxOutputChannels < static_cast<int>(inSettings.mNumChannels))
    {
        return HostError{"audio device '" + name + "' has " + std::to_string(info->maxOutputChannels) +
                             " output channels, the project needs " + std::to_string(inSettings.mNumChannels),
                         ""};
    }
    PaStreamParameters output{};
    output.device = *device;
    // Must equal the engine's GetNumChannels(): Pull writes that many samples per frame into a
    // buffer PortAudio sizes by this count.
    output.channelCount = static_cast<int>(inSettings.mNumChannels);
    // Without paNonInterleaved the callback gets one interleaved array, the layout Pull writes.
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultLowOutputLatency;
    // For messages only: 44100.5 would read as 44100, while the stream gets the full value.
    const long long rate = static_cast<long long>(inSettings.mSampleRate);
    {
        QuietStderr quiet;
        // Asked before opening so that a refused rate gets its own message. The block size is no
        // part of this query, so it can first be refused by Pa_OpenStream.
        const PaError supported = Pa_IsFormatSupported(nullptr, &output, inSettings.mSampleRate);
        if (supported != paFormatIsSupported)
        {
            return HostError{"audio device '" + name + "' refuses " + std::to_string(rate) + " Hz with " +
                                 std::to_string(inSettings.mNumChannels) + " channels (" +
                                 Pa_GetErrorText(supported) + ")",
                             ""};
        }
    }
    std::unique_ptr<AudioDevice> opened(new AudioDevice());
    opened->mName = name;
    PaError error = paNoError;
    {
        QuietStderr quiet;
        error = Pa_OpenStream(&opened->mStream, nullptr, &output, inSettings.mSampleRate,
                              inSettings.mBlockFrames, paClipOff, &Callback, &ioEngine);
    }
    if (error != paNoError)
    {
        return HostError{"audio device '" + name + "' refuses blocks of " +
                             std::to_string(inSettings.mBlockFrames) + " frames at " + std::to_string(rate) +
                             " Hz (" + Pa_GetErrorText(error) + ")",
                         ""};
    }
    // From here the device's destructor makes the matching Pa_Terminate call. Without this,
    // library would shut PortAudio down on return, under the open stream.
    library.Keep();
    return opened;
}

Outcome<std::vector<std::string>> AudioDevice::ListOutputs()
{
    Library library;
    if (library.GetError() != paNoError)
    {
        return HostError{std::string("the audio system does not start: ") +
                             Pa_GetErrorText(library.GetError()),
                         "PortAudio"};
    }
    std::vector<std::string> outputs;
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info != nullptr && info->maxOutputChannels > 0)
        {
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            // Builds a string of its own because PortAudio's info structures do not outlast the
            // Pa_Terminate that library makes on return.
            outputs.push_back(std::to_string(d) + ": " + info->name + " (" +
                              (api != nullptr ? api->name : "?") + ")");
        }
    }
    return outputs;
}

AudioDevice::~AudioDevice()
{
    if (mStream != nullptr)
    {
        // Abort drops queued buffers instead of waiting for them to play. The stream must be
        // closed before Pa_Terminate.
        Pa_AbortStream(mStream);
        Pa_CloseStream(mStream);
    }
    Pa_Terminate();
}

std::optional<HostError> AudioDevice::Start()
{
    PaError error = paNoError;
    {
        QuietStderr quiet;
        error = Pa_StartStream(mStream);
    }
    if (error != paNoError)
    {
        return HostError{"audio device '" + mName + "' does not start (" + Pa_GetErrorText(error) + ")", ""};
    }
    return std::nullopt;
}

bool AudioDevice::IsActive() const
{
    // Error codes are negative and so count as not active.
    return Pa_IsStreamActive(mStream) == 1;
}

void AudioDevice::Stop()
{
    // A stream ended by paComplete is inactive but not yet stopped, so it still gets
    // Pa_StopStream. One never started, or already stopped, is left alone.
    if (Pa_IsStreamStopped(mStream) == 0)
    {
        Pa_StopStream(mStream);
    }
}

} // namespace VL::Host
