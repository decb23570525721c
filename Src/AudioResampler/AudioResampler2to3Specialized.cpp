/*
 * Raises the rate by 3/2 with one fixed filter per output phase; StepBlock tracks the position and
 * the lambda only picks the filter.
 */
#include "AudioResampler/AudioResampler2to3Specialized.h"

namespace VL
{

void AudioResampler2to3Specialized::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                            int inInputFrames, unsigned int inOutputFrames)
{
    StepBlock(inInput, outOutput, inInputFrames, inOutputFrames,
              [](long long inPhase, const auto& inDot)
              {
                  // Each output frame advances two thirds of an input frame, so from 0 the phases
                  // run 0, 2, 1 and repeat; default takes phase 2.
                  switch (inPhase)
                  {
                  case 0:
                      return inDot(Detail::kPhaseIdentity);
                  case 1:
                      return inDot(Detail::kPhaseThird);
                  default:
                      return inDot(Detail::kPhaseTwoThirds);
                  }
              });
}

} // namespace VL
