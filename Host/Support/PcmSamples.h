#pragma once

#include <cstddef>
#include <cstdint>

namespace VL::Host
{

// Interleaved integer PCM bytes to and from planar samples, in large blocks,
// for the containers whose data chunk holds plain PCM (WAV, RF64, W64,
// AIFF, CAF): the sound files read and write those bytes raw and convert
// here, one pass each way.
//
// Decode gives the floats libsndfile's normalised float read gives, to the
// bit: a 16-bit sample times 2^-15, a 24-bit one times 2^-23 (both exact),
// a 32-bit one rounded to float and then times 2^-31. Pack writes the bytes
// libsndfile's integer write gives for samples already on the grid.
struct PcmSamples
{
    enum class ByteOrder
    {
        kLittle,
        kBig
    };

    // Decode reads up to this many bytes past the last sample it converts
    // (a 24-bit sample is loaded as 32 bits): the input has that much room.
    static constexpr std::size_t kReadPadding = 1;

    // inNumFrames frames of inNumChannels interleaved samples of inBytes
    // (2, 3 or 4) bytes from inData; channel c of the data into
    // outChannels[c] from outChannels[c][0].
    static void Decode(const unsigned char* inData, unsigned int inBytes, ByteOrder inOrder,
                       unsigned int inNumChannels, std::size_t inNumFrames, float* const* outChannels);
    // The same a sample at a time: the reference of the vector paths
    // (24-bit little-endian mono and stereo, SSSE3, chosen once).
    static void DecodeScalar(const unsigned char* inData, unsigned int inBytes, ByteOrder inOrder,
                             unsigned int inNumChannels, std::size_t inNumFrames, float* const* outChannels);

    // inNumFrames samples of one channel scaled by inScale (2^15 or 2^23),
    // plus inDither[i] when inDither is not null, rounded to nearest (ties
    // to even) and clipped to [-inScale, inScale - 1]; NaN gives 0. Returns
    // through outSamples.
    static void Quantize(const float* inSamples, const double* inDither, std::size_t inNumFrames,
                         double inScale, int32_t* outSamples);
    // The same in double, one sample at a time: the reference of the
    // four-wide path.
    static void QuantizeScalar(const float* inSamples, const double* inDither, std::size_t inNumFrames,
                               double inScale, int32_t* outSamples);

    // Interleaves inNumChannels channels of quantised samples (channel c
    // from inSamples[c]) as inBytes (2 or 3) byte integers into outData,
    // inNumFrames * inNumChannels * inBytes bytes.
    static void Pack(const int32_t* const* inSamples, unsigned int inBytes, ByteOrder inOrder,
                     unsigned int inNumChannels, std::size_t inNumFrames, unsigned char* outData);
    // The same a sample at a time (the vector path's reference, as above).
    static void PackScalar(const int32_t* const* inSamples, unsigned int inBytes, ByteOrder inOrder,
                           unsigned int inNumChannels, std::size_t inNumFrames, unsigned char* outData);
};

} // namespace VL::Host
