#include "EndToEnd/ToolRun.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VL::Test
{

namespace
{

// inProgram's command line, made before the fork: between fork and exec
// the child of a threaded program may not allocate (another thread may have
// held the allocator's lock at the fork, and the child would wait forever).
class ChildCommand
{
public:
    ChildCommand(const std::filesystem::path& inProgram, const std::vector<std::string>& inArguments)
        : mArguments{inProgram.string()}
    {
        mArguments.insert(mArguments.end(), inArguments.begin(), inArguments.end());
        for (std::string& argument : mArguments)
        {
            mPointers.push_back(argument.data());
        }
        mPointers.push_back(nullptr);
    }

    // In the child: the program in place of this process.
    [[noreturn]] void Exec() const
    {
        execv(mPointers[0], mPointers.data());
        _exit(127);
    }

private:
    std::vector<std::string> mArguments;
    std::vector<char*> mPointers;
};

int ExitStatus(pid_t inChild)
{
    int status = 0;
    waitpid(inChild, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ToolResult RunTool(const std::filesystem::path& inProgram, const std::vector<std::string>& inArguments,
                   const std::filesystem::path& inFolder, int inInterruptAfterMs, int inSignal,
                   const ToolStreams& inStreams, std::size_t inMemoryLimit)
{
    // Closed on exec: a program started at the same time from another
    // thread must not hold this one's stderr open.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return {};
    }
    const ChildCommand command(inProgram, inArguments);
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // The program starts with every signal at its default, as from a shell.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGHUP, SIGINT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2})
        {
            std::signal(signal, SIG_DFL);
        }
        if (inMemoryLimit > 0)
        {
            const rlimit limit{inMemoryLimit, inMemoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (chdir(inFolder.c_str()) != 0)
        {
            _exit(127);
        }
        const int input = open(inStreams.mInput.empty() ? "/dev/null" : inStreams.mInput.c_str(), O_RDONLY);
        dup2(input, STDIN_FILENO);
        if (!inStreams.mOutput.empty())
        {
            const int output = open(inStreams.mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
        }
        command.Exec();
    }
    close(pipeEnds[1]);
    std::thread interrupter;
    if (inInterruptAfterMs >= 0)
    {
        interrupter = std::thread(
            [child, inInterruptAfterMs, inSignal]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(inInterruptAfterMs));
                kill(child, inSignal);
            });
    }
    ToolResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    {
        result.mError.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    result.mStatus = ExitStatus(child);
    if (interrupter.joinable())
    {
        interrupter.join();
    }
    return result;
}

ToolResult RunToolOnTerminal(const std::filesystem::path& inProgram,
                             const std::vector<std::string>& inArguments,
                             const std::filesystem::path& inFolder)
{
    int terminal = -1;
    const ChildCommand command(inProgram, inArguments);
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
    {
        return {};
    }
    if (child == 0)
    {
        if (chdir(inFolder.c_str()) != 0)
        {
            _exit(127);
        }
        command.Exec();
    }
    ToolResult result;
    char buffer[4096];
    // Ends with EIO once the program has closed its side.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
    {
        result.mError.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    result.mStatus = ExitStatus(child);
    return result;
}

} // namespace VL::Test
