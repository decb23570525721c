/*
 * Converts between interleaved PCM bytes and planar samples. On the way in, Decode turns bytes
 * straight into floats; on the way out, Quantize makes clipped integers of one channel at a time
 * and Pack interleaves them into bytes. Decode, Quantize and Pack each let a vector loop do as
 * many leading frames as it can, then hand the rest to their scalar twin with the pointers moved
 * on. The scalar decoding and packing turn the run-time byte width, byte order and channel count
 * into template arguments once per call, so that the inner loops do not test them per sample.
 */
#include "Host/Support/PcmSamples.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace VL::Host
{

namespace
{

using ByteOrder = PcmSamples::ByteOrder;

// Reads one sample from an address of any alignment, hence memcpy. The 3-byte case loads four
// bytes, which is why the input needs kReadPadding after its last sample. The swaps assume a
// little-endian host.
template <unsigned int Bytes, ByteOrder Order>
inline float DecodeOne(const unsigned char* inData)
{
    if constexpr (Bytes == 2)
    {
        uint16_t bits;
        std::memcpy(&bits, inData, sizeof bits);
        if constexpr (Order == ByteOrder::kBig)
        {
            bits = __builtin_bswap16(bits);
        }
        // The signed cast must come before the conversion to float: 0x8000 then gives -32768 and
        // so -1.0, not +1.0.
        return static_cast<float>(static_cast<int16_t>(bits)) * 0x1.0p-15f;
    }
    else
    {
        // A 24-bit sample goes to the top of 32 bits (its low byte the next
        // sample's, shifted or masked away); as float it is exact.
        uint32_t bits;
        std::memcpy(&bits, inData, sizeof bits);
        if constexpr (Order == ByteOrder::kBig)
        {
            bits = __builtin_bswap32(bits);
            if constexpr (Bytes == 3)
            {
                // Bytes 12 34 56 and a following xx are 0x123456xx after the swap; the mask leaves
                // 0x12345600, so the neighbour cannot disturb the value.
                bits &= 0xFFFFFF00u;
            }
        }
        else if constexpr (Bytes == 3)
        {
            // Bytes 56 34 12 and a following xx load as 0xxx123456; the shift drops xx and leaves
            // 0x12345600, with the sign bit at the top.
            bits <<= 8;
        }
        // The 24-bit value 1 stands here as 256, and 256 times 2^-31 is 2^-23, so one factor
        // serves both widths. The largest 32-bit sample rounds up to 2^31 as float and gives
        // exactly 1.0.
        return static_cast<float>(static_cast<int32_t>(bits)) * 0x1.0p-31f;
    }
}

// Takes the channel count at compile time, so the inner loop has a fixed length and the sample
// offsets a constant stride; outChannels must hold at least Channels pointers.
template <unsigned int Bytes, ByteOrder Order, unsigned int Channels>
void DecodeFixed(const unsigned char* inData, std::size_t inNumFrames, float* const* outChannels)
{
    float* out[Channels];
    for (unsigned int c = 0; c < Channels; ++c)
    {
        out[c] = outChannels[c];
    }
    for (std::size_t i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int c = 0; c < Channels; ++c)
        {
            out[c][i] = DecodeOne<Bytes, Order>(inData + (i * Channels + c) * Bytes);
        }
    }
}

template <unsigned int Bytes, ByteOrder Order>
void DecodeAny(const unsigned char* inData, unsigned int inNumChannels, std::size_t inNumFrames,
               float* const* outChannels)
{
    switch (inNumChannels)
    {
    case 1:
        DecodeFixed<Bytes, Order, 1>(inData, inNumFrames, outChannels);
        return;
    case 2:
        DecodeFixed<Bytes, Order, 2>(inData, inNumFrames, outChannels);
        return;
    default:
        break;
    }
    // With more than two channels the data is walked once per channel, a whole frame at a step:
    // for three 24-bit channels the stride is 9 and channel 1 starts at byte 3.
    const std::size_t stride = static_cast<std::size_t>(inNumChannels) * Bytes;
    for (unsigned int c = 0; c < inNumChannels; ++c)
    {
        const unsigned char* in = inData + static_cast<std::size_t>(c) * Bytes;
        float* out = outChannels[c];
        for (std::size_t i = 0; i < inNumFrames; ++i)
        {
            out[i] = DecodeOne<Bytes, Order>(in + i * stride);
        }
    }
}

// A sample's bytes in the file's order, in the low Bytes bytes of the
// result as memory holds them.
template <unsigned int Bytes, ByteOrder Order>
inline uint32_t FileBytes(int32_t inSample)
{
    // Unsigned, so that the shifts below are plain bit moves. For a negative sample the bytes
    // above the low Bytes are sign extension, which does not belong in the file.
    const uint32_t bits = static_cast<uint32_t>(inSample);
    if constexpr (Order == ByteOrder::kLittle)
    {
        return bits;
    }
    else
    {
        // The shift pushes the unwanted high bytes out before the swap: 24-bit 0x123456 becomes
        // 0x12345600 and then 0x00563412, which lies in memory as 12 34 56 00.
        return __builtin_bswap32(bits << (8 * (4 - Bytes)));
    }
}

// Channels 0 stands for a count known only at run time, taken from inNumChannels; otherwise the
// template argument is used and inNumChannels is ignored.
template <unsigned int Bytes, ByteOrder Order, unsigned int Channels>
void PackFixed(const int32_t* const* inSamples, unsigned int inNumChannels, std::size_t inNumFrames,
               unsigned char* outData)
{
    const unsigned int channels = Channels != 0 ? Channels : inNumChannels;
    const std::size_t count = inNumFrames * channels;
    if (count == 0)
    {
        return;
    }
    // Frame by frame, each sample stored as four bytes: the byte past it
    // is the next sample's first, which its own store sets (the last
    // sample goes byte by byte).
    std::size_t j = 0;
    // Samples must be stored in rising address order, because each four-byte store spills into the
    // place of the next sample, which then overwrites the spill.
    for (std::size_t i = 0; i < inNumFrames; ++i)
    {
        for (unsigned int c = 0; c < channels; ++c, ++j)
        {
            const uint32_t bytes = FileBytes<Bytes, Order>(inSamples[c][i]);
            // A four-byte store ends within the next sample for both widths: at 2 bytes it covers
            // that sample entirely, at 3 bytes only its first byte. The last sample has no such
            // neighbour, and a full store there would run past outData.
            if (j + 1 < count)
            {
                std::memcpy(outData + j * Bytes, &bytes, sizeof bytes);
            }
            else
            {
                for (unsigned int b = 0; b < Bytes; ++b)
                {
                    // Takes bytes from the low end up, the same order in which the four-byte store
                    // lays them out.
                    outData[j * Bytes + b] = static_cast<unsigned char>(bytes >> (8 * b));
                }
            }
        }
    }
}

template <unsigned int Bytes, ByteOrder Order>
void PackAny(const int32_t* const* inSamples, unsigned int inNumChannels, std::size_t inNumFrames,
             unsigned char* outData)
{
    switch (inNumChannels)
    {
    case 1:
        return PackFixed<Bytes, Order, 1>(inSamples, inNumChannels, inNumFrames, outData);
    case 2:
        return PackFixed<Bytes, Order, 2>(inSamples, inNumChannels, inNumFrames, outData);
    default:
        return PackFixed<Bytes, Order, 0>(inSamples, inNumChannels, inNumFrames, outData);
    }
}

// Four frames at a time for 24-bit little-endian mono and stereo, the
// commonest plain PCM: a byte shuffle puts each sample at the top of a
// 32-bit lane (SSSE3), the rest as the scalar loops do it. Each returns the
// frames it did; the scalar loops do the rest. The loads and stores reach a
// few bytes past the frames done, never past the data.
#if defined(__x86_64__) || defined(__i386__)
#define VOREL_PCM_SSSE3 1

// Handles one channel or, for any other count, two, so callers must limit the count first. The
// target attribute lets this function use SSSE3 whatever the build's baseline, so it may run only
// after HasSsse3 has said yes. The result is a multiple of four frames, possibly 0.
__attribute__((target("ssse3"))) std::size_t DecodeInt24SSSE3(const unsigned char* inData,
                                                              unsigned int inNumChannels,
                                                              std::size_t inNumFrames,
                                                              float* const* outChannels)
{
    // An index of -1 writes a zero byte. Each lane thus gets a zero low byte under the three bytes
    // of its sample, the same 0x12345600 form that DecodeOne builds.
    const __m128i top = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128 unit = _mm_set1_ps(0x1.0p-31f);
    std::size_t i = 0;
    if (inNumChannels == 1)
    {
        float* out = outChannels[0];
        // Each load takes 16 bytes but uses 12. Four remaining samples are 12 bytes and five are
        // 15, so six (18 bytes) are needed to keep the load inside the data.
        for (; i + 6 <= inNumFrames; i += 4)
        {
            const __m128i samples =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inData + i * 3)), top);
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(samples), unit));
        }
        return i;
    }
    float* left = outChannels[0];
    float* right = outChannels[1];
    // The second load starts at byte 12 and ends at byte 28; four stereo frames are only 24 bytes,
    // while five are 30.
    for (; i + 5 <= inNumFrames; i += 4)
    {
        const unsigned char* in = inData + i * 6;
        const __m128 first = _mm_mul_ps(
            _mm_cvtepi32_ps(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), top)),
            unit);
        const __m128 second =
            _mm_mul_ps(_mm_cvtepi32_ps(
                           _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), top)),
                       unit);
        // The two vectors hold L0 R0 L1 R1 and L2 R2 L3 R3; the even lanes of both make L0 L1 L2
        // L3, and the odd lanes on the next line the right channel.
        _mm_storeu_ps(left + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return i;
}

