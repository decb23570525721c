// The reference host's project loader on arbitrary text: every input is
// loaded or refused with an error naming where; a project that loads is
// built into a graph (files it names do not exist here) and renders a block.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "VorelLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    static const bool initialized = []
    {
        VL::Initialize();
        return true;
    }();
    (void)initialized;

    using namespace VL::Host;
    const std::string_view text(reinterpret_cast<const char*>(inData), inSize);
    Outcome<Project> project = ProjectLoader::LoadText(text, "/nonexistent-fuzz-folder", "fuzz.json");
    if (!project)
    {
        if (project.GetError().ToString().empty())
        {
            std::abort(); // a refusal says why
        }
        return 0;
    }
    (void)ProjectLoader::CheckRange(*project, VL::kTime_Zero, VL::TickTime::FromSeconds(1.0));
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, {.mBlockFrames = 256, .mRealtime = false});
    if (graph)
    {
        VL::AudioBuffer block;
        block.Init(VL::GetNumChannels(graph->mLayout), 256);
        graph->mRoot->Render(VL::kTime_Zero, block, false);
    }
    return 0;
}
