#pragma once

#include <string>
#include <vector>

namespace VL::Host
{

// Plays a project live through the sound card, for vorel-play and for
// vorel-render --play alike. The graph renders in a realtime context with
// read-ahead; the device's callback pulls blocks from its root and does
// nothing else. A one-line transport on stderr shows the position, the
// callback's load and the underruns; keys, when stdin is a terminal: space
// pauses and resumes, q stops, m mutes or unmutes the --mute tracks, c and 1
// to 9 switch the multicam clips' camera. At the end, a summary on stderr.
class Player
{
public:
    // The blocks a device is asked for, in frames.
    static constexpr unsigned int kMinBlock = 16;
    static constexpr unsigned int kMaxBlock = 8192;
    static constexpr unsigned int kDefaultBlock = 512;

    struct Options
    {
        std::string mProject; // a path, or "-" for standard input
        std::string mDevice;  // empty: the default device
        unsigned int mBlock = kDefaultBlock;
        std::string mStart;
        std::string mEnd;
        std::vector<std::string> mMutes;
        bool mSteppedAutomation = false; // otherwise as the project says
        bool mQuiet = false;
    };

    // Plays inOptions.mProject from start to end, or until q or Ctrl-C.
    // inProgram names the program in its lines ("vorel-play: error: ...").
    // Returns the exit status: 0 played to the end or stopped with q, 2 a bad
    // input, a device that refuses or a fault while playing (one line on
    // stderr), 130 interrupted.
    static int Play(const Options& inOptions, const std::string& inProgram);
    // The output devices on stdout, one a line, for --device. Returns the
    // exit status.
    static int ListDevices(const std::string& inProgram);
};

} // namespace VL::Host