// The inverse of DecodeInt24SSSE3, with the same limits on channels and processor. Each store
// writes 12 bytes of samples and 4 zero bytes after them, so the frames it leaves undone must be
// packed afterwards, not before.
__attribute__((target("ssse3"))) std::size_t PackInt24SSSE3(const int32_t* const* inSamples,
                                                            unsigned int inNumChannels,
                                                            std::size_t inNumFrames, unsigned char* outData)
{
    // Keeps the low three bytes of each lane and drops the fourth, which is only sign extension in
    // a sample clipped to 24 bits.
    const __m128i low = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0;
    if (inNumChannels == 1)
    {
        const int32_t* in = inSamples[0];
        // The 16-byte store reaches into the sixth sample from i, so six must remain; the zeros it
        // puts in the fifth and sixth are overwritten by the next round or by the scalar rest.
        for (; i + 6 <= inNumFrames; i += 4)
        {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outData + i * 3), _mm_shuffle_epi8(samples, low));
        }
        return i;
    }
    const int32_t* left = inSamples[0];
    const int32_t* right = inSamples[1];
    for (; i + 5 <= inNumFrames; i += 4)
    {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        unsigned char* out = outData + i * 6;
        // Interleaving the low halves gives L0 R0 L1 R1. This store's four trailing zeros fall on
        // bytes 12 to 15, which the store of the high halves then fills with L2 and the start of
        // R2.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_unpacklo_epi32(l, r), low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12),
                         _mm_shuffle_epi8(_mm_unpackhi_epi32(l, r), low));
    }
    return i;
}

