/*
 * Holds a complete project as JSON text compiled into the program, so it can be had without
 * reading a file.
 */
#include "Host/Project/DemoProject.h"

namespace VL::Host
{

// The view points at a string literal, which lives as long as the program, so callers may keep it
// without copying.
std::string_view DemoProject::GetText()
{
    // The raw string ends at the first closing parenthesis followed by a quote, so the JSON must
    // not contain that pair. Sources, the nested sequence, the bus and the main sequence are
    // referred to by name, so a rename has to be made at both ends. Clip times inside "phrase"
    // count from its own start: "pong" at 0.5 sounds at 3.5 and 8.5 seconds in "main". The
    // limiter's 5 ms look-ahead is 240 frames at this rate.
    return R"({
  "version": 1,
  "rate": 48000,
  "layout": "stereo",
  "sources": {
    "low": {"signal": "sine", "frequency": 220, "amplitude": 0.3, "duration": 8, "channels": 2},
    "high": {"signal": "sine", "frequency": 330, "amplitude": 0.3, "duration": 8, "channels": 2},
    "sweep": {"signal": "sweep", "frequency": 100, "end_frequency": 6000, "amplitude": 0.25, "duration": 4},
    "hiss": {"signal": "noise", "amplitude": 0.9, "duration": 2, "channels": 2, "seed": 7},
    "ping": {"signal": "sine", "frequency": 880, "amplitude": 0.4, "duration": 0.25},
    "pong": {"signal": "sine", "frequency": 1320, "amplitude": 0.4, "duration": 0.25}
  },
  "sequences": [
    {"name": "main",
     "duration": 12,
     "tracks": [
       {"name": "Pad",
        "clips": [{"source": "low", "position": 0, "duration": 6},
                  {"source": "high", "position": 6, "duration": 6}],
        "transitions": [{"after": 0, "duration": 2, "curve": "equal-power"}],
        "gain": [{"time": 0, "value": 0}, {"time": 2, "value": 1, "interpolation": "hold"},
                 {"time": 10, "value": 1}, {"time": 12, "value": 0}],
        "pan": [{"time": 0, "value": -0.8}, {"time": 12, "value": 0.8}]},
       {"name": "Sweep",
        "clips": [{"source": "sweep", "position": 1}],
        "effects": [{"type": "lowpass", "frequency": 3000, "q": 0.7}],
        "sends": [{"to": "Room", "level": 0.5}]},
       {"name": "Phrase",
        "clips": [{"sequence": "phrase", "position": 3},
                  {"sequence": "phrase", "position": 8, "gain": 0.7}]},
       {"name": "Hiss",
        "clips": [{"source": "hiss", "position": 9.5, "duration": 1.5}],
        "effects": [{"type": "highpass", "frequency": 2000},
                    {"type": "limiter", "ceiling_db": -12, "release_ms": 40, "lookahead_ms": 5}],
        "gain": 0.8}],
     "buses": [
       {"name": "Room",
        "effects": [{"type": "highpass", "frequency": 400}, {"type": "peaking", "frequency": 2500, "q": 1.5, "gain_db": 6}],
        "pan": 0.3}],
     "master": {"gain": 0.9}},
    {"name": "phrase",
     "tracks": [
       {"name": "Blips",
        "clips": [{"source": "ping", "position": 0}, {"source": "pong", "position": 0.5}]}]}
  ],
  "main": "main"
}
)";
}

} // namespace VL::Host
