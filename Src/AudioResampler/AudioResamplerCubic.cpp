/*
 * Resamples by blending four neighbouring input frames with weights looked up by the fractional
 * position. Constructors and destructors count the live instances; the first fills the shared
 * table and the last clears it, so its contents are only meaningful while an instance exists.
 * Process leaves the stepping to StepBlock and supplies the computation of one output frame.
 */
#include "AudioResampler/AudioResamplerCubic.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "AudioBuffer/AudioBuffer.h"

namespace VL
{

namespace
{
// The count orders the table's build before any use by the instance that
// saw it reach 1; other instances exist only after that constructor ran.
std::atomic<int32_t> sInstanceCount{0};
float sTable[AudioResamplerCubic::kTableRows * 4] = {};

void BuildTable()
{
    float t = 0.0f;
    for (unsigned int row = 0; row < 1024; ++row)
    {
        const float t2 = t * t;
        const float u = t2 * t2 * 0.5f;
        float* w = sTable + 4 * row;
        w[0] = t2 - u - t / 2.0f;
        w[1] = 1.0f - 2.5f * t2 + 3.0f * u;
        w[2] = 2.0f * t2 + t / 2.0f - 3.0f * u;
        w[3] = u - t2 / 2.0f;
        // The step is 1/1024, a power of two, so the running sum stays exact in float: row 512
        // gets exactly 0.5.
        t += 0.0009765625f;
    }
    std::copy(sTable, sTable + 4, sTable + 4 * 1024);
}
} // namespace

AudioResamplerCubic::AudioResamplerCubic()
{
    // fetch_add returns the old count, hence the + 1: a second instance sees 2 and leaves the
    // table alone.
    if (sInstanceCount.fetch_add(1) + 1 == 1)
    {
        BuildTable();
    }
}

AudioResamplerCubic::~AudioResamplerCubic()
{
    if (sInstanceCount.fetch_sub(1) - 1 < 1)
    {
        sInstanceCount.store(0);
        std::fill(std::begin(sTable), std::end(sTable), 0.0f);
    }
}

const float* AudioResamplerCubic::GetTable() noexcept
{
    return sTable;
}

int32_t AudioResamplerCubic::GetInstanceCount() noexcept
{
    return sInstanceCount.load();
}

void AudioResamplerCubic::Process(const AudioBuffer& inInput, AudioBuffer& outOutput,
                                  unsigned int inInputFrames, unsigned int inOutputFrames)
{
    const unsigned int channels = mNumChannels;
    const float* history = mHistory.data();
    StepBlock(inInput, outOutput, inInputFrames, inOutputFrames,
              [&](unsigned int inFrame, long long inX0, double inFraction)
              {
                  // Truncates to a table row without rounding: a fraction of 0.3 gives 307.2 and
                  // so row 307. The mask keeps the row within 0 to 1023.
                  const int row = static_cast<int>(inFraction * 1024.0) & 1023;
                  const float* w = sTable + 4 * row;
                  for (unsigned int channel = 0; channel < channels; ++channel)
                  {
                      const float* input = inInput.GetChannel(channel);
                      float tap[4];
                      // From position 1 on, all four taps lie in this block. At -1 they are
                      // indices -2, -1, 0 and 1: history rows 1 and 0, then input frames 0 and 1.
                      if (inX0 >= 1)
                      {
                          tap[0] = input[inX0 - 1];
                          tap[1] = input[inX0];
                          tap[2] = input[inX0 + 1];
                          tap[3] = input[inX0 + 2];
                      }
                      else
                      {
                          // Taps before the block come from the history: index -j is row j - 1.
                          for (int k = 0; k < 4; ++k)
                          {
                              const long long index = inX0 - 1 + k;
                              tap[k] = index >= 0 ? input[index] : history[(-index - 1) * channels + channel];
                          }
                      }
                      outOutput.GetChannel(channel)[inFrame] =
                          tap[0] * w[0] + tap[1] * w[1] + tap[2] * w[2] + tap[3] * w[3];
                  }
              });
}

} // namespace VL
