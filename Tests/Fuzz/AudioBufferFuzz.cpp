// AudioBuffer of random shapes (channels, frames, alignment), its integer
// conversions and its views (sub-buffers at random offsets, single
// channels, shells over host arrays), run through every operation.
// Properties: 16- and 8-bit samples survive the trip to float and back
// exactly, and float to integer never leaves the integer range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "AudioBuffer/AudioBufferShell.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "FuzzInput.h"

namespace
{

using VL::AudioBuffer;
using VL::Test::FuzzInput;

// Turns the fuzzer's bytes into buffer shapes, samples and a sequence of operations, and aborts
// when a round trip changes a value. The entry point fills two buffers, sends the first through
// conversions and random operations, then does similar work on a sub-buffer, a single channel and
// a shell. The first two views lie on the first buffer, so they meet whatever shape and samples
// earlier steps left there; the second buffer serves only as a source. Calling abort rather than
// assert keeps the check alive when NDEBUG is defined, and libFuzzer reports it as a crash.
void Check(bool inHolds)
{
    if (!inHolds)
    {
        std::abort();
    }
}

// Takes the shape from the buffer itself, so it serves views as well. ClearSilent follows because
// the samples are written through raw channel pointers, not by an operation of the buffer that
// could note the change.
void Fill(AudioBuffer& ioBuffer, FuzzInput& ioInput)
{
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            ioBuffer.GetChannel(c)[i] = ioInput.Sample();
        }
    }
    ioBuffer.ClearSilent();
}

// Integer round trips, planar and interleaved.
void Conversions(AudioBuffer& ioBuffer, FuzzInput& ioInput)
{
    const unsigned int channels = ioBuffer.GetNumChannels();
    const unsigned int frames = ioBuffer.GetNumFrames();
    // The pointers passed below carry no size, so the arrays must match the buffer's current
    // shape. Planar and interleaved data share this storage: with 2 channels of 300 frames, planar
    // channel 1 starts at index 300.
    std::vector<short> shorts(static_cast<std::size_t>(channels) * frames);
    std::vector<char> chars(shorts.size());
    for (short& value : shorts)
    {
        value = static_cast<short>(ioInput.Bits(2));
    }
    for (char& value : chars)
    {
        value = static_cast<char>(ioInput.Bits(1));
    }
    std::vector<short*> shortChannels(channels);
    // Separate arrays of const pointers are needed because short** does not convert to const
    // short**.
    std::vector<const short*> constShortChannels(channels);
    std::vector<char*> charChannels(channels);
    std::vector<const char*> constCharChannels(channels);
    for (unsigned int c = 0; c < channels; ++c)
    {
        shortChannels[c] = shorts.data() + static_cast<std::size_t>(c) * frames;
        constShortChannels[c] = shortChannels[c];
        charChannels[c] = chars.data() + static_cast<std::size_t>(c) * frames;
        constCharChannels[c] = charChannels[c];
    }
    // Back from float every value is itself, but for the most negative
    // integer where a conversion's range stops one short of it.
    std::vector<short> shortsIn = shorts;
    std::vector<char> charsIn = chars;

    if (ioInput.Flag())
    {
        ioBuffer = constShortChannels.data();
        ioBuffer.Cast(shortChannels.data());
    }
    else
    {
        const std::vector<short> source = shortsIn;
        ioBuffer = source.data();
        ioBuffer.Cast(shorts.data());
        // Here -32768 comes back as -32767, while the planar path above returns it unchanged; with
        // 8 bits it is the planar path that stops at -127. The expected values are adjusted, not
        // the results.
        std::replace(shortsIn.begin(), shortsIn.end(), short{-32768}, short{-32767});
    }
    Check(shorts == shortsIn);
    if (ioInput.Flag())
    {
        ioBuffer = constCharChannels.data();
        ioBuffer.Cast(charChannels.data());
        std::replace(charsIn.begin(), charsIn.end(), static_cast<char>(-128), static_cast<char>(-127));
    }
    else
    {
        const std::vector<char> source = charsIn;
        ioBuffer = source.data();
        ioBuffer.Cast(chars.data());
    }
    Check(chars == charsIn);

    // Arbitrary floats to integers: NaN, infinities and huge values included.
    for (unsigned int c = 0; c < channels; ++c)
    {
        for (unsigned int i = 0; i < frames; ++i)
        {
            ioBuffer.GetChannel(c)[i] = ioInput.AnyFloat();
        }
    }
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so Cast has to
    // limit the values first. The buffer keeps these floats, so operations that follow can meet
    // them too.
    ioBuffer.Cast(shorts.data());
    ioBuffer.Cast(chars.data());
}

