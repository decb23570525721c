#pragma once

namespace VL::Host
{

// Ctrl-C for a long job: after Install, SIGINT (and SIGTERM) no longer end
// the process but raise a flag that the job polls between blocks, so that it
// can stop cleanly, remove what it had begun writing and exit with 130.
class Interruption
{
public:
    static void Install();
    static bool IsRequested();
    // For tests, and for a program that runs several jobs.
    static void Request();
    static void Reset();
};

} // namespace VL::Host
