#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Host/Project/Project.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

// Reads a project file (JSON; the format is described in
// docs/project-format.md, its schema in docs/project.schema.json) into the
// checked, resolved project model. Every error is one HostError:
//   - JSON syntax: the parser's message, at "line L, column C";
//   - a value of the wrong type or range, or an unknown field: at the JSON
//     pointer of the value ("/sequences/0/tracks/2/gain");
//   - an unknown effect, layout, signal, curve or name: the same;
//   - a missing or unreadable audio file: at its path;
//   - nested sequences that contain themselves: at the pointer of the clip
//     that closes the circle; buses routed in a circle: at the pointer of a
//     bus on it, the one the circle is named through.
// Audio files are opened to learn their length, rate and channels.
class ProjectLoader
{
public:
    // The deepest nesting of sequences a project may have, the main sequence
    // counted: the graph is built, and every block rendered, one sequence
    // inside the other, on the stack.
    static constexpr std::size_t kMaxNestingDepth = 100;

    static Outcome<Project> LoadFile(const std::filesystem::path& inPath);
    // inBaseFolder resolves relative file names; inName is used in messages.
    static Outcome<Project> LoadText(std::string_view inText, const std::filesystem::path& inBaseFolder,
                                     const std::string& inName);

    // The range [inStart, inEnd) must lie within the main sequence and not be
    // empty.
    static std::optional<HostError> CheckRange(const Project& inProject, const TickTime& inStart,
                                               const TickTime& inEnd);
};

} // namespace VL::Host
