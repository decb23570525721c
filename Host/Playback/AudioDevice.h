#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

class PlaybackEngine;

// A sound card output through PortAudio whose callback pulls from a
// PlaybackEngine, and nothing else.
//
// Open, Start, Stop and the destructor on the control thread. PortAudio's
// host APIs (ALSA, JACK) write their complaints to stderr while they probe;
// those are kept quiet, so that a failure is one line from the caller.
class AudioDevice
{
public:
    struct Settings
    {
        // A device name as ListOutputs gives it, or its number; empty: the
        // default output.
        std::string mDevice;
        double mSampleRate = 48000.0;
        unsigned int mNumChannels = 2;
        unsigned int mBlockFrames = 512;
    };

    // Opens an output stream of 32-bit float frames in blocks of exactly
    // mBlockFrames. Errors name the device and what it refused: no device, a
    // name not found, too few channels, the rate, the block size.
    static Outcome<std::unique_ptr<AudioDevice>> Open(const Settings& inSettings, PlaybackEngine& ioEngine);
    // The output devices, "number: name (host API)".
    static Outcome<std::vector<std::string>> ListOutputs();

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice();

    std::optional<HostError> Start();
    // True until the engine's range ended and the device played it out.
    bool IsActive() const;
    void Stop();
    const std::string& GetName() const { return mName; }

private:
    AudioDevice() = default;

    void* mStream = nullptr; // PaStream
    std::string mName;
};

} // namespace VL::Host
