#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include <CLI/CLI.hpp>

#include "Host/Project/Project.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Project/TimeCode.h"
#include "Host/Source/PooledFile.h"
#include "Host/Support/HostError.h"
#include "VorelTypes.h"

namespace VL::Host
{

// What the host's programs share on their command line: the exit statuses of
// a bad input and of an internal failure, the error line, the --start and
// --end times, and the run of main around parsing.
class CommandLine
{
public:
    static constexpr int kExitBadInput = 2;
    static constexpr int kExitFailure = 1;

    // The one line of a bad input, "inProgram: error: what, where", on
    // stderr; returns kExitBadInput.
    static int Fail(const std::string& inProgram, const HostError& inError)
    {
        std::fprintf(stderr, "%s: error: %s\n", inProgram.c_str(), inError.ToString().c_str());
        return kExitBadInput;
    }

    // A time code, or plain seconds with an exponent or leading zeros, as
    // numbers go; empty for anything else.
    static std::optional<TickTime> ParseTime(const std::string& inText)
    {
        if (std::optional<TickTime> time = TimeCode::Parse(inText))
        {
            return time;
        }
        try
        {
            std::size_t used = 0;
            const double seconds = std::stod(inText, &used);
            return used == inText.size() ? TimeCode::FromSeconds(seconds) : std::nullopt;
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }

    // The project at inPath; "-" reads it from standard input, its relative
    // file names then starting from the current folder.
    static Outcome<Project> LoadProject(const std::string& inPath)
    {
        if (inPath != "-")
        {
            return ProjectLoader::LoadFile(inPath);
        }
        const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        return ProjectLoader::LoadText(text, std::filesystem::current_path(), "standard input");
    }

    // The checked range of inProject's main sequence that --start and --end
    // give (empty texts: its start and its end); an unreadable time names
    // its option.
    static Outcome<TimeRange> ParseRange(const Project& inProject, const std::string& inStart,
                                         const std::string& inEnd)
    {
        TimeRange range(kTime_Zero, inProject.GetMainSequence().mDuration);
        for (const auto& [text, time, name] :
             {std::tuple{&inStart, &range.mStart, "--start"}, std::tuple{&inEnd, &range.mEnd, "--end"}})
        {
            if (!text->empty())
            {
                const std::optional<TickTime> parsed = ParseTime(*text);
                if (!parsed)
                {
                    return HostError{"not a time: '" + *text + "'; " + TimeCode::kAcceptedForms, name};
                }
                *time = *parsed;
            }
        }
        if (std::optional<HostError> error = ProjectLoader::CheckRange(inProject, range.mStart, range.mEnd))
        {
            return *error;
        }
        return range;
    }

    // Parses argv into ioApp and returns inRun's status. Help and version
    // end as CLI11 ends them; a parse error is one line on stderr and
    // kExitBadInput. An exception out of inRun is one line too: memory or
    // the system failing the job is kExitBadInput like every other failure,
    // anything else is an internal fault, kExitFailure.
    template <class Run>
    static int Main(CLI::App& ioApp, int argc, char** argv, Run&& inRun)
    {
        const std::string name = ioApp.get_name();
        try
        {
            ioApp.parse(argc, argv);
        }
        catch (const CLI::CallForHelp& help)
        {
            return ioApp.exit(help);
        }
        catch (const CLI::CallForVersion& version)
        {
            return ioApp.exit(version);
        }
        catch (const CLI::ParseError& error)
        {
            std::fprintf(stderr, "%s: error: %s, see --help\n", name.c_str(), error.what());
            return kExitBadInput;
        }
        // A render may read more files than the usual soft limit allows
        // open; past the hard limit the files share a bounded pool.
        PooledFile::RaiseOpenFileLimit();
        try
        {
            return inRun();
        }
        catch (const std::bad_alloc&)
        {
            std::fprintf(stderr, "%s: error: not enough memory for this job\n", name.c_str());
            return kExitBadInput;
        }
        catch (const std::system_error& error)
        {
            // Also std::filesystem::filesystem_error, which names its paths.
            std::fprintf(stderr, "%s: error: %s\n", name.c_str(), error.what());
            return kExitBadInput;
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s: error: internal fault (%s), please report it\n", name.c_str(),
                         error.what());
            return kExitFailure;
        }
        catch (...)
        {
            std::fprintf(stderr, "%s: error: internal fault (unknown exception), please report it\n",
                         name.c_str());
            return kExitFailure;
        }
    }
};

} // namespace VL::Host