// The processor is asked at the first call; the static keeps the answer, and C++ makes its
// initialisation safe across threads.
bool HasSsse3()
{
    static const bool kHas = __builtin_cpu_supports("ssse3");
    return kHas;
}
#endif

// To nearest, ties to even, as std::nearbyint in the default rounding mode:
// adding and taking away 1.5 x 2^52 leaves no fraction for any |x| below
// 2^51 (larger values clip either way; NaN stays NaN).
constexpr double kShifter = 6755399441055744.0;

// Rounds first and clips second, so that the final cast only sees values int32_t can hold;
// converting an out-of-range double is undefined. With a scale of 32768, a sample of 1.0 arrives
// as 32768 and leaves as 32767, while -1.0 stays -32768.
inline int32_t QuantizeOne(double inScaled, double inScale)
{
    // The sum has no bits left for a fraction, so the addition itself rounds: 2.5 gives 2 and 3.5
    // gives 4. Compiler options that let floating-point terms be regrouped would cancel the two
    // steps and lose the rounding.
    double rounded = (inScaled + kShifter) - kShifter;
    // NaN fails the first comparison, as any comparison with it does, and is then told apart from
    // a low value by being unequal to itself.
    rounded = rounded > -inScale ? rounded : (rounded != rounded ? 0.0 : -inScale);
    rounded = inScale - 1.0 < rounded ? inScale - 1.0 : rounded;
    return static_cast<int32_t>(rounded);
}

} // namespace

