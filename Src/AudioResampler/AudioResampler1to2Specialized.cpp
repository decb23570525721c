#include "AudioResampler/AudioResampler1to2Specialized.h"

namespace VL
{

void AudioResampler1to2Specialized::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                            int inInputFrames, unsigned int inOutputFrames)
{
    // Whole input frames take the identity phase, half frames the half phase.
    StepBlock(inInput, outOutput, inInputFrames, inOutputFrames,
              [](long long inPhase, const auto& inDot)
              { return inPhase == 0 ? inDot(Detail::kPhaseIdentity) : inDot(Detail::kPhaseHalf); });
}

} // namespace VL
