/*
 * Writes short renders to sound files and reads them back, to pin down what reaches the disk and
 * when. A writer comes from Create, takes planar float channels through Write and puts its file in
 * place at Commit, while Discard or destruction drops it. Create gives a writer or an error, but
 * Write and Commit return an optional error, so ASSERT_FALSE around those two means success. The
 * tests work in scratch folders, and several also compare the folder's listing, since a leftover
 * temporary file is a failure too.
 */
#include "Host/Output/SoundFileWriter.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "Host/ScratchFolder.h"
#include "Host/Support/PcmSamples.h"

namespace VL::Host
{
namespace
{

// Hands the first two channels to the writer as planar pointers. The frame count is the length of
// channel 0, so inChannels needs at least two channels and the second may not be shorter, or Write
// would be given a count past its end. It fits writers created for two channels, as the pointer
// array has no third entry.
std::optional<HostError> WriteFrames(SoundFileWriter& ioWriter,
                                     const std::vector<std::vector<float>>& inChannels)
{
    const float* pointers[2] = {inChannels[0].data(), inChannels[1].data()};
    return ioWriter.Write(pointers, static_cast<unsigned int>(inChannels[0].size()));
}

// Samples that each format holds exactly, plus values past full scale that
// it must clip.
TEST(SoundFileWriterTest, FormatsRoundTripTheSamplesTheyHold)
{
    struct Case
    {
        SampleFormat mFormat;
        int mSubtype;
        float mStep; // the format's quantum
    };
    const Case cases[] = {{SampleFormat::kPcm16, SF_FORMAT_PCM_16, 1.0f / 32768.0f},
                          {SampleFormat::kPcm24, SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
                          {SampleFormat::kFloat, SF_FORMAT_FLOAT, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mSubtype);
        VL::Test::ScratchFolder folder;
        Outcome<SoundFileWriter> writer =
            SoundFileWriter::Create(folder / "out.wav", 44100.0, 2, {FileType::kWav, c.mFormat});
        ASSERT_TRUE(writer) << writer.GetError().ToString();
        // 12345 steps fit a float's mantissa without rounding, so the PCM formats can be compared
        // with exact equality: at 16 bits the value is 12345 / 32768, about 0.3767. Float has no
        // step, so a value that falls on neither PCM grid is used there.
        const float exact = c.mStep == 0.0f ? 0.123456789f : 12345.0f * c.mStep;
        const std::vector<std::vector<float>> input{{exact, -1.0f, 0.0f, 1.5f}, {-exact, 0.5f, -2.0f, 1.0f}};
        ASSERT_FALSE(WriteFrames(*writer, input));
        // Nothing at the target until the commit.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
        ASSERT_FALSE(writer->Commit());
        // The listing must be exactly the target: the commit leaves no temporary file next to it.
        EXPECT_EQ(folder.List(), std::vector<std::string>{"out.wav"});

        int rate = 0;
        int format = 0;
        const auto output = VL::Test::ReadSoundFile(folder / "out.wav", &rate, &format);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(format, SF_FORMAT_WAV | c.mSubtype);
        // Positive full scale is one step short of 1.0, because the largest 16-bit value is 32767
        // and 32767 / 32768 = 1 - step. So 1.5 clips to that in PCM, while float keeps 1.5 as it
        // is.
        const float top = c.mStep == 0.0f ? 1.5f : 1.0f - c.mStep;
        EXPECT_EQ(output[0], (std::vector<float>{exact, -1.0f, 0.0f, top}));
        // The negative end reaches -1.0 exactly, so -2.0 clips to -1.0. An input of 1.0 is already
        // one step too high for PCM and also comes back as 1 - step.
        EXPECT_EQ(output[1], (std::vector<float>{-exact, 0.5f, c.mStep == 0.0f ? -2.0f : -1.0f,
                                                 c.mStep == 0.0f ? 1.0f : 1.0f - c.mStep}));
    }
}

TEST(SoundFileWriterTest, NothingIsLeftBehindWithoutCommit)
{
    VL::Test::ScratchFolder folder;
    {
        // The inner scope ends the writer's life without a commit or a discard, so the empty
        // listing after it shows that destruction alone removes the temporary file.
        Outcome<SoundFileWriter> writer =
            SoundFileWriter::Create(folder / "a.wav", 48000.0, 2, {FileType::kWav, SampleFormat::kFloat});
        ASSERT_TRUE(writer);
        ASSERT_FALSE(WriteFrames(*writer, {{0.1f}, {0.2f}}));
        EXPECT_EQ(folder.List().size(), 1u); // the temporary file
        // The temporary file has to share the target's folder, which lets the commit be a rename
        // within one file system.
        EXPECT_EQ(writer->GetTemporaryPath().parent_path(), folder.GetPath());
    }
    EXPECT_TRUE(folder.List().empty());

    Outcome<SoundFileWriter> discarded =
        SoundFileWriter::Create(folder / "b.wav", 48000.0, 2, {FileType::kWav, SampleFormat::kPcm16});
    ASSERT_TRUE(discarded);
    discarded->Discard();
    EXPECT_TRUE(folder.List().empty());
    EXPECT_TRUE(discarded->Commit()); // an error: nothing to commit
    EXPECT_TRUE(folder.List().empty());
}

TEST(SoundFileWriterTest, UnwritableTargetsAreErrorsWithTheirPath)
{
    VL::Test::ScratchFolder folder;
    // Two ways to fail: a parent folder that does not exist, and a target that is itself a folder.
    // Both paths start with the scratch folder's path, so one search in mWhere serves both cases.
    for (const std::filesystem::path& target : {folder / "missing" / "out.wav", folder.GetPath()})
    {
        SCOPED_TRACE(target.string());
        Outcome<SoundFileWriter> writer =
            SoundFileWriter::Create(target, 48000.0, 2, {FileType::kWav, SampleFormat::kFloat});
        ASSERT_FALSE(writer);
        EXPECT_NE(writer.GetError().mWhere.find(folder.GetPath().string()), std::string::npos);
    }
    // A failed Create must leave no trace, neither a temporary file nor a newly made "missing"
    // folder.
    EXPECT_TRUE(folder.List().empty());
}

// A target that is a link to a file: the file gets the render, the link
// stays a link (the temporary file lies beside the file, so the rename
// replaces it and not the link).
TEST(SoundFileWriterTest, ALinkIsWrittenThrough)
{
    VL::Test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "takes");
    // The old take differs from the new render in rate (44100 against 48000), channel count and
    // samples, so the checks below cannot pass on a file that was left untouched.
    VL::Test::WriteSoundFile(folder / "takes/old.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {{0.5f}});
    // The link's text is relative, so it has to be resolved against the folder that holds the link
    // and not against the working directory.
    std::filesystem::create_symlink("takes/old.wav", folder / "link.wav");
    Outcome<SoundFileWriter> writer =
        SoundFileWriter::Create(folder / "link.wav", 48000.0, 2, {FileType::kWav, SampleFormat::kFloat});
    ASSERT_TRUE(writer) << writer.GetError().ToString();
    ASSERT_FALSE(WriteFrames(*writer, {{0.25f, 0.125f}, {-0.25f, -0.125f}}));
    ASSERT_FALSE(writer->Commit());

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.wav"));
    // List names the entries of the top folder, so takes/old.wav does not appear in it; a
    // temporary file placed beside the link would.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"link.wav", "takes"}));
    int rate = 0;
    const auto output = VL::Test::ReadSoundFile(folder / "takes/old.wav", &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(output, (std::vector<std::vector<float>>{{0.25f, 0.125f}, {-0.25f, -0.125f}}));
}

// The RIFF sizes are 32 bits: a WAV announced past the limit goes out as
// RF64 and reads back whole, one at the limit stays a WAV, and writing past
// the limit of a WAV or AIFF that was not announced is an error that leaves
// nothing (never a header that wraps). The limit is lowered here; at the
// real one a 180 s render of 16 float channels at 384 kHz (4.4 GB) is RF64.
TEST(SoundFileWriterTest, AWavPastFourGibibytesBecomesRf64)
{
    const OutputFormat wav16{FileType::kWav, SampleFormat::kPcm16};
    struct Case
    {
        int64_t mAnnounced;
        bool mRf64;
    };
    // Two channels of 16 bits make 4 bytes a frame, so 1000 announced frames come to 4000 bytes,
    // exactly the lowered limit, and 1001 come to 4004, one frame past it. The pair catches an
    // off-by-one in the comparison.
    for (const Case& c : {Case{1000, false}, Case{1001, true}})
    {
        SCOPED_TRACE(c.mAnnounced);
        VL::Test::ScratchFolder folder;
        // 4 bytes a frame: 1000 frames fill the limit.
        Outcome<SoundFileWriter> writer =
            SoundFileWriter::Create(folder / "out.wav", 48000.0, 2, wav16, {c.mAnnounced, 4000});
        ASSERT_TRUE(writer) << writer.GetError().ToString();
        EXPECT_EQ(writer->IsRf64(), c.mRf64);
        const std::vector<std::vector<float>> input(2, std::vector<float>(c.mAnnounced, 0.25f));
        ASSERT_FALSE(WriteFrames(*writer, input));
        ASSERT_FALSE(writer->Commit());
        int format = 0;
        const auto output = VL::Test::ReadSoundFile(folder / "out.wav", nullptr, &format);
        EXPECT_EQ(format, (c.mRf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16);
        EXPECT_EQ(output, input);
    }

    for (const FileType type : {FileType::kWav, FileType::kAiff})
    {
        VL::Test::ScratchFolder folder;
        // 500 frames are announced, half of what fits, so Create has no reason to refuse or to
        // choose another header. The limit has to be watched again while writing.
        Outcome<SoundFileWriter> writer =
            SoundFileWriter::Create(folder / "out", 48000.0, 2, {type, SampleFormat::kPcm16}, {500, 4000});
        ASSERT_TRUE(writer);
        // 1000 frames at 4 bytes fill the 4000 bytes to the last one and must still succeed; the
        // single frame after them is the first that may fail.
        ASSERT_FALSE(WriteFrames(*writer, std::vector<std::vector<float>>(2, std::vector<float>(1000))));
        const std::optional<HostError> error =
            WriteFrames(*writer, std::vector<std::vector<float>>(2, std::vector<float>(1)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->mWhat, "output too long for its header (more than 4 GiB)");
        writer->Discard();
        EXPECT_TRUE(folder.List().empty());
    }
    VL::Test::ScratchFolder folder;
    // AIFF has no larger variant to switch to here, so a length announced past the limit is
    // refused by Create before a frame is rendered.
    const Outcome<SoundFileWriter> aiff = SoundFileWriter::Create(
        folder / "out.aiff", 48000.0, 2, {FileType::kAiff, SampleFormat::kPcm16}, {1001, 4000});
    ASSERT_FALSE(aiff);
    EXPECT_NE(aiff.GetError().mWhat.find("AIFF holds at most 4 GiB"), std::string::npos);

    // The 69,120,000 frames take 64 bytes each as 16 float channels, 4,423,680,000 bytes and so
    // above 2^32 = 4,294,967,296. At 24 bits they take 48 bytes each, 3,317,760,000, and the file
    // stays a WAV. No audio is written: the choice is made from the announced length.
    const int64_t frames = 180 * 384000;
    for (const auto& [sample, rf64] : {std::pair{SampleFormat::kFloat, true}, {SampleFormat::kPcm24, false}})
    {
        Outcome<SoundFileWriter> big =
            SoundFileWriter::Create(folder / "big.wav", 384000.0, 16, {FileType::kWav, sample}, {frames});
        ASSERT_TRUE(big);
        EXPECT_EQ(big->IsRf64(), rf64);
        big->Discard();
    }
    EXPECT_TRUE(folder.List().empty());
}

// Standard output gets the whole file at the commit, byte for byte the file
// a path would get; nothing lies in the temporary folder meanwhile.
TEST(SoundFileWriterTest, StandardOutputGetsTheWholeFileAtTheCommit)
{
    VL::Test::ScratchFolder folder;
    const std::vector<std::vector<float>> input{{0.5f, -0.25f, 0.125f}, {0.0f, 0.75f, -1.0f}};
    const OutputFormat flac{FileType::kFlac, SampleFormat::kPcm16};
    Outcome<SoundFileWriter> file = SoundFileWriter::Create(folder / "a.flac", 44100.0, 2, flac);
    ASSERT_TRUE(file);
    ASSERT_FALSE(WriteFrames(*file, input));
    ASSERT_FALSE(file->Commit());

    // Descriptor 1 is pointed at b.flac and put back afterwards. Until it is restored the outcomes
    // go into bools instead of ASSERT macros, since those return from the test at once and would
    // leave the rest of the run printing into the file.
    const int saved = dup(STDOUT_FILENO);
    const int redirected = open((folder / "b.flac").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(redirected, STDOUT_FILENO);
    // Descriptor 1 now refers to the same open file, so this extra one can go.
    close(redirected);
    Outcome<SoundFileWriter> piped = SoundFileWriter::Create("-", 44100.0, 2, flac);
    const bool created = static_cast<bool>(piped);
    // Each step depends on the one before it: if Create failed, the short circuit keeps piped from
    // being dereferenced, and committed ends up false.
    const bool written = created && !WriteFrames(*piped, input);
    const bool committed = written && !piped->Commit();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_TRUE(committed);
    // The temporary stream lives until the end of the full expression, long enough for the string
    // to be filled from its buffer.
    const auto bytes = [](const std::filesystem::path& inPath) {
        return std::string(std::istreambuf_iterator<char>(std::ifstream(inPath, std::ios::binary).rdbuf()),
                           {});
    };
    EXPECT_EQ(bytes(folder / "b.flac"), bytes(folder / "a.flac"));
    EXPECT_EQ(VL::Test::ReadSoundFile(folder / "b.flac"), input);
}

// Plain PCM goes out as raw bytes gathered into large writes: what
// libsndfile reads back is each sample rounded and clipped, in every
// container that goes this way, big endian too, for one, two and three
// channels, written in pieces of odd sizes that straddle the gathering.
TEST(SoundFileWriterTest, PlainPcmIsWrittenSampleForSample)
{
    struct Case
    {
        FileType mType;
        const char* mName;
        unsigned int mChannels;
    };
    const Case cases[] = {{FileType::kWav, "out.wav", 1},  {FileType::kWav, "out.wav", 2},
                          {FileType::kWav, "out.wav", 3},  {FileType::kAiff, "out.aiff", 2},
                          {FileType::kCaf, "out.caf", 3},  {FileType::kW64, "out.w64", 2},
                          {FileType::kRf64, "out.rf64", 1}};
    constexpr unsigned int kFrames = 40001;
    for (const Case& c : cases)
    {
        for (const SampleFormat sample : {SampleFormat::kPcm16, SampleFormat::kPcm24})
        {
            const double scale = sample == SampleFormat::kPcm16 ? 32768.0 : 8388608.0;
            SCOPED_TRACE(testing::Message()
                         << c.mName << ", " << c.mChannels << " channels, scale " << scale);
            std::vector<std::vector<float>> input(c.mChannels, std::vector<float>(kFrames));
            // Each channel is a ramp from about -1.2 to 1.2, since (0 - 20000.5) / 16667.08 =
            // -1.2. The second one runs the other way, so swapped channels would show. Odd frames
            // are raised by half a step.
            for (unsigned int k = 0; k < c.mChannels; ++k)
            {
                for (unsigned int i = 0; i < kFrames; ++i)
                {
                    // Past full scale at both ends, ties between steps.
                    input[k][i] = static_cast<float>((static_cast<double>(i) - kFrames / 2.0) /
                                                     (kFrames / 2.4) * (k == 1 ? -1.0 : 1.0)) +
                                  static_cast<float>(0.5 / scale) * static_cast<float>(i % 2);
                }
            }
            VL::Test::ScratchFolder folder;
            Outcome<SoundFileWriter> writer = SoundFileWriter::Create(folder / c.mName, 48000.0, c.mChannels,
                                                                      {c.mType, sample, DitherMode::kNone});
            ASSERT_TRUE(writer) << writer.GetError().ToString();
            unsigned int done = 0;
            // The piece sizes run 1, 8, 57, 400, 2801, 9635, 7608 and so on, with the last one cut
            // to the frames that remain. The + 1 keeps a piece from being zero, which would stall
            // the loop.
            for (unsigned int piece = 1; done < kFrames; piece = piece * 7 % 9973 + 1)
            {
                const unsigned int frames = std::min(piece, kFrames - done);
                std::vector<const float*> pointers;
                for (const std::vector<float>& channel : input)
                {
                    pointers.push_back(channel.data() + done);
                }
                ASSERT_FALSE(writer->Write(pointers.data(), frames));
                done += frames;
            }
            ASSERT_FALSE(writer->Commit());

            SF_INFO info{};
            SNDFILE* file = sf_open((folder / c.mName).c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(info.frames, kFrames);
            std::vector<int> read(static_cast<std::size_t>(kFrames) * c.mChannels);
            ASSERT_EQ(sf_readf_int(file, read.data(), kFrames), kFrames);
            sf_close(file);
            for (unsigned int k = 0; k < c.mChannels; ++k)
            {
                std::vector<int32_t> expected(kFrames);
                PcmSamples::QuantizeScalar(input[k].data(), nullptr, kFrames, scale, expected.data());
                for (unsigned int i = 0; i < kFrames; ++i)
                {
                    // libsndfile returns integers scaled to the full 32 bits, so a 16-bit sample
                    // sits 16 bits up and a 24-bit one 8 bits up. Shifting back gives the stored
                    // value: -2147483648 >> 16 is -32768. The samples are interleaved, hence frame
                    // times channels plus channel.
                    ASSERT_EQ(read[static_cast<std::size_t>(i) * c.mChannels + k] >>
                                  (scale == 32768.0 ? 16 : 8),
                              expected[i])
                        << "channel " << k << " frame " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace VL::Host