void PcmSamples::Decode(const unsigned char* inData, unsigned int inBytes, ByteOrder inOrder,
                        unsigned int inNumChannels, std::size_t inNumFrames, float* const* outChannels)
{
#if defined(VOREL_PCM_SSSE3)
    if (inBytes == 3 && inOrder == ByteOrder::kLittle && inNumChannels <= 2 && HasSsse3())
    {
        // For 10 mono frames the vector loop runs at 0 and 4 and returns 8; the scalar call then
        // converts the last 2 from byte 24 into outChannels[0] + 8.
        const std::size_t done = DecodeInt24SSSE3(inData, inNumChannels, inNumFrames, outChannels);
        // The second pointer is null for mono, where the scalar path uses only the first.
        float* rest[2] = {outChannels[0] + done, inNumChannels == 2 ? outChannels[1] + done : nullptr};
        return DecodeScalar(inData + done * 3 * inNumChannels, inBytes, inOrder, inNumChannels,
                            inNumFrames - done, rest);
    }
#endif
    DecodeScalar(inData, inBytes, inOrder, inNumChannels, inNumFrames, outChannels);
}

// Picks the template instance for the width and byte order. A width other than 2 or 3 is read as 4
// bytes.
void PcmSamples::DecodeScalar(const unsigned char* inData, unsigned int inBytes, ByteOrder inOrder,
                              unsigned int inNumChannels, std::size_t inNumFrames, float* const* outChannels)
{
    const bool little = inOrder == ByteOrder::kLittle;
    switch (inBytes)
    {
    case 2:
        return little ? DecodeAny<2, ByteOrder::kLittle>(inData, inNumChannels, inNumFrames, outChannels)
                      : DecodeAny<2, ByteOrder::kBig>(inData, inNumChannels, inNumFrames, outChannels);
    case 3:
        return little ? DecodeAny<3, ByteOrder::kLittle>(inData, inNumChannels, inNumFrames, outChannels)
                      : DecodeAny<3, ByteOrder::kBig>(inData, inNumChannels, inNumFrames, outChannels);
    default:
        return little ? DecodeAny<4, ByteOrder::kLittle>(inData, inNumChannels, inNumFrames, outChannels)
                      : DecodeAny<4, ByteOrder::kBig>(inData, inNumChannels, inNumFrames, outChannels);
    }
}

void PcmSamples::Quantize(const float* inSamples, const double* inDither, std::size_t inNumFrames,
                          double inScale, int32_t* outSamples)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Dither is in double, and adding it in float could round the sum before the rounding to an
    // integer, so only undithered input takes this path.
    if (inDither == nullptr)
    {
        // Without dither the product with a power of two is exact in float
        // and the conversion rounds to nearest, ties to even: the integers
        // of the double path, four at a time. The bounds are integers, so
        // clipping before the rounding clips as after it.
        const __m128 scale = _mm_set1_ps(static_cast<float>(inScale));
        const __m128 low = _mm_set1_ps(static_cast<float>(-inScale));
        // Both bounds are exact in float: even 2^23 - 1 fits its 24 significant bits.
        const __m128 high = _mm_set1_ps(static_cast<float>(inScale - 1.0));
        for (; i + 4 <= inNumFrames; i += 4)
        {
            __m128 scaled = _mm_mul_ps(_mm_loadu_ps(inSamples + i), scale);
            // The comparison yields an all-zero mask for NaN. Without this step _mm_max_ps would
            // return its second operand for NaN, and the result would be -inScale instead of 0.
            scaled = _mm_and_ps(scaled, _mm_cmpeq_ps(scaled, scaled)); // NaN: 0
            scaled = _mm_min_ps(_mm_max_ps(scaled, low), high);
            // This conversion follows the thread's SSE rounding mode, so it matches QuantizeOne
            // while that mode is the default, to nearest even.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outSamples + i), _mm_cvtps_epi32(scaled));
        }
    }
