// The reference host's audio-file readers (WAV, FLAC, Ogg Vorbis and Opus,
// AIFF, ... through libsndfile) on arbitrary bytes, along the path a project
// takes: the loader opens the file and reads its header, the builder decodes
// it whole (converting its rate to the session's) and the graph renders a
// block; the streaming reader reads blocks at both ends. Every file is
// rendered or refused with an error that names it; none may crash, read out
// of bounds, or put a sample that is not finite into the render.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Source/SoundFile.h"
#include "VorelLibrary.h"

namespace
{

// One file per process, rewritten for every input.
const std::filesystem::path& FilePath()
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vorel-fuzz-audio-" + std::to_string(getpid()));
    return path;
}

bool IsFinite(const VL::AudioBuffer& inBlock)
{
    for (unsigned int c = 0; c < inBlock.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < inBlock.GetNumFrames(); ++i)
        {
            if (!std::isfinite(inBlock.GetChannel(c)[i]))
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    static const bool initialized = []
    {
        VL::Initialize();
        std::atexit([] { std::filesystem::remove(FilePath()); });
        return true;
    }();
    (void)initialized;

    using namespace VL::Host;
    {
        std::ofstream file(FilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(inData), static_cast<std::streamsize>(inSize));
    }

    // The streaming reader: blocks at the start and across the end.
    if (Outcome<SoundFile> sound = SoundFile::Open(FilePath()))
    {
        const unsigned int channels = sound->GetNumChannels();
        std::vector<std::vector<float>> planes(channels, std::vector<float>(512));
        std::vector<float*> pointers;
        for (std::vector<float>& plane : planes)
        {
            pointers.push_back(plane.data());
        }
        std::vector<float> interleaved;
        for (const int64_t first : {int64_t{0}, sound->GetNumFrames() - 256})
        {
            const int64_t got = sound->Read(first, pointers.data(), 512, interleaved);
            if (got < 0 || got > 512)
            {
                std::abort();
            }
            for (const std::vector<float>& plane : planes)
            {
                for (const float sample : plane)
                {
                    if (!std::isfinite(sample))
                    {
                        std::abort();
                    }
                }
            }
        }
    }

    const std::string text = R"({"rate": 48000, "sources": {"take": {"file": ")" + FilePath().string() +
                             R"("}}, "sequences": [{"name": "main", "tracks": [{"clips": [{"source": "take"}],
                                 "effects": [{"type": "lowpass", "frequency": 4000}]}]}]})";
    Outcome<Project> project = ProjectLoader::LoadText(text, FilePath().parent_path(), "fuzz.json");
    if (!project)
    {
        if (project.GetError().ToString().empty())
        {
            std::abort(); // a refusal says why
        }
        return 0;
    }
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, {.mBlockFrames = 256, .mRealtime = false});
    if (!graph)
    {
        if (graph.GetError().ToString().empty())
        {
            std::abort();
        }
        return 0;
    }
    VL::AudioBuffer block;
    block.Init(VL::GetNumChannels(graph->mLayout), 256);
    graph->mRoot->Render(VL::kTime_Zero, block, false);
    if (!IsFinite(block))
    {
        std::abort();
    }
    return 0;
}
