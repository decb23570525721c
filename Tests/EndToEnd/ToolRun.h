#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace VL::Test
{

// What a run of a program gave: its exit status (128 + n when a signal n
// ended it) and everything it wrote to stderr.
struct ToolResult
{
    int mStatus = -1;
    std::string mError;
};

// Where a program's standard input comes from and its standard output goes
// (paths relative to the folder it runs in); empty: /dev/null and the
// test's own standard output.
struct ToolStreams
{
    std::filesystem::path mInput;
    std::filesystem::path mOutput;
};

// Runs inProgram with inArguments in the folder inFolder and waits for it.
// With inInterruptAfterMs >= 0 it sends inSignal (SIGINT unless given) after
// that many milliseconds; with inMemoryLimit > 0 the program may map at most
// that many bytes (RLIMIT_AS). Threads may run programs at the same time.
ToolResult RunTool(const std::filesystem::path& inProgram, const std::vector<std::string>& inArguments,
                   const std::filesystem::path& inFolder, int inInterruptAfterMs = -1, int inSignal = SIGINT,
                   const ToolStreams& inStreams = {}, std::size_t inMemoryLimit = 0);

// Runs inProgram as a person at a terminal does: its standard input, output
// and error on a terminal of its own. mError is everything it showed there.
ToolResult RunToolOnTerminal(const std::filesystem::path& inProgram,
                             const std::vector<std::string>& inArguments,
                             const std::filesystem::path& inFolder);

} // namespace VL::Test
