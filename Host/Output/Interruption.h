#pragma once

#include <string>

namespace VL::Host
{

// Signals for a long job. After Install, every signal whose default is to end
// the process (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1, USR2, ...) first
// removes the temporary files that are registered here, then ends the
// process as that signal, so the shell sees 128 + its number. Only INT and
// TERM while a job polls (a Polled scope lives) end nothing: they raise a
// flag that the job reads between blocks, so that it can stop cleanly and
// exit with GetExitStatus(). Loading and building, which do not poll, stop
// at once.
class Interruption
{
public:
    // While one lives, INT and TERM are requests that IsRequested returns.
    class Polled
    {
    public:
        Polled();
        ~Polled();
        Polled(const Polled&) = delete;
        Polled& operator=(const Polled&) = delete;
    };

    static void Install();
    static bool IsRequested();
    // 128 + the signal asked for (130 after Request).
    static int GetExitStatus();
    // For tests, and for a program that runs several jobs.
    static void Request();
    static void Reset();

    // A temporary file that a terminating signal removes; returns the slot
    // to give back, or -1 when every slot is taken (the file is then not
    // removed by a signal). Paths longer than the slot are not registered.
    static int AddTemporaryFile(const std::string& inPath);
    static void RemoveTemporaryFile(int inSlot);
};

} // namespace VL::Host
