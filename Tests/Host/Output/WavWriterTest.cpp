/*
 * Checks the life of a WavWriter: Create opens a temporary file beside the target, Write adds
 * frames to it, and Commit moves it to the target's name. A writer that is discarded or destroyed
 * without a commit must take its temporary file with it. The tests look at the scratch folder
 * between these steps and read the finished files back to compare rate, format and samples.
 */
#include "Host/Output/WavWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include "Host/ScratchFolder.h"

namespace VL::Host
{
namespace
{

// Takes exactly two channels, matching writers created with 2. The frame count comes from the
// first channel, so the second must be at least as long. The result holds an error on failure and
// is empty on success.
std::optional<HostError> WriteFrames(WavWriter& ioWriter, const std::vector<std::vector<float>>& inChannels)
{
    const float* pointers[2] = {inChannels[0].data(), inChannels[1].data()};
    return ioWriter.Write(pointers, static_cast<unsigned int>(inChannels[0].size()));
}

// Samples that each format holds exactly, plus values past full scale that
// it must clip.
TEST(WavWriterTest, FormatsRoundTripTheSamplesTheyHold)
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
        Outcome<WavWriter> writer = WavWriter::Create(folder / "out.wav", 44100.0, 2, c.mFormat);
        ASSERT_TRUE(writer) << writer.GetError().ToString();
        // 12345 steps is a whole number of quanta, so PCM stores it without rounding. A step of 0
        // marks the float format, which gets a value that needs the full float precision.
        const float exact = c.mStep == 0.0f ? 0.123456789f : 12345.0f * c.mStep;
        const std::vector<std::vector<float>> input{{exact, -1.0f, 0.0f, 1.5f}, {-exact, 0.5f, -2.0f, 1.0f}};
        // Write and Commit return an optional error, so false means success here, the opposite of
        // the Outcome from Create.
        ASSERT_FALSE(WriteFrames(*writer, input));
        // Nothing at the target until the commit.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
        ASSERT_FALSE(writer->Commit());
        // The listing holds the target alone, so the temporary name is gone too.
        EXPECT_EQ(folder.List(), std::vector<std::string>{"out.wav"});

        int rate = 0;
        int format = 0;
        const auto output = VL::Test::ReadSoundFile(folder / "out.wav", &rate, &format);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(format, SF_FORMAT_WAV | c.mSubtype);
        // PCM reaches -1.0 but stops one step short of +1.0. In 16 bits, 1.5 and 1.0 both become
        // 32767 / 32768 while -2.0 becomes -1.0. Float keeps all of them as they are.
        const float top = c.mStep == 0.0f ? 1.5f : 1.0f - c.mStep;
        EXPECT_EQ(output[0], (std::vector<float>{exact, -1.0f, 0.0f, top}));
        EXPECT_EQ(output[1], (std::vector<float>{-exact, 0.5f, c.mStep == 0.0f ? -2.0f : -1.0f,
                                                 c.mStep == 0.0f ? 1.0f : 1.0f - c.mStep}));
    }
}

TEST(WavWriterTest, NothingIsLeftBehindWithoutCommit)
{
    VL::Test::ScratchFolder folder;
    {
        // The inner scope destroys the writer before the folder is checked again; its destructor
        // has to remove the file.
        Outcome<WavWriter> writer = WavWriter::Create(folder / "a.wav", 48000.0, 2, SampleFormat::kFloat);
        ASSERT_TRUE(writer);
        ASSERT_FALSE(WriteFrames(*writer, {{0.1f}, {0.2f}}));
        EXPECT_EQ(folder.List().size(), 1u); // the temporary file
        EXPECT_EQ(writer->GetTemporaryPath().parent_path(), folder.GetPath());
    }
    EXPECT_TRUE(folder.List().empty());

    Outcome<WavWriter> discarded = WavWriter::Create(folder / "b.wav", 48000.0, 2, SampleFormat::kPcm16);
    ASSERT_TRUE(discarded);
    // Discard removes the file at once, while the writer still exists, and the later Commit must
    // not bring one back.
    discarded->Discard();
    EXPECT_TRUE(folder.List().empty());
    EXPECT_TRUE(discarded->Commit()); // an error: nothing to commit
    EXPECT_TRUE(folder.List().empty());
}

TEST(WavWriterTest, UnwritableTargetsAreErrorsWithTheirPath)
{
    VL::Test::ScratchFolder folder;
    // One target lies in a folder that does not exist, the other is itself a folder. Both must
    // fail in Create, before any audio is rendered into them.
    for (const std::filesystem::path& target : {folder / "missing" / "out.wav", folder.GetPath()})
    {
        SCOPED_TRACE(target.string());
        Outcome<WavWriter> writer = WavWriter::Create(target, 48000.0, 2, SampleFormat::kFloat);
        ASSERT_FALSE(writer);
        EXPECT_NE(writer.GetError().mWhere.find(folder.GetPath().string()), std::string::npos);
    }
    EXPECT_TRUE(folder.List().empty());
}

// A target that is a link to a file: the file gets the render, the link
// stays a link (the temporary file lies beside the file, so the rename
// replaces it and not the link).
TEST(WavWriterTest, ALinkIsWrittenThrough)
{
    VL::Test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "takes");
    // The old file is mono at 44100 Hz, so two channels at 48000 Hz afterwards can only come from
    // the new render.
    VL::Test::WriteSoundFile(folder / "takes/old.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {{0.5f}});
    // The link's text is relative and resolves against the folder that holds the link, not the
    // working directory.
    std::filesystem::create_symlink("takes/old.wav", folder / "link.wav");
    Outcome<WavWriter> writer = WavWriter::Create(folder / "link.wav", 48000.0, 2, SampleFormat::kFloat);
    ASSERT_TRUE(writer) << writer.GetError().ToString();
    ASSERT_FALSE(WriteFrames(*writer, {{0.25f, 0.125f}, {-0.25f, -0.125f}}));
    ASSERT_FALSE(writer->Commit());

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.wav"));
    // A temporary file left beside the link would show up in this listing.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"link.wav", "takes"}));
    int rate = 0;
    const auto output = VL::Test::ReadSoundFile(folder / "takes/old.wav", &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(output, (std::vector<std::vector<float>>{{0.25f, 0.125f}, {-0.25f, -0.125f}}));
}

} // namespace
} // namespace VL::Host