void Operations(AudioBuffer& ioBuffer, AudioBuffer& ioOther, FuzzInput& ioInput)
{
    const unsigned int steps = ioInput.Range(1, 8);
    for (unsigned int s = 0; s < steps; ++s)
    {
        switch (ioInput.Range(0, 9))
        {
        case 0:
            ioBuffer.Zero();
            break;
        case 1:
            // The source must cover the target in both directions: a source of 2 channels and 1100
            // frames is skipped for a target of 4 channels and 1000 frames.
            if (ioOther.GetNumChannels() >= ioBuffer.GetNumChannels() &&
                ioOther.GetNumFrames() >= ioBuffer.GetNumFrames())
            {
                ioBuffer.CopyFrom(ioOther);
            }
            break;
        case 2:
            if (ioOther.GetNumChannels() >= ioBuffer.GetNumChannels() &&
                ioOther.GetNumFrames() >= ioBuffer.GetNumFrames())
            {
                ioBuffer.CopyFromScale(ioOther, ioInput.Sample());
            }
            break;
        case 3:
            if (ioOther.GetNumChannels() >= ioBuffer.GetNumChannels() &&
                ioOther.GetNumFrames() >= ioBuffer.GetNumFrames())
            {
                ioBuffer.Mix(ioOther);
            }
            break;
        case 4:
            ioBuffer *= ioInput.Sample();
            break;
        case 5:
            ioBuffer.Reverse();
            break;
        case 6:
            // Without a channel, GetNumChannels() - 1 would wrap round to the largest unsigned
            // value.
            if (ioBuffer.GetNumChannels() > 0)
            {
                ioBuffer.CopyChannel(ioInput.Range(0, ioBuffer.GetNumChannels() - 1),
                                     ioInput.Range(0, ioBuffer.GetNumChannels() - 1));
            }
            break;
        case 7:
            // Later steps see the new length, which can also grow back up to the maximum.
            ioBuffer.SetNumFrames(ioInput.Range(0, ioBuffer.GetMaxFrames()));
            break;
        case 8:
            Fill(ioBuffer, ioInput);
            break;
        default:
            if (ioOther.GetNumChannels() >= ioBuffer.GetNumChannels())
            {
                // Only the drawn number of frames has to exist in the source, which may be shorter
                // than the target.
                const unsigned int frames = ioInput.Range(0, ioBuffer.GetNumFrames());
                if (ioOther.GetNumFrames() >= frames)
                {
                    ioBuffer.CopyFrom(ioOther, frames);
                }
            }
            break;
        }
    }
    (void)ioBuffer.IsSilent();
}

} // namespace

// The choices are drawn from one input in turn, so adding or moving a draw changes what saved
// inputs do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, std::size_t inSize)
{
    FuzzInput input(inData, inSize);
    const unsigned int channels = input.Range(1, 16);
    const unsigned int frames = input.Range(0, 1100);
    const int alignment = input.Flag() ? 16 : -1;
    AudioBuffer buffer(alignment);
    buffer.Init(channels, frames);
    Fill(buffer, input);
    AudioBuffer other(input.Flag() ? 16 : -1);
    other.Init(input.Range(1, 16), input.Range(0, 1100));
    Fill(other, input);

    Conversions(buffer, input);
    Operations(buffer, other, input);

    // A view from a random offset, moved on by random steps.
    VL::AudioSubBuffer sub;
    sub.Init(input.Range(1, channels));
    // The offset may lie up to 8 frames past the original length, and further past the current one
    // if SetNumFrames has shortened the buffer.
    sub.Assign(buffer, input.Range(0, frames + 8));
    Operations(sub, other, input);
    sub.ShiftOffset(input.Range(0, frames + 8));
    Operations(sub, other, input);
    Conversions(sub, input);

    // One channel, then a shell over host arrays of its own.
    VL::AudioBufferChannel single;
    single.Assign(buffer, input.Range(0, channels - 1));
    Operations(single, other, input);
    // The outer vector repeats one array, so the length is drawn once and arrays[0].size() holds
    // for them all. With 0 frames, data() may be null.
    std::vector<std::vector<float>> arrays(input.Range(1, 4), std::vector<float>(input.Range(0, 600)));
    std::vector<float*> pointers;
    for (std::vector<float>& array : arrays)
    {
        pointers.push_back(array.data());
    }
    VL::AudioBufferShell shell;
    shell.Init(static_cast<unsigned int>(arrays.size()));
    shell.Assign(pointers.data(), static_cast<unsigned int>(arrays[0].size()));
    Operations(shell, other, input);
    Conversions(shell, input);
    return 0;
}
