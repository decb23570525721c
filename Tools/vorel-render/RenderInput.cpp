/*
 * Gathers what a render needs before it starts: project, range and output format. Load takes the
 * steps in order and returns the first error, so the later checks can rely on a loaded project and
 * a valid range. InputFiles feeds the check that keeps the output and the picture from overwriting
 * what is being read.
 */
#include "RenderInput.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "Common/CommandLine.h"
#include "Host/Output/OutputSafety.h"
#include "Host/Project/DemoProject.h"
#include "Host/Project/ProjectLoader.h"
#include "RenderOptions.h"
#include "RenderTargets.h"

namespace VL::Host
{

std::vector<std::filesystem::path> RenderInput::InputFiles(const Project& inProject)
{
    std::vector<std::filesystem::path> inputs;
    // A project without a file of its own adds none to the list.
    if (!inProject.mFile.empty())
    {
        inputs.push_back(inProject.mFile);
    }
    for (const SourceSpec& source : inProject.mSources)
    {
        // Only sources of the file kind have a path to protect.
        if (source.mKind == SourceSpec::Kind::kFile)
        {
            inputs.push_back(source.mFile);
        }
    }
    return inputs;
}

Outcome<RenderInput> RenderInput::Load(const RenderOptions& inOptions, const RenderTargets& inTargets)
{
    RenderInput input;
    // Without a project argument the built-in text is loaded instead of a file.
    input.mDemo = inOptions.mProject.empty();
    Outcome<Project> project = input.mDemo
                                   ? ProjectLoader::LoadText(DemoProject::GetText(), ".", "the demo project")
                                   : CommandLine::LoadProject(inOptions.mProject);
    if (!project)
    {
        return project.GetError();
    }
    input.mProject = std::move(*project);
    const Outcome<TimeRange> range =
        CommandLine::ParseRange(input.mProject, inOptions.mStart, inOptions.mEnd);
    if (!range)
    {
        return range.GetError();
    }
    input.mRange = *range;
    // Only the default demo output gets its directory made; one the user names is left as it is. A
    // failure is not reported at this point.
    if (inTargets.mDemoDefaults)
    {
        std::error_code ignored;
        std::filesystem::create_directories(inTargets.mOutput.parent_path(), ignored);
    }
    if (std::optional<HostError> error = OutputSafety::CheckOutput(
            inTargets.mOutput, inTargets.mPicture, InputFiles(input.mProject), "an input file"))
    {
        return *error;
    }
    // A segment's part holds floats; --join writes the output's format.
    const Outcome<OutputFormat> format =
        inOptions.mSegment.empty()
            ? inOptions.ChooseFormat(inTargets.mOutput)
            : Outcome<OutputFormat>(OutputFormat{FileType::kWav, SampleFormat::kFloat, DitherMode::kNone});
    if (!format)
    {
        return format.GetError();
    }
    input.mFormat = *format;
    // The format is checked against the project's rate and channel count, so this has to follow
    // the load. mFormatGiven passes on whether --format was on the command line.
    if (std::optional<HostError> error = input.mFormat.Check(
            input.mProject.mSampleRate, GetNumChannels(input.mProject.mLayout), inOptions.mFormatGiven))
    {
        return *error;
    }
    if (std::optional<HostError> error = OutputSafety::CheckPicture(inTargets.mPicture, inTargets.mOutput))
    {
        return *error;
    }
    return input;
}

} // namespace VL::Host
