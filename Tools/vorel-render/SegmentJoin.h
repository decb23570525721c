#pragma once

namespace VL::Host
{

struct RenderOptions;

// --join PART...: the parts of one render (--segment K/N for every K), checked
// to belong together and to meet bit for bit, written in order as one
// render writes its output.
class SegmentJoin
{
public:
    // Returns the exit status; every failure is one line on stderr.
    static int Run(const RenderOptions& inOptions);
};

} // namespace VL::Host
