/*
 * Checks how AudioBuffer lays out its channels in one block, when its silent flag changes, which
 * frames copies, mixes, gains and reversals touch, and how samples convert to and from integers.
 * Several tests fill a buffer with a ramp whose values name their channel and frame, run an
 * operation and compare exact floats, so a single misplaced sample shows. Length and capacity are
 * distinct here: a buffer shortened by SetNumFrames still holds samples past its length, and tests
 * look at those too. Where a broken contract should be reported and survived, a ContractCapture
 * must exist before the call; without one the call throws.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "Basalt/ContractViolation.h"
#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

// As an integer, an address can be reduced modulo an alignment and compared with a computed
// position.
std::uintptr_t Address(const void* inPointer)
{
    return reinterpret_cast<std::uintptr_t>(inPointer);
}

// Channel k, frame i -> inBase + 100k + i (exact in float for these sizes).
void FillRamp(AudioBuffer& ioBuffer, float inBase = 1.0f)
{
    // Runs to the capacity, not the current length, and writes through the channel pointers, which
    // leaves the silent flag as it was. Tests use this to put audible samples into a buffer that
    // still reports silence.
    for (unsigned int k = 0; k < ioBuffer.GetNumChannels(); ++k)
    {
        for (unsigned int i = 0; i < ioBuffer.GetMaxFrames(); ++i)
        {
            ioBuffer.GetChannel(k)[i] = inBase + static_cast<float>(100 * k + i);
        }
    }
}

// Takes a snapshot up to the capacity, so a comparison also covers frames past the current length.
// The vector is a copy and stays valid as a "before" state when the buffer is changed later.
std::vector<float> Samples(const AudioBuffer& inBuffer, unsigned int inChannel)
{
    const float* samples = inBuffer.GetChannel(inChannel);
    return std::vector<float>(samples, samples + inBuffer.GetMaxFrames());
}

TEST(AudioBufferLayoutTest, InitOfTwoBy100GivesAlignedChannels108FloatsApart)
{
    AudioBuffer buffer;
    buffer.Init(2, 100);
    EXPECT_EQ(buffer.GetNumChannels(), 2u);
    EXPECT_EQ(buffer.GetNumFrames(), 100u);
    EXPECT_EQ(buffer.GetMaxFrames(), 100u);
    EXPECT_FALSE(buffer.IsSilent());
    EXPECT_TRUE(buffer.IsAligned());
    EXPECT_EQ(Address(buffer.GetChannel(0)) % 16, 0u);
    EXPECT_EQ(Address(buffer.GetChannel(1)) % 16, 0u);
    // With 16 byte alignment, 4 floats, the distance is 4 + 100 + 4 = 108 floats. That is 432
    // bytes, a multiple of 16, so rounding each start down does not alter it.
    EXPECT_EQ(buffer.GetChannel(1) - buffer.GetChannel(0), 108);
}

TEST(AudioBufferLayoutTest, ChannelsStartWhereTheBlockFormulaPutsThem)
{
    struct Case
    {
        int mAlignmentBytes;
        unsigned int mChannels;
        unsigned int mFrames;
    };
    const Case cases[] = {{16, 2, 100},
                          {16, 3, 7},
                          {16, 6, 1024},
                          {16, 1, 0},
                          {16, 5, 13},
                          {32, 2, 100},
                          {32, 3, 5},
                          {4, 2, 100},
                          {8, 3, 9},
                          // Alignments that are not powers of two.
                          {12, 2, 10},
                          {24, 3, 7},
                          {20, 4, 33},
                          {48, 2, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.mAlignmentBytes << " bytes, " << c.mChannels << " x " << c.mFrames);
        AudioBuffer buffer(c.mAlignmentBytes);
        buffer.Init(c.mChannels, c.mFrames);
        // The flag tells whether the alignment is a multiple of 16 bytes, not whether the
        // requested alignment was met: 32 and 48 report true, while 4, 8, 12, 20 and 24 report
        // false although their channels sit where asked.
        EXPECT_EQ(buffer.IsAligned(), c.mAlignmentBytes % 16 == 0);
        // The block starts with the pointer table; channel k sits at
        // block + 4 (A - 1 + 2N + (A + F + 4) k) bytes, aligned down to 4A.
        const std::uintptr_t block = Address(buffer.GetChannels());
        // The alignment in floats, the unit the formula counts in.
        const std::uintptr_t a = static_cast<std::uintptr_t>(c.mAlignmentBytes / 4);
        for (unsigned int k = 0; k < c.mChannels; ++k)
        {
            // The term 2N is the pointer table, one 8 byte pointer or two floats per channel. For
            // 12 bytes and 2 x 10, a is 3, so the starts before rounding are block + 24 and block
            // + 24 + 68 = block + 92. The remainder is subtracted rather than masked off because
            // 12 is not a power of two.
            const std::uintptr_t start = block + 4 * (a - 1 + 2 * c.mChannels + (a + c.mFrames + 4) * k);
            EXPECT_EQ(Address(buffer.GetChannel(k)), start - start % (4 * a)) << "channel " << k;
            EXPECT_EQ(Address(buffer.GetChannel(k)) % c.mAlignmentBytes, 0u) << "channel " << k;
        }
        // Rounding down takes at most a - 1 floats off the start, which is just what the formula
        // adds, so channel 0 can touch the end of the pointer table but never overlap it.
        EXPECT_GE(Address(buffer.GetChannel(0)), Address(buffer.GetChannels() + c.mChannels));
        // Every sample and the 4 floats of slack behind each channel are ours.
        for (unsigned int k = 0; k < c.mChannels; ++k)
        {
            // In the case of zero frames this still writes the four floats of slack, so reading
            // sample 0 below finds a defined value.
            for (unsigned int i = 0; i < c.mFrames + 4; ++i)
            {
                buffer.GetChannel(k)[i] = static_cast<float>(k);
            }
        }
        for (unsigned int k = 0; k < c.mChannels; ++k)
        {
            // Read back only after all channels are written, so a channel that reached back into
            // an earlier one's first sample would show.
            EXPECT_EQ(buffer.GetChannel(k)[0], static_cast<float>(k));
        }
    }
}

TEST(AudioBufferLayoutTest, ReInitKeepsTheSilentFlagAndRecomputesAlignment)
{
    AudioBuffer buffer;
    buffer.Init(1, 8);
    buffer.Zero();
    // The length is shortened first so that the 33 expected below can only come from the second
    // Init, which resets the length but not the silent flag.
    buffer.SetNumFrames(5);
    buffer.Init(4, 33);
    EXPECT_TRUE(buffer.IsSilent());
    EXPECT_EQ(buffer.GetNumChannels(), 4u);
    EXPECT_EQ(buffer.GetNumFrames(), 33u);
    EXPECT_TRUE(buffer.IsAligned());

    // The constructor takes bytes while GetAlignment answers in floats, so -4 comes back as -1.
    // Such a buffer still allocates and owns its memory; it just never reports itself aligned.
    AudioBuffer unaligned(-4);
    EXPECT_EQ(unaligned.GetAlignment(), -1);
    EXPECT_FALSE(unaligned.IsAligned());
    unaligned.Init(2, 10);
    EXPECT_FALSE(unaligned.IsAligned());
    EXPECT_TRUE(unaligned.OwnsMemory());
    // Passing false as the second argument does not make the buffer a borrower, which is why the
    // tests below need a subclass.
    EXPECT_TRUE(AudioBuffer(16, false).OwnsMemory());
}

// A buffer that does not own its memory, as only a subclass can make one.
class BorrowingBuffer : public AudioBuffer
{
public:
    // Runs after the base constructor, so the flag is already cleared when a test first calls
    // Init.
    BorrowingBuffer() { mOwnsMemory = false; }
};

TEST(AudioBufferLayoutTest, InitWithoutOwnershipReportsAndReallocatesAnyway)
{
    // Must be alive before Init: it takes the report and lets the call go on to allocate. The next
    // test makes the same mistake without it and gets an exception.
    VL::Test::ContractCapture capture;
    BorrowingBuffer buffer;
    buffer.Init(2, 16);
    EXPECT_TRUE(capture.HasSingle("mOwnsMemory == true", "Src/AudioBuffer/AudioBuffer", 107));
    ASSERT_NE(buffer.GetChannels(), nullptr);
    EXPECT_EQ(buffer.GetNumFrames(), 16u);
    // The last sample of the last channel, so the new storage has to cover the whole 2 x 16 shape.
    buffer.GetChannel(1)[15] = 1.0f;
}

TEST(AudioBufferLayoutTest, InitWithoutOwnershipAndNoHookThrows)
{
    BorrowingBuffer buffer;
    try
    {
        buffer.Init(1, 4);
        // Reached only when Init returns normally, so a contract that stopped being enforced
        // cannot pass unnoticed.
        FAIL() << "no exception";
    }
    catch (const Basalt::ContractViolation& e)
    {
        EXPECT_EQ(e.GetMessage(), VL::Test::kInputContractMessage);
    }
}

// In the first shape each channel needs 2 floats of pointer, 4 of alignment, 2^32 - 10 of samples
// and 4 of slack, together 2^32 floats or 2^34 bytes. Times 2^30 channels that is 2^64, which a 64
// bit size holds as 0. An allocation of the wrapped size could succeed and leave channels pointing
// far outside it, so Init has to fail instead.
TEST(AudioBufferLayoutTest, InitTooLargeForAnAddressFailsAndKeepsTheOldStorage)
{
    // Channel counts and lengths whose block size wraps past 2^64 bytes; the
    // first wraps to exactly 0.
    const unsigned int shapes[][2] = {
        {1u << 30, 0xFFFFFFF6u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1u << 31, 1u << 31}};
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(::testing::Message() << shape[0] << " x " << shape[1]);
        VL::AudioBuffer buffer;
        buffer.Init(2, 100);
        // A marker in the last sample: finding it after the failed Init shows that the old block
        // was neither released nor replaced.
        buffer.GetChannel(1)[99] = 0.5f;
        EXPECT_THROW(buffer.Init(shape[0], shape[1]), std::bad_alloc);
        ASSERT_EQ(buffer.GetNumChannels(), 2u);
        EXPECT_EQ(buffer.GetNumFrames(), 100u);
        EXPECT_EQ(buffer.GetChannel(1)[99], 0.5f);
    }
}

TEST(AudioBufferSilentTest, ZeroMixAndCopyFollowTheSourceFlag)
{
    AudioBuffer loud;
    loud.Init(2, 13);
    FillRamp(loud);
    AudioBuffer quiet;
    quiet.Init(2, 13);
    quiet.Zero();

    AudioBuffer destination;
    destination.Init(2, 13);
    // Zeroing does two jobs: it sets the flag that Mix must clear, and it makes the mixed result
    // equal to the source, so the samples can be compared directly.
    destination.Zero();
    EXPECT_TRUE(destination.IsSilent());
    destination.Mix(loud);
    EXPECT_FALSE(destination.IsSilent());
    EXPECT_EQ(Samples(destination, 1), Samples(loud, 1));

    // A silent source is skipped entirely, flag included.
    FillRamp(destination, 5.0f);
    // Zero sets the flag and the ramp then writes audible samples behind its back. Mixing a silent
    // source must leave both alone: the flag stays set and frame 3 still reads 5 + 3 = 8.
    destination.Zero();
    FillRamp(destination, 5.0f);
    destination.Mix(quiet);
    EXPECT_TRUE(destination.IsSilent());
    EXPECT_EQ(destination.GetChannel(0)[3], 8.0f);

    destination.CopyFrom(loud);
    EXPECT_FALSE(destination.IsSilent());
    EXPECT_EQ(Samples(destination, 0), Samples(loud, 0));
    // Unlike Mix, a copy from a silent source does act: it overwrites the loud samples with zeros
    // and takes over the flag.
    destination.CopyFrom(quiet);
    EXPECT_TRUE(destination.IsSilent());
    EXPECT_EQ(Samples(destination, 1), std::vector<float>(13, 0.0f));

    // The remaining operations leave the flag as it is.
    destination.CopyFromScale(loud, 2.0f);
    destination.CopyFrom(loud, 13);
    destination.CopyChannel(0, 1);
    // Interleaved output needs room for channels times frames, here 2 x 13 = 26 shorts. The
    // temporary vector lives until the end of the statement.
    destination.Cast(std::vector<short>(26).data());
    EXPECT_TRUE(destination.IsSilent());
}

TEST(AudioBufferSilentTest, GainAndReverseSkipASilentBuffer)
{
    AudioBuffer buffer;
    buffer.Init(2, 9);
    buffer.Zero();
    FillRamp(buffer); // contents the flag does not know about
    const std::vector<float> before = Samples(buffer, 1);
    // Channel 1 holds 101 to 109, so either a halving or a reversal that ran would change the
    // comparison below.
    buffer *= 0.5f;
    buffer.Reverse();
    EXPECT_EQ(Samples(buffer, 1), before);
}

TEST(AudioBufferSilentTest, ZeroLengthChangesNoSample)
{
    AudioBuffer source;
    source.Init(2, 8);
    FillRamp(source, 50.0f);
    AudioBuffer buffer;
    buffer.Init(2, 8);
    FillRamp(buffer);
    const std::vector<float> before = Samples(buffer, 0);
    // Only the length becomes zero; the eight samples per channel stay in place, and the final
    // comparison reads all of them.
    buffer.SetNumFrames(0);
    buffer.Mix(source);
    buffer *= 3.0f;
    buffer.CopyFromScale(source, 2.0f);
    buffer.CopyFrom(source);
    buffer.CopyChannel(1, 0);
    buffer.Reverse();
    // One short per channel is enough, since a conversion of zero frames must not read beyond it
    // or write its value.
    const short shorts[] = {1000};
    const short* planar[] = {shorts, shorts};
    buffer = planar;
    buffer.Zero();
    // Zero sets the flag even when there is no frame to clear.
    EXPECT_TRUE(buffer.IsSilent());
    EXPECT_EQ(Samples(buffer, 0), before);
}

TEST(AudioBufferOperationTest, ReverseCopiesAndScales)
{
    // Odd lengths have a middle sample that stays where it is, even ones do not, and a single
    // frame must come back unchanged. For 7 frames, channel 1 starts with 101 + 6 = 107.
    for (unsigned int frames : {1u, 2u, 7u, 8u})
    {
        SCOPED_TRACE(frames);
        AudioBuffer buffer;
        buffer.Init(2, frames);
        FillRamp(buffer);
        buffer.Reverse();
        for (unsigned int i = 0; i < frames; ++i)
        {
            EXPECT_EQ(buffer.GetChannel(1)[i], 101.0f + static_cast<float>(frames - 1 - i));
        }
    }

    AudioBuffer source;
    source.Init(2, 10);
    FillRamp(source);
    AudioBuffer buffer;
    buffer.Init(2, 10);
    buffer.Zero();
    // From here the length is 4 and the capacity 10. The counted copy still writes 6 frames, while
    // the later channel copy and scaled copy stop after 4, so frame 4 keeps what the counted copy
    // left: 5 in channel 0 and 105 in channel 1.
    buffer.SetNumFrames(4);
    // The frame count form ignores the destination's length.
    buffer.CopyFrom(source, 6);
    EXPECT_EQ(buffer.GetChannel(1)[5], 106.0f);
    EXPECT_EQ(buffer.GetChannel(1)[6], 0.0f);
    buffer.CopyChannel(1, 0);
    EXPECT_EQ(buffer.GetChannel(0)[3], 104.0f);
    EXPECT_EQ(buffer.GetChannel(0)[4], 5.0f); // past the length
    buffer.CopyFromScale(source, -0.5f);
    // Frame 3 of channel 1 is 104 in the source, times -0.5.
    EXPECT_EQ(buffer.GetChannel(1)[3], -52.0f);
    EXPECT_EQ(buffer.GetChannel(1)[4], 105.0f);
}

TEST(AudioBufferOperationTest, ASourceSmallerThanTheOperationReadsIsReportedAndNothingOutsideIsTouched)
{
    // The destination holds 2 x 32 frames of -1; the source is a ramp of the
    // size given. Only the frames and channels both hold may change, and a
    // broken size is reported once with its condition.
    enum class Op
    {
        kCopy,
        kCopyCounted,
        kCopyScale,
        kMix,
        kCopyChannel
    };
    struct Case
    {
        const char* mName;
        Op mOp;
        unsigned int mSourceChannels;
        unsigned int mSourceFrames;
        unsigned int mCount; // the counted copy's frames; the channel copy's source index
        const char* mCondition;
        unsigned int mChangedChannels;
        unsigned int mChangedFrames;
    };
    // Each row breaks exactly one condition, since a single report is expected. The copy beyond
    // the capacity therefore has 40 source frames for its count of 34: the source is long enough
    // and only the destination's 32 frames fall short. The changed area is the smaller of what
    // both sides hold.
    const Case cases[] = {
        {"copy from fewer frames", Op::kCopy, 2, 16, 0, "inSource.GetNumFrames() >= mNumFrames", 2, 16},
        {"copy from fewer channels", Op::kCopy, 1, 32, 0, "inSource.GetNumChannels() >= mNumChannels", 1, 32},
        {"counted copy of 24 from 16 frames", Op::kCopyCounted, 2, 16, 24,
         "inSource.GetNumFrames() >= inNumFrames", 2, 16},
        {"counted copy beyond the capacity", Op::kCopyCounted, 2, 40, 34, "mMaxFrames >= inNumFrames", 2, 32},
        {"counted copy from fewer channels", Op::kCopyCounted, 1, 32, 8,
         "inSource.GetNumChannels() >= mNumChannels", 1, 8},
        {"scaled copy from fewer frames", Op::kCopyScale, 2, 5, 0, "inSource.GetNumFrames() >= mNumFrames", 2,
         5},
        {"mix of fewer frames", Op::kMix, 2, 7, 0, "inSource.GetNumFrames() >= mNumFrames", 2, 7},
        {"mix of fewer channels", Op::kMix, 1, 32, 0, "inSource.GetNumChannels() >= mNumChannels", 1, 32},
        {"channel copy from a channel past the last", Op::kCopyChannel, 2, 32, 2, "inFrom < mNumChannels", 0,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // One capture per case, so the count of reports starts at zero each time.
        VL::Test::ContractCapture capture;
        AudioBuffer source;
        source.Init(c.mSourceChannels, c.mSourceFrames);
        FillRamp(source);
        AudioBuffer destination;
        destination.Init(2, 32);
        for (unsigned int k = 0; k < 2; ++k)
        {
            // The ramp has no negative value, so -1 marks a sample that no operation wrote.
            std::fill(destination.GetChannel(k), destination.GetChannel(k) + 32, -1.0f);
        }
        switch (c.mOp)
        {
        case Op::kCopy:
            destination.CopyFrom(source);
            break;
        case Op::kCopyCounted:
            destination.CopyFrom(source, c.mCount);
            break;
        case Op::kCopyScale:
            destination.CopyFromScale(source, 1.0f);
            break;
        case Op::kMix:
            destination.Mix(source);
            break;
        case Op::kCopyChannel:
            destination.CopyChannel(c.mCount, 0);
            break;
        }
        // The line is where the check stands; the condition names the rule.
        const auto reports = capture.GetReports();
        // Stops here if the report is absent, because the lines below index the first one.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].mCondition, c.mCondition);
        EXPECT_EQ(reports[0].mFile, "Src/AudioBuffer/AudioBuffer");
        EXPECT_EQ(reports[0].mMessage, VL::Test::kInputContractMessage);
        for (unsigned int k = 0; k < 2; ++k)
        {
            for (unsigned int i = 0; i < 32; ++i)
            {
                const bool changed = k < c.mChangedChannels && i < c.mChangedFrames;
                const float copied = 1.0f + static_cast<float>(100 * k + i);
                // Mix adds to the -1 already there. For channel 1, frame 5, a copy gives 106, a
                // mix 105, and a sample outside the changed area stays -1.
                const float expected = !changed ? -1.0f : c.mOp == Op::kMix ? copied - 1.0f : copied;
                ASSERT_EQ(destination.GetChannel(k)[i], expected) << "channel " << k << " frame " << i;
            }
        }
    }
}

TEST(AudioBufferOperationTest, CopyConstructorCopiesSamplesFlagAndAlignment)
{
    AudioBuffer parent(-4);
    parent.Init(2, 12);
    FillRamp(parent);
    // Length 10 below capacity 12 shows what the copy is sized by: it gets the length as its
    // capacity, so the two frames past the length are not carried over.
    parent.SetNumFrames(10);
    const AudioBuffer copy(parent);
    EXPECT_NE(copy.GetChannel(0), parent.GetChannel(0));
    EXPECT_EQ(copy.GetMaxFrames(), 10u);
    EXPECT_EQ(copy.GetAlignment(), -1);
    EXPECT_FALSE(copy.IsSilent());
    // The range is built by hand because Samples would return 12 frames of the parent against 10
    // of the copy.
    EXPECT_EQ(Samples(copy, 1), std::vector<float>(parent.GetChannel(1), parent.GetChannel(1) + 10));

    // A view's own field went stale (Zero set it, Mix cleared the parent's):
    // the copy takes the flag the view reports.
    AudioBufferChannel view;
    view.Assign(parent, 0);
    view.Zero();
    view.Mix(parent);
    const AudioBuffer fromView(view);
    EXPECT_FALSE(fromView.IsSilent());
    EXPECT_EQ(fromView.GetNumChannels(), 1u);
}

// ---- integer conversions ----

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One input with its four expected results. They differ at the negative end: planar 16 bit output
// reaches -32768 but interleaved stops at -32767, while planar 8 bit stops at -127 and interleaved
// reaches -128. Code shared between these forms would have to keep that difference.
struct CastCase
{
    float mInput;
    short mPlanar16;
    short mInterleaved16;
    int mPlanar8;
    int mInterleaved8;
};

const CastCase kCastCases[] = {
    {0.0f, 0, 0, 0, 0},
    {-0.0f, 0, 0, 0, 0},
    {1.0f, 32767, 32767, 127, 127},
    {-1.0f, -32768, -32767, -127, -128},
    {2.0f, 32767, 32767, 127, 127},
    {-2.0f, -32768, -32767, -127, -128},
    {0.5f / 32768.0f, 1, 1, 0, 0},
    {-0.5f / 32768.0f, -1, -1, 0, 0},
    {0.49f / 32768.0f, 0, 0, 0, 0},
    {1.5f / 32768.0f, 2, 2, 0, 0},
    {-2.5f / 32768.0f, -3, -3, 0, 0},
    {0.5f / 128.0f, 128, 128, 1, 1},
    {-0.5f / 128.0f, -128, -128, -1, -1},
    {126.5f / 128.0f, 32384, 32384, 127, 127},
    {-127.5f / 128.0f, -32640, -32640, -127, -128},
    {-127.25f / 128.0f, -32576, -32576, -127, -127},
    {32767.5f / 32768.0f, 32767, 32767, 127, 127},
    {-32767.5f / 32768.0f, -32768, -32767, -127, -128},
    {0.25f, 8192, 8192, 32, 32},
    {kInf, 32767, 32767, 127, 127},
    {-kInf, -32768, -32767, -127, -128},
    {kNaN, 0, 0, 0, 0},
};
// Derived from the table, so a new row is picked up by the source buffer and by the checks.
constexpr unsigned int kCastCount = sizeof(kCastCases) / sizeof(kCastCases[0]);

// Two channels: the cases in order, then in reverse, so interleaving is seen.
AudioBuffer MakeCastSource()
{
    AudioBuffer buffer;
    buffer.Init(2, kCastCount);
    for (unsigned int i = 0; i < kCastCount; ++i)
    {
        buffer.GetChannel(0)[i] = kCastCases[i].mInput;
        buffer.GetChannel(1)[i] = kCastCases[kCastCount - 1 - i].mInput;
    }
    return buffer;
}

TEST(AudioBufferCastTest, FloatToIntegerScalesClampsAndRoundsHalfAwayFromZero)
{
    const AudioBuffer source = MakeCastSource();
    std::vector<short> planar16[2] = {std::vector<short>(kCastCount), std::vector<short>(kCastCount)};
    short* planar16Pointers[] = {planar16[0].data(), planar16[1].data()};
    std::vector<char> planar8[2] = {std::vector<char>(kCastCount), std::vector<char>(kCastCount)};
    char* planar8Pointers[] = {planar8[0].data(), planar8[1].data()};
    std::vector<short> interleaved16(2 * kCastCount);
    std::vector<char> interleaved8(2 * kCastCount);
    // The pointer type selects the layout: a pointer to channel pointers writes planar output, a
    // plain sample pointer writes interleaved.
    source.Cast(planar16Pointers);
    source.Cast(interleaved16.data());
    source.Cast(planar8Pointers);
    source.Cast(interleaved8.data());

    for (unsigned int i = 0; i < kCastCount; ++i)
    {
        const CastCase& c = kCastCases[i];
        const CastCase& r = kCastCases[kCastCount - 1 - i];
        SCOPED_TRACE(::testing::Message() << "case " << i << " input " << c.mInput);
        EXPECT_EQ(planar16[0][i], c.mPlanar16);
        EXPECT_EQ(planar16[1][i], r.mPlanar16);
        EXPECT_EQ(interleaved16[2 * i], c.mInterleaved16);
        EXPECT_EQ(interleaved16[2 * i + 1], r.mInterleaved16);
        // Plain char is unsigned on some platforms, where -127 would read as 129; the cast makes
        // the comparison the same everywhere.
        EXPECT_EQ(static_cast<signed char>(planar8[0][i]), c.mPlanar8);
        EXPECT_EQ(static_cast<signed char>(planar8[1][i]), r.mPlanar8);
        EXPECT_EQ(static_cast<signed char>(interleaved8[2 * i]), c.mInterleaved8);
        EXPECT_EQ(static_cast<signed char>(interleaved8[2 * i + 1]), r.mInterleaved8);
    }
}

TEST(AudioBufferCastTest, IntegerToFloatIsExactScaling)
{
    // Dividing by 32768 or 128 only changes a float's exponent, so these results are exact and can
    // be compared with ==. For example 32767 / 32768 = 0.999969482421875 and 127 / 128 =
    // 0.9921875.
    const short shorts[2][4] = {{-32768, 32767, 1, 0}, {-1, 16384, -16384, 12345}};
    const float floats16[2][4] = {{-1.0f, 0.999969482421875f, 3.0517578125e-05f, 0.0f},
                                  {-3.0517578125e-05f, 0.5f, -0.5f, 12345.0f / 32768.0f}};
    const char chars[2][4] = {{'\x80', '\x7F', '\x01', '\x00'}, {'\xFF', '\x40', '\xC0', '\x05'}};
    const float floats8[2][4] = {{-1.0f, 0.9921875f, 0.0078125f, 0.0f},
                                 {-0.0078125f, 0.5f, -0.5f, 0.0390625f}};
    short interleavedShorts[8];
    char interleavedChars[8];
    for (int i = 0; i < 4; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            // Frame i of channel k sits at 2i + k.
            interleavedShorts[2 * i + k] = shorts[k][i];
            interleavedChars[2 * i + k] = chars[k][i];
        }
    }
    const short* planarShorts[] = {shorts[0], shorts[1]};
    const char* planarChars[] = {chars[0], chars[1]};
    const short* interleavedShortData = interleavedShorts;
    const char* interleavedCharData = interleavedChars;

    AudioBuffer buffer;
    buffer.Init(2, 4);
    // Sets the flag once; every check below then expects it still set, although the buffer holds
    // audible samples.
    buffer.Zero();
    const auto expect = [&buffer](const char* inName, const float(*inExpected)[4])
    {
        SCOPED_TRACE(inName);
        for (unsigned int k = 0; k < 2; ++k)
        {
            for (unsigned int i = 0; i < 4; ++i)
            {
                EXPECT_EQ(buffer.GetChannel(k)[i], inExpected[k][i]) << "channel " << k << " frame " << i;
            }
        }
        EXPECT_TRUE(buffer.IsSilent()); // conversions leave the flag alone
        // Spoils the first and last sample after each check. Planar and interleaved input give the
        // same floats, so without this a conversion that wrote nothing would pass on the previous
        // one's results.
        buffer.GetChannel(0)[0] = buffer.GetChannel(1)[3] = 99.0f;
    };
    buffer = planarShorts;
    expect("planar 16", floats16);
    buffer = interleavedShortData;
    expect("interleaved 16", floats16);
    buffer = planarChars;
    expect("planar 8", floats8);
    buffer = interleavedCharData;
    expect("interleaved 8", floats8);
}

TEST(AudioBufferCastTest, Int32ToFloatInPlace)
{
    int32_t values[8] = {0x40000000, INT32_MIN, INT32_MAX, 1, -3, 0x12345678, 0, 77};
    // Converts 7 of the 8 values, each divided by 2^31, so 0x40000000 = 2^30 becomes 0.5.
    ConvertInt32ToFloat32InPlace(values, 7);
    float converted[7];
    // The array now holds float bits in int32_t objects. Copying the bytes reads them without
    // breaking the language's aliasing rules.
    std::memcpy(converted, values, sizeof(converted));
    EXPECT_EQ(converted[0], 0.5f);
    EXPECT_EQ(converted[1], -1.0f);
    EXPECT_EQ(converted[2], 1.0f); // (2^31 - 1) / 2^31 rounds up in single precision
    EXPECT_EQ(converted[3], std::ldexp(1.0f, -31));
    EXPECT_EQ(converted[4], std::ldexp(-3.0f, -31));
    // The value needs 29 bits and a float keeps 24, so it is rounded to a multiple of 32. The low
    // five bits are 24, more than half, which rounds 0x12345678 up to 0x12345680.
    EXPECT_EQ(converted[5], std::ldexp(static_cast<float>(0x12345680), -31));
    EXPECT_EQ(converted[6], 0.0f);
    EXPECT_EQ(values[7], 77); // past the count
}

} // namespace
} // namespace VL
