// vorel-play: plays a project file live through the sound card.
//
//   vorel-play PROJECT.json [--device NAME] [--block N] [--start T] [--end T]
//              [--mute TRACK]... [--stepped-automation] [--quiet]
//   vorel-play --list-devices
//
// The graph renders in a realtime context with read-ahead; the device's
// callback pulls blocks from its root and does nothing else. A one-line
// transport on stderr shows the position, the callback's load and the
// underruns. Keys, when stdin is a terminal: space pauses and resumes, q
// stops, m mutes or unmutes the --mute tracks, c and 1 to 9 switch the
// multicam clips' camera.
//
// Exit status: 0 played to the end (or stopped with q), 2 bad input, an
// audio device that refuses or a fault while playing (one line on stderr),
// 1 an internal failure,
// 128 + the signal when one ended playback (130 for Ctrl-C).

#include <string>

#include <CLI/CLI.hpp>

#include "Common/CommandLine.h"
#include "Common/Player.h"
#include "Vorel.h"

using namespace VL;
using namespace VL::Host;

int main(int argc, char** argv)
{
    Player::Options options;
    bool listDevices = false;
    CLI::App app{"Plays a Vorel project file live through the sound card.", "vorel-play"};
    app.add_option("project", options.mProject,
                   "Project file (JSON, see docs/project-format.md); - reads standard input");
    app.add_option("--device", options.mDevice, "Output device, by name or number (see --list-devices)");
    app.add_option("--block", options.mBlock, "Frames per callback")
        ->check(CLI::Range(Player::kMinBlock, Player::kMaxBlock));
    app.add_option("--start", options.mStart, "Where playback starts (seconds or H:MM:SS.frac)");
    app.add_option("--end", options.mEnd, "Where it ends (seconds or H:MM:SS.frac)");
    app.add_option("--mute", options.mMutes, "Mute a track or bus (repeatable; the m key toggles them)");
    app.add_flag("--stepped-automation", options.mSteppedAutomation,
                 "Automated gains hold one value per update interval instead of moving sample by sample; "
                 "overrides the project's \"automation\"");
    app.add_flag("-q,--quiet", options.mQuiet, "No transport line and no summary");
    app.add_flag("--list-devices", listDevices, "List the output devices on stdout");
    app.set_version_flag("--version", std::string("vorel-play ") + VL::GetVersion());
    return CommandLine::Main(app, argc, argv,
                             [&]
                             {
                                 if (listDevices)
                                 {
                                     return Player::ListDevices("vorel-play");
                                 }
                                 if (options.mProject.empty())
                                 {
                                     return CommandLine::Fail("vorel-play", {"a project file is needed",
                                                                             "vorel-play PROJECT.json"});
                                 }
                                 return Player::Play(options, "vorel-play");
                             });
}