#endif
    // Takes the up to three samples left over, or the whole block when there is dither or no SSE2;
    // a null inDither must stay null, since it selects the loop.
    QuantizeScalar(inSamples + i, inDither != nullptr ? inDither + i : nullptr, inNumFrames - i, inScale,
                   outSamples + i);
}

void PcmSamples::QuantizeScalar(const float* inSamples, const double* inDither, std::size_t inNumFrames,
                                double inScale, int32_t* outSamples)
{
    // Two loops without a branch inside, which the compiler keeps in vector
    // lanes.
    if (inDither == nullptr)
    {
        for (std::size_t i = 0; i < inNumFrames; ++i)
        {
            outSamples[i] = QuantizeOne(static_cast<double>(inSamples[i]) * inScale, inScale);
        }
        return;
    }
    for (std::size_t i = 0; i < inNumFrames; ++i)
    {
        // The dither joins after the scaling, so its unit is one step of the output integer: 0.5
        // means half a step at either bit depth.
        outSamples[i] = QuantizeOne(static_cast<double>(inSamples[i]) * inScale + inDither[i], inScale);
    }
}

// Samples must already lie in the range of inBytes, as Quantize leaves them with the matching
// scale: the bytes above that width are dropped without clipping.
void PcmSamples::Pack(const int32_t* const* inSamples, unsigned int inBytes, ByteOrder inOrder,
                      unsigned int inNumChannels, std::size_t inNumFrames, unsigned char* outData)
{
#if defined(VOREL_PCM_SSSE3)
    if (inBytes == 3 && inOrder == ByteOrder::kLittle && inNumChannels <= 2 && HasSsse3())
    {
        // For 9 stereo frames the vector loop returns 8 and has left zeros in bytes 48 to 51; the
        // scalar call below starts at byte 48 and replaces them with the ninth frame.
        const std::size_t done = PackInt24SSSE3(inSamples, inNumChannels, inNumFrames, outData);
        const int32_t* rest[2] = {inSamples[0] + done, inNumChannels == 2 ? inSamples[1] + done : nullptr};
        return PackScalar(rest, inBytes, inOrder, inNumChannels, inNumFrames - done,
                          outData + done * 3 * inNumChannels);
    }
#endif
    PackScalar(inSamples, inBytes, inOrder, inNumChannels, inNumFrames, outData);
}

// A width other than 2 is packed as 3 bytes; unlike DecodeScalar, there is no 4-byte case.
void PcmSamples::PackScalar(const int32_t* const* inSamples, unsigned int inBytes, ByteOrder inOrder,
                            unsigned int inNumChannels, std::size_t inNumFrames, unsigned char* outData)
{
    const bool little = inOrder == ByteOrder::kLittle;
    if (inBytes == 2)
    {
        return little ? PackAny<2, ByteOrder::kLittle>(inSamples, inNumChannels, inNumFrames, outData)
                      : PackAny<2, ByteOrder::kBig>(inSamples, inNumChannels, inNumFrames, outData);
    }
    return little ? PackAny<3, ByteOrder::kLittle>(inSamples, inNumChannels, inNumFrames, outData)
                  : PackAny<3, ByteOrder::kBig>(inSamples, inNumChannels, inNumFrames, outData);
}

} // namespace VL::Host
