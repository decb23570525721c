#pragma once

#include <cstdint>
#include <optional>

#include "Host/Project/Project.h"
#include "Host/Render/RenderGraph.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

struct GraphSettings
{
    unsigned int mBlockFrames = 1024;
    unsigned int mUpdateInterval = 256;
    // A realtime context (playback); otherwise offline.
    bool mRealtime = false;
    // Converts files at another rate; empty: as the project says.
    std::optional<RateConverter::Converter> mConverter{};
    // How automated gains move; empty: as the project says.
    std::optional<AutomationSmoothing> mAutomation{};
    // Meters on the main sequence's tracks, buses and master (RenderGraph::
    // mMeters); without them nothing measures the tracks' levels.
    bool mMeters = true;
};

// Turns a project into the engine's graph through the VorelFactory
// functions alone, the way an editing application would:
//
//   1. Sources, made ready by SourceLoader: offline, each file read from
//      disk in blocks as the render reaches it, converted to the session
//      rate as it is read through libsoxr (WindowedFileSource); realtime, a
//      file at the session rate streamed through the read-ahead cache
//      (StreamingFileSource). The rest decoded and brought to the session
//      rate once (RateConverter); signals computed on demand.
//   2. Per clip, leaves first, each one level deeper than its parent: a source
//      renderer (shared per source), a clip renderer (channel map, in-point,
//      constant gain), then the item: realtime (speed, varispeed) or
//      time-altered (reversed, pitch kept; offline only), with a fader for
//      gain keyframes and a balance effect for pan. A nested sequence is a
//      group built in an iteration of its own, cloned for further uses
//      (NestedInstanceCount bounds how many); a realtime graph plays a
//      time-altered clip from memory (RenderAhead).
//   3. Per clip track: its items end to end, transitions centred on their
//      cuts, silent items in the gaps and at both ends; processors in signal
//      order: effects (each made by TrackEffect with its own parameters),
//      fader, meter, sends; a panner into the layout of the bus it feeds
//      (PannerRoute).
//   4. Buses (mix tracks over inlets of what is routed to them) and the
//      master, the same processors.
//   5. The group over clip tracks, buses and master, with the delay plan
//      computed from the effects' latencies.
// VL::Initialize must have been called.
class GraphBuilder
{
public:
    // The most nested sequence instances a graph holds, counted through
    // every level (a sequence used twice inside one used three times is six
    // instances): each is built and renders every block.
    static constexpr uint64_t kMaxNestedInstances = 10000;
    // RenderGraph::mSettleFrames of what the host cannot derive a time for:
    // a plugin's state, the engine's LFE low-pass.
    static constexpr double kUnderivedSettleSeconds = 2.0;

    static Outcome<RenderGraph> Build(const Project& inProject, const GraphSettings& inSettings);
};

} // namespace VL::Host
