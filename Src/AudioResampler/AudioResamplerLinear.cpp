/*
 * Interpolates on a straight line between the two input frames around each output position.
 * StepBlock walks the positions, and the lambda fetches both frames per channel, from the history
 * where they precede the block.
 */
#include "AudioResampler/AudioResamplerLinear.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL
{

void AudioResamplerLinear::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                   unsigned int inInputFrames, unsigned int inOutputFrames)
{
    const unsigned int channels = mNumChannels;
    const float* history = mHistory.data();
    StepBlock(inInput, outOutput, inInputFrames, inOutputFrames,
              [&](unsigned int inFrame, long long inX0, double inFraction)
              {
                  for (unsigned int channel = 0; channel < channels; ++channel)
                  {
                      const float* input = inInput.GetChannel(channel);
                      float a;
                      float b;
                      // History row 0 is the frame just before the block and row 1 the one before
                      // that, interleaved by channel. Position -2 needs both rows; position -1
                      // spans the seam between row 0 and input frame 0.
                      if (inX0 <= -2)
                      {
                          a = history[channels + channel];
                          b = history[channel];
                      }
                      else if (inX0 == -1)
                      {
                          a = history[channel];
                          b = input[0];
                      }
                      else
                      {
                          a = input[inX0];
                          b = input[inX0 + 1];
                      }
                      // The difference is taken in float, the rest in double with one final
                      // rounding; a fraction of 0 returns a unchanged.
                      const float difference = b - a;
                      outOutput.GetChannel(channel)[inFrame] = static_cast<float>(
                          static_cast<double>(a) + static_cast<double>(difference) * inFraction);
                  }
              });
}

} // namespace VL
